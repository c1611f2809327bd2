// Releases that arrive as a patch against the file of the release installed
// before, through the real updater binary: the rebuilt file is installed
// only once it passed every check of the file itself, and anything wrong on
// the way falls back to the whole file in the same run.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/filesystem.hpp>

#include "fixtures/UpdaterRunFixture.h"
#include "support/ChildProcess.h"
#include "support/SampleBytes.h"
#include "support/Sha256.h"
#include "support/WaitFor.h"

namespace Vintrel::Updater {
namespace {

using namespace Testing;
using Engine::Testing::SampleBytes;
using Engine::Testing::Sha256Hex;
using Engine::Testing::WriteFile;

// Lines of hexadecimal text that compress no better than their entropy:
// a patch has to carry every changed one.
std::string Filler(std::size_t size, std::size_t skip = 0) {
  static const char kDigits[] = "0123456789abcdef";
  const std::string bytes = SampleBytes(size / 2 + skip).substr(skip);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 32 == 0) text += "\n# ";
    text += kDigits[(bytes[i] >> 4) & 0xF];
    text += kDigits[bytes[i] & 0xF];
  }
  return text + "\n";
}

class DeltaTest : public UpdaterRunFixture {
 protected:
  void SetUp() override {
    UpdaterRunFixture::SetUp();
    const std::string script = InstallerScript(0);
    old_body_ = script + Filler(256 * 1024);
    // The next release changes a little and adds a little.
    new_body_ = script + "# 2.0\n" + Filler(256 * 1024) + Filler(16 * 1024, 999);
    patch_ = MakePatch(old_body_, new_body_);
  }

  // A patch made by zstd's own tool, as a vendor would make one.
  std::string MakePatch(const std::string& from, const std::string& to) const {
    const fs::path work = home_.Path() / "patching";
    fs::create_directories(work);
    WriteFile((work / "from").string(), from);
    WriteFile((work / "to").string(), to);
    ChildProcess zstd({"/usr/bin/zstd", "-q", "-f", "-19", "--patch-from=" + (work / "from").string(),
                       (work / "to").string(), "-o", (work / "patch").string()},
                      {}, (work / "out").string(), (work / "err").string());
    EXPECT_EQ(zstd.Wait(), 0) << ReadFile((work / "err").string());
    return ReadFile((work / "patch").string());
  }

  // Keeps `body` as the product's delta base, as an earlier install would.
  void KeepBase(const std::string& body) const {
    fs::create_directories(Folder());
    WriteFile((Folder() / ".delta-base").string(), body);
    WriteFile((Folder() / ".delta-base.sha256").string(), Sha256Hex(body) + "\n");
  }

  // Offers new_body_ as 2.0 at /files/setup.run, with the delta `entry`
  // (JSON text) and `patch` served at /files/setup-1.0-2.0.zst.
  void OfferWithDelta(const std::string& entry, Reply patch) {
    Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), new_body_);
    release.name = "Demo";
    release.deltas = "[" + entry + "]";
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
    server_.Route("/files/setup.run", Reply(200, new_body_));
    server_.Route("/files/setup-1.0-2.0.zst", std::move(patch));
  }
  std::string Entry(const std::string& from_sha256, std::size_t size, const std::string& sha256) const {
    return R"({"from_sha256": ")" + from_sha256 + R"(", "permalink": ")" + server_.Url("/files/setup-1.0-2.0.zst") +
           R"(", "size": ")" + std::to_string(size) + R"(", "sha256": ")" + sha256 + R"("})";
  }
  std::string HonestEntry() const { return Entry(Sha256Hex(old_body_), patch_.size(), Sha256Hex(patch_)); }

  int Requested(const std::string& target) const {
    int count = 0;
    for (const auto& request : server_.Requests()) count += request.target == target ? 1 : 0;
    return count;
  }
  // What the folder holds besides the base: nothing of a patch or a rebuilt file.
  bool NoPartLeft() const {
    for (const auto& entry : fs::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".patch") != std::string::npos || name.find(".rebuilt") != std::string::npos) return false;
    }
    return true;
  }

  std::string old_body_;
  std::string new_body_;
  std::string patch_;
};

