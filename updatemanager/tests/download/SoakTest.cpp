// Cut-and-resume soak: many large downloads, each cut at a random point by
// a clean close or a reset, each resumed until verified. Every final file
// must be byte-identical to the source; none may be verified with wrong
// bytes. Each download carries a publisher's signature, so a verified one
// also proves the MD5 and SHA-256 computed while the bytes arrived equal to
// the file's. The seed is printed, and UPDATER_SOAK_SEED repeats a run.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

#include "download/BackgroundDownloader.h"
#include "foundation/FileDigest.h"
#include "support/OpensslKey.h"
#include "support/Sha256.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::Reply;
using Testing::TempDir;
using Testing::TestServer;
using Testing::WaitFor;

constexpr std::uint64_t kFileSize = 64ull << 20;
// A resumed download that cannot finish in this many attempts counts as failed.
constexpr int kMaxAttempts = 10;

// Compares block by block, 1 MiB at a time. The last read may come up short and set the fail bit,
// so gcount, not the buffer size, says how many bytes count. A length that is an exact multiple of
// 1 MiB takes one more read, of 0 bytes, to reach the end.
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream left(a.string(), std::ios::binary);
  std::ifstream right(b.string(), std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
  }
  // A file that could not be opened skips the loop without reaching its end, so it compares as
  // different.
  return left.eof() && right.eof();
}

// Runs one attempt and waits for it to settle as interrupted, verified or failed. The state is
// read afresh at the end, so if the wait runs out it may be none of these, and the caller then
// counts the run as failed.
DownloadState RunToEnd(BackgroundDownloader& downloader, const DownloadRequest& request) {
  downloader.Start(request);
  WaitFor([&] {
    const DownloadState state = downloader.GetState();
    return state == DownloadState::Interrupted || state == DownloadState::Verified || state == DownloadState::Failed;
  }, std::chrono::seconds(120));
  return downloader.GetState();
}

TEST(Soak, CutDownloadsResumeToByteIdenticalFiles) {
  const char* seed_text = std::getenv("UPDATER_SOAK_SEED");
  // Text that is not a number parses as 0, which is then the seed.
  const std::uint64_t seed = seed_text != nullptr ? std::strtoull(seed_text, nullptr, 10) : 20261215;
  std::mt19937_64 random(seed);
  std::cout << "soak: seed " << seed << ", " << UPDATER_SOAK_RUNS << " downloads of " << (kFileSize >> 20) << " MiB"
            << std::endl;

  TempDir dir;
  const fs::path source = dir.Path() / "source.bin";
  {
    std::ofstream out(source.string(), std::ios::binary);
    // 131072 words of 8 bytes make 1 MiB, so 64 rounds give exactly kFileSize. A size that is not
    // a multiple of 1 MiB would make the source longer than the size claimed below. The inner
    // scope closes the stream before the file is hashed.
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < kFileSize; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const std::string md5 = FileMd5(source);
  const Testing::OpensslKey publisher(dir.Path().string(), "publisher");
  const auto keys = std::make_shared<const std::vector<TrustedKey>>(1, *DecodePublicKey(publisher.PublicBase64()));
  ReleaseClaim claim{"SKU", "2.0", static_cast<std::int64_t>(kFileSize), Testing::Sha256Hex(Testing::ReadFile(source.string())),
                     "", std::nullopt};
  // Signed last, once the size and SHA-256 are filled in.
  claim.signature = publisher.Sign(claim);
  TestServer server;
  Reply whole(200);
  whole.body_file = source.string();

  int cuts = 0;
  int resumes = 0;
  int verified = 0;
  int failed = 0;
  int verified_wrong = 0;
  // From 1 to 67108863: at least one byte arrives and at least one is missing, so a first attempt
  // cannot complete. The check on cuts at the end relies on this.
  std::uniform_int_distribution<std::uint64_t> cut_point(1, kFileSize - 1);
  const fs::path destination = dir.Path() / "Downloads" / "setup.bin";
  fs::create_directories(destination.parent_path());
  for (int run = 0; run < UPDATER_SOAK_RUNS; ++run) {
    // Without this, the previous run's finished file would still be there.
    fs::remove(destination);
    Reply cutting = whole;
    cutting.cut_after = cut_point(random);
    // Even runs end in a clean close, odd runs in a reset.
    cutting.reset = run % 2 == 1;
    server.Route("/setup.bin", cutting);

    BackgroundDownloader downloader;
    DownloadRequest request{server.Url("/setup.bin"), destination.string(), md5,
                            static_cast<std::int64_t>(kFileSize), 0, keys, claim};
    DownloadState state = RunToEnd(downloader, request);
    if (state == DownloadState::Interrupted) ++cuts;
    // Only the first attempt is cut; resumed ones get the uncut reply.
    server.Route("/setup.bin", whole);
    // Counting starts at 1 because the first attempt is already made, which leaves at most 9
    // resumes.
    for (int attempt = 1; state == DownloadState::Interrupted && attempt < kMaxAttempts; ++attempt) {
      // The offset comes from the file on disk after each attempt, so it follows what was really
      // written.
      request.resume_from = static_cast<std::int64_t>(FileSize(destination));
      ++resumes;
      state = RunToEnd(downloader, request);
    }
    if (state == DownloadState::Verified) {
      ++verified;
      if (!SameBytes(source, destination) || downloader.GetComputedChecksum() != md5) ++verified_wrong;
    } else {
      ++failed;
      ADD_FAILURE() << "run " << run << " (cut after " << *cutting.cut_after << ", "
                    << (cutting.reset ? "reset" : "clean close") << ") ended in state " << static_cast<int>(state);
    }
  }
  std::cout << "soak: cuts " << cuts << ", resumes " << resumes << ", verified " << verified << ", failed " << failed
            << ", verified with wrong bytes " << verified_wrong << std::endl;
  EXPECT_EQ(verified_wrong, 0);
  EXPECT_EQ(verified, UPDATER_SOAK_RUNS);
  // A run that was never cut would verify without testing any resume.
  EXPECT_EQ(cuts, UPDATER_SOAK_RUNS) << "every first attempt was cut";
}

}  // namespace
}  // namespace Vintrel::Engine