TEST_F(DeltaTest, AnInstalledReleaseIsKeptAndTheNextArrivesAsAPatch) {
  // 1.0 comes whole: there is no base yet. Its file stays as the base.
  Offer(Reply(200, old_body_));
  auto first = StartHeadless();
  ASSERT_EQ(first->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  ASSERT_TRUE(ReadFile((Folder() / ".delta-base").string()) == old_body_);
  EXPECT_EQ(ReadFile((Folder() / ".delta-base.sha256").string()), Sha256Hex(old_body_) + "\n");
  EXPECT_EQ(fs::status(Folder() / ".delta-base").permissions() & fs::all_all, fs::owner_read | fs::owner_write);

  // 2.0 offers a patch against it: the file itself is never asked for.
  ASSERT_LT(patch_.size(), new_body_.size() / 4);
  ForgetInstalledVersion();
  fs::remove(home_.Path() / "runs");
  OfferWithDelta(HonestEntry(), Reply(200, patch_));
  const std::size_t asked_before = server_.Requests().size();
  auto second = StartHeadless();
  ASSERT_EQ(second->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_EQ(Requested("/files/setup.run"), 1) << "only by the first run";
  EXPECT_EQ(Requested("/files/setup-1.0-2.0.zst"), 1);
  EXPECT_GT(server_.Requests().size(), asked_before);
  // The exact signed file was rebuilt, installed, and is the next base.
  EXPECT_TRUE(ReadFile((Folder() / ".delta-base").string()) == new_body_);
  EXPECT_TRUE(NoPartLeft());
  EXPECT_NE(Errors().find("(delta, "), std::string::npos) << Errors();
  EXPECT_NE(Log().find("was rebuilt from the delta " + server_.Url("/files/setup-1.0-2.0.zst") + ": " +
                       std::to_string(patch_.size()) + " bytes moved instead of " + std::to_string(new_body_.size())),
            std::string::npos)
      << Log();

  // Without a base to keep, none is: the next release comes whole.
  ForgetInstalledVersion();
  OfferWithDelta(HonestEntry(), Reply(200, patch_));
  auto third = StartHeadless({"--no-delta-base"});
  ASSERT_EQ(third->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  EXPECT_FALSE(fs::exists(Folder() / ".delta-base"));
  EXPECT_FALSE(fs::exists(Folder() / ".delta-base.sha256"));
}

// Whatever goes wrong on the delta's way, the whole file is fetched and
// installed in the same run, and the step that failed is named.
TEST_F(DeltaTest, AnyFaultOnTheDeltaRouteFallsBackToTheWholeFile) {
  std::string damaged = patch_;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  // Rebuilds a file of the release's size, one byte off.
  std::string other_file = new_body_;
  other_file[other_file.size() - 2] = '#';
  const std::string wrong_target = MakePatch(old_body_, other_file);
  // A frame header that asks for a window of 1 GiB to rebuild the small file.
  std::string huge_window = {'\x28', '\xb5', '\x2f', '\xfd', '\x80', '\xa0'};
  for (int shift = 0; shift < 32; shift += 8) huge_window += static_cast<char>((new_body_.size() >> shift) & 0xFF);
  huge_window += std::string(64, '\x01');
  const std::string old_sha = Sha256Hex(old_body_);
  Reply cut_at_once(200, patch_);
  cut_at_once.cut_after = 0;
  const struct {
    const char* name;
    std::string entry;
    Reply patch;
    std::function<void()> spoil_base;
    std::string step;
  } cases[] = {
      {"damaged patch", Entry(old_sha, damaged.size(), Sha256Hex(damaged)), Reply(200, damaged), nullptr,
       "applying the patch: zstd: "},
      {"missing patch", HonestEntry(), Reply(404, "no such file"), nullptr, "fetching the patch: HTTP 404"},
      // Not waited for as an installer's host would be: the file may come.
      {"patch host cuts at once", HonestEntry(), cut_at_once, nullptr,
       "fetching the patch: the connection broke off"},
      {"patch host busy", HonestEntry(), Reply(503, "busy"), nullptr, "fetching the patch: HTTP 503"},
      {"wrong size", Entry(old_sha, patch_.size() + 1, Sha256Hex(patch_)), Reply(200, patch_), nullptr,
       "checking the patch: " + std::to_string(patch_.size()) + " bytes, not " + std::to_string(patch_.size() + 1)},
      {"wrong hash", Entry(old_sha, patch_.size(), Sha256Hex(patch_ + "x")), Reply(200, patch_), nullptr,
       "checking the patch: its SHA-256 is not the one listed"},
      {"rebuilds another file", Entry(old_sha, wrong_target.size(), Sha256Hex(wrong_target)), Reply(200, wrong_target),
       nullptr, "checking the rebuilt file: its size or digests are not the release's"},
      {"huge window", Entry(old_sha, huge_window.size(), Sha256Hex(huge_window)), Reply(200, huge_window), nullptr,
       "applying the patch: the patch asks for a window of 1073741824 bytes"},
      {"base changed", HonestEntry(), Reply(200, patch_),
       [&] {
         std::string changed = old_body_;
         changed[100] = 'X';
         WriteFile((Folder() / ".delta-base").string(), changed);
       },
       "checking the base " + (Folder() / ".delta-base").string() + ": it changed since it was kept"},
      {"base a link", HonestEntry(), Reply(200, patch_),
       [&] {
         // To a file with the very bytes the record names: never followed.
         WriteFile((home_.Path() / "elsewhere").string(), old_body_);
         fs::remove(Folder() / ".delta-base");
         fs::create_symlink(home_.Path() / "elsewhere", Folder() / ".delta-base");
       },
       "a symbolic link"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Folder());
    fs::remove(home_.Path() / "runs");
    ForgetInstalledVersion();
    KeepBase(old_body_);
    if (c.spoil_base) c.spoil_base();
    OfferWithDelta(c.entry, c.patch);
    auto updater = StartHeadless();
    ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << c.name << "\n" << Errors() << Log();
    EXPECT_EQ(Runs(), "installer\n") << c.name;
    const std::string log = Log();
    EXPECT_NE(log.find(c.step), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find("the whole file is downloaded instead"), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find("came whole: "), std::string::npos) << c.name << "\n" << log;
    EXPECT_TRUE(NoPartLeft()) << c.name;
    EXPECT_TRUE(ReadFile((Folder() / ".delta-base").string()) == new_body_) << c.name;
    // The progress may have shown the patch while it was tried; it ends with
    // the whole file's.
    EXPECT_NE(Errors().find("Downloading latest version... 100%\n"), std::string::npos) << c.name << Errors();
    fs::remove(home_.Path() / "state" / "updater" / "updater.log");
  }
  // Every case's file came whole, once each.
  EXPECT_EQ(Requested("/files/setup.run"), static_cast<int>(std::size(cases)));
}

// A delta that failed is not tried again by the attempts after it, when
// they start from nothing again.
TEST_F(DeltaTest, AFailedDeltaIsNotTriedAgainInTheSameRun) {
  KeepBase(old_body_);
  OfferWithDelta(HonestEntry(), Reply(404, "no such file"));
  Reply cut(200, new_body_);
  cut.cut_after = 0;
  cut.honour_range = false;
  server_.Route("/files/setup.run", cut);
  auto updater = StartHeadless();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(90)), 2) << Errors() << Log();
  EXPECT_EQ(Requested("/files/setup-1.0-2.0.zst"), 1);
  EXPECT_GT(Requested("/files/setup.run"), 1);
  EXPECT_FALSE(InstallerRan());
}

// A run stopped while it fetches a patch keeps the part; the next run asks
// for the rest of the patch only.
TEST_F(DeltaTest, APatchDownloadGoesOnInTheNextRun) {
  // A patch of a few megabytes: the new release adds that much.
  new_body_ = old_body_ + Filler(4 << 20, 4242);
  patch_ = MakePatch(old_body_, new_body_);
  KeepBase(old_body_);
  Reply slow(200, patch_);
  slow.write_size = 64 * 1024;
  slow.delay_between = std::chrono::milliseconds(50);
  OfferWithDelta(HonestEntry(), slow);
  auto stopped = StartHeadless();
  ASSERT_TRUE(Engine::Testing::WaitFor([&] {
    return Errors().find("Downloading latest version... 10% (delta, ") != std::string::npos;
  })) << Errors()
      << Log();
  ::kill(stopped->Pid(), SIGTERM);
  EXPECT_EQ(stopped->Wait(), 143) << Errors() << Log();
  const fs::path part = Folder() / "setup.run.patch";
  const auto kept = fs::exists(part) ? fs::file_size(part) : 0;
  EXPECT_GE(kept, patch_.size() / 10);
  EXPECT_LT(kept, patch_.size());
  EXPECT_FALSE(InstallerRan());

  const std::size_t asked_before = server_.Requests().size();
  OfferWithDelta(HonestEntry(), Reply(200, patch_));
  auto next = StartHeadless();
  ASSERT_EQ(next->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  std::vector<std::string> ranges;
  const auto requests = server_.Requests();
  for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(asked_before); request != requests.end();
       ++request) {
    if (request->target.rfind("/files/", 0) != 0) continue;
    ranges.push_back(request->target + " " +
                     (request->headers.count("Range") != 0 ? request->headers.at("Range") : "no range"));
  }
  EXPECT_EQ(ranges, std::vector<std::string>{"/files/setup-1.0-2.0.zst bytes=" + std::to_string(kept) + "-"});
  EXPECT_TRUE(InstallerRan());
  EXPECT_TRUE(ReadFile((Folder() / ".delta-base").string()) == new_body_);
}

}  // namespace
}  // namespace Vintrel::Updater
