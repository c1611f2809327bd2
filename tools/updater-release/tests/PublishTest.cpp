// updater-release publish against real object storage: Debian's Swift on
// one loopback node, whose S3 layer checks every request's signature. What
// the store holds is read back through its public origin.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <map>
#include <optional>

#include "support/ChildProcess.h"
#include "support/Md5.h"
#include "support/SwiftStore.h"
#include "support/TempDir.h"

namespace Vintrel::Release {
namespace {

namespace fs = boost::filesystem;
using Engine::Testing::ChildProcess;
using Engine::Testing::Md5Hex;
using Engine::Testing::ReadFile;
using Engine::Testing::SwiftStore;
using Engine::Testing::TempDir;
using Engine::Testing::WriteFile;

constexpr char kReply[] = "api/resources/soft/VINTREL-DEMO/linux/latest";
// Names with characters S3 paths and XML escape.
constexpr char kSetup1[] = "Demo Setup+R&D 1.0.sh";
constexpr char kSetup2[] = "Demo Setup+R&D 2.0.sh";

struct ToolRun {
  std::optional<int> exit_code;
  std::string output;
  std::string errors;
};

class PublishTest : public testing::Test {
 protected:
  void SetUp() override {
    Tool({"keygen", Path("key.pem")});
    Release("VINTREL-DEMO", "1.0", kSetup1, "tree");
  }

  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }

  ToolRun Tool(const std::vector<std::string>& arguments,
               const std::map<std::string, std::optional<std::string>>& environment = {}) {
    std::vector<std::string> argv = {UPDATER_RELEASE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Only what the test gives: none of the machine's own settings.
    std::map<std::string, std::optional<std::string>> given = {{"AWS_ACCESS_KEY_ID", std::nullopt},
                                                               {"AWS_SECRET_ACCESS_KEY", std::nullopt},
                                                               {"AWS_SESSION_TOKEN", std::nullopt},
                                                               {"AWS_REGION", std::nullopt},
                                                               {"AWS_DEFAULT_REGION", std::nullopt}};
    for (const auto& [name, value] : environment) given[name] = value;
    ToolRun run;
    {
      ChildProcess tool(argv, given, Path("stdout"), Path("stderr"));
      run.exit_code = tool.Wait();
    }
    run.output = ReadFile(Path("stdout"));
    run.errors = ReadFile(Path("stderr"));
    for (const std::string& secret : {std::string(SwiftStore::kSecretKey) + "\n", std::string("not-the-secret"),
                                      std::string("Signature="), std::string("AWS4-HMAC")}) {
      EXPECT_EQ((run.output + run.errors).find(secret), std::string::npos) << "shown: " << secret;
    }
    return run;
  }

  // Signs an installer of `sku` into `tree`, its permalink under the
  // bucket's public folder.
  void Release(const std::string& sku, const std::string& version, const std::string& installer,
               const std::string& tree) {
    WriteFile(Path(installer), "#!/bin/sh\n# " + sku + " " + version + "\n" + std::string(100000, 'x'));
    const ToolRun signed_tree =
        Tool({"static", "--key", Path("key.pem"), "--sku", sku, "--version", version, "--name", sku, "--link",
              "https://www.example.com", "--base-url",
              "http://127.0.0.1:" + std::to_string(store_.PublicPort()) + store_.BucketPath() + "/updates", "--out",
              Path(tree), Path(installer)});
    ASSERT_EQ(signed_tree.exit_code, 0) << signed_tree.errors;
  }

  ToolRun Publish(const std::string& tree, const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"publish", Path(tree), "s3://releases/updates/", "--endpoint",
                                          store_.Endpoint()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return Tool(arguments,
                {{"AWS_ACCESS_KEY_ID", SwiftStore::kAccessKey}, {"AWS_SECRET_ACCESS_KEY", SwiftStore::kSecretKey}});
  }

  std::map<std::string, std::string> Stored(const std::string& key) {
    const auto headers = store_.Head("updates/" + key);
    EXPECT_TRUE(headers) << key << " is not in the store";
    return headers.value_or(std::map<std::string, std::string>{});
  }

  TempDir dir_;
  SwiftStore store_{Path("swift"), "releases"};
};

TEST_F(PublishTest, SendsFilesBeforeRepliesWithTheirCacheHeadersAndSkipsWhatTheStoreHolds) {
  const ToolRun dry = Publish("tree", {"--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.errors;
  EXPECT_EQ(dry.errors, "files/Demo Setup+R&D 1.0.sh: would be sent (0.1 MiB)\n" + std::string(kReply) +
                            ": would be sent (0.0 MiB)\n");
  EXPECT_EQ(dry.output, "Would publish to s3://releases/updates/: 1 file and 1 reply to send, 0 unchanged\n");
  EXPECT_TRUE(store_.Keys().empty()) << "a dry run sends nothing";

  const ToolRun sent = Publish("tree");
  ASSERT_EQ(sent.exit_code, 0) << sent.errors << store_.Output();
  EXPECT_EQ(sent.errors, "files/Demo Setup+R&D 1.0.sh: sent (0.1 MiB)\n" + std::string(kReply) + ": sent (0.0 MiB)\n");
  EXPECT_EQ(sent.output, "Published to s3://releases/updates/: 1 file and 1 reply sent, 0 unchanged\n");
  auto installer = Stored("files/Demo Setup+R&D 1.0.sh");
  auto reply = Stored(kReply);
  EXPECT_EQ(installer["cache-control"], "public, max-age=31536000, immutable");
  EXPECT_EQ(installer["etag"], Md5Hex(ReadFile(Path("tree/files/Demo Setup+R&D 1.0.sh"))));
  EXPECT_EQ(reply["cache-control"], "public, max-age=60");
  EXPECT_EQ(reply["content-type"], "application/json");
  EXPECT_EQ(reply["etag"], Md5Hex(ReadFile(Path("tree/") + kReply)));
  // The store's own clock, to the hundred-thousandth of a second: the reply
  // came after its installer had been stored.
  EXPECT_LT(std::stod(installer["x-timestamp"]), std::stod(reply["x-timestamp"]));

  // The next version: only its installer and the reply are sent, the
  // installer before the reply again.
  Release("VINTREL-DEMO", "2.0", kSetup2, "tree");
  const ToolRun next = Publish("tree");
  ASSERT_EQ(next.exit_code, 0) << next.errors;
  EXPECT_EQ(next.errors, "files/Demo Setup+R&D 1.0.sh: unchanged\nfiles/Demo Setup+R&D 2.0.sh: sent (0.1 MiB)\n" +
                             std::string(kReply) + ": sent (0.0 MiB)\n");
  EXPECT_EQ(Stored("files/Demo Setup+R&D 1.0.sh")["x-timestamp"], installer["x-timestamp"]) << "not sent again";
  EXPECT_LT(std::stod(Stored("files/Demo Setup+R&D 2.0.sh")["x-timestamp"]), std::stod(Stored(kReply)["x-timestamp"]));
  EXPECT_EQ(Stored(kReply)["etag"], Md5Hex(ReadFile(Path("tree/") + kReply)));

  // Other bytes under a name a stored reply gives are refused before
  // anything is sent; under a name no reply gives, they are sent.
  WriteFile(Path("tree/files/notes.txt"), "first notes");
  ASSERT_EQ(Publish("tree").exit_code, 0);
  WriteFile(Path("tree/files/notes.txt"), "other notes");
  const std::string published = ReadFile(Path("tree/files/Demo Setup+R&D 2.0.sh"));
  WriteFile(Path("tree/files/Demo Setup+R&D 2.0.sh"), "other content");
  const ToolRun refused = Publish("tree");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.errors,
            "updater-release: files/Demo Setup+R&D 2.0.sh: the store holds other content under this "
            "name, which " +
                std::string(kReply) + " names; give the new file a name of its own (nothing was sent)\n");
  EXPECT_EQ(Stored("files/Demo Setup+R&D 2.0.sh")["etag"], Md5Hex(published));
  EXPECT_EQ(Stored("files/notes.txt")["etag"], Md5Hex("first notes"));
  WriteFile(Path("tree/files/Demo Setup+R&D 2.0.sh"), published);
  const ToolRun replaced = Publish("tree");
  ASSERT_EQ(replaced.exit_code, 0) << replaced.errors;
  EXPECT_NE(replaced.errors.find("files/notes.txt: sent (0.0 MiB)\n"), std::string::npos) << replaced.errors;
  EXPECT_EQ(Stored("files/notes.txt")["etag"], Md5Hex("other notes"));
}

// Another product's reply in the store names its installer, and the reply
// this publish replaces named the previous installer: --delete keeps both,
// and a later --delete removes the file no reply names any more.
TEST_F(PublishTest, DeleteKeepsEveryFileAReplyInTheStoreNamesOrNamedBefore) {
  Release("VINTREL-OTHER", "1.0", "Other Setup.sh", "other");
  ASSERT_EQ(Publish("other").exit_code, 0);
  ASSERT_EQ(Publish("tree").exit_code, 0);
  Release("VINTREL-DEMO", "2.0", kSetup2, "tree");
  // The tree no longer holds version 1.0's installer.
  fs::remove(Path("tree/files/Demo Setup+R&D 1.0.sh"));

  const ToolRun released = Publish("tree", {"--delete"});
  ASSERT_EQ(released.exit_code, 0) << released.errors;
  EXPECT_NE(released.errors.find("files/Demo Setup+R&D 1.0.sh: kept, named by " + std::string(kReply) +
                                 " as it was before (caches may still serve it)\n"),
            std::string::npos)
      << released.errors;
  EXPECT_NE(
      released.errors.find("files/Other Setup.sh: kept, named by api/resources/soft/VINTREL-OTHER/linux/latest\n"),
      std::string::npos)
      << released.errors;
  EXPECT_TRUE(store_.Head("updates/files/Demo Setup+R&D 1.0.sh"));

  const ToolRun dry = Publish("tree", {"--delete", "--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.errors;
  EXPECT_NE(dry.errors.find("files/Demo Setup+R&D 1.0.sh: would be deleted\n"), std::string::npos) << dry.errors;
  EXPECT_TRUE(store_.Head("updates/files/Demo Setup+R&D 1.0.sh"));

  const ToolRun pruned = Publish("tree", {"--delete"});
  ASSERT_EQ(pruned.exit_code, 0) << pruned.errors;
  EXPECT_NE(pruned.errors.find("files/Demo Setup+R&D 1.0.sh: deleted\n"), std::string::npos) << pruned.errors;
  EXPECT_EQ(pruned.output,
            "Published to s3://releases/updates/: 0 files and 0 replies sent, 2 unchanged, 1 deleted, 1 kept as "
            "still named\n");
  EXPECT_FALSE(store_.Head("updates/files/Demo Setup+R&D 1.0.sh"));
  EXPECT_TRUE(store_.Head("updates/files/Other Setup.sh"));
  EXPECT_TRUE(store_.Head("updates/files/Demo Setup+R&D 2.0.sh"));
}

// Each fails with a line that says why, and the store is left as it was.
TEST_F(PublishTest, RefusalsSayWhyAndSendNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> environment;
    std::string error;
  };
  const std::string endpoint = store_.Endpoint();
  const std::map<std::string, std::optional<std::string>> signed_in = {
      {"AWS_ACCESS_KEY_ID", SwiftStore::kAccessKey}, {"AWS_SECRET_ACCESS_KEY", SwiftStore::kSecretKey}};
  const Case cases[] = {
      {"a wrong secret",
       {"s3://releases/updates", "--endpoint", endpoint},
       {{"AWS_ACCESS_KEY_ID", SwiftStore::kAccessKey}, {"AWS_SECRET_ACCESS_KEY", "not-the-secret"}},
       "updater-release: the store refused the list of files/: 403 Forbidden (SignatureDoesNotMatch: The request "
       "signature we calculated does not match the signature you provided. Check your key and signing method.)\n"},
      {"another region",
       {"s3://releases/updates", "--endpoint", endpoint, "--region", "eu-west-1"},
       signed_in,
       "updater-release: the store refused the list of files/: 400 Bad Request (AuthorizationHeaderMalformed: "},
      {"no credentials",
       {"s3://releases/updates", "--endpoint", endpoint},
       {{"AWS_ACCESS_KEY_ID", std::nullopt}, {"AWS_SECRET_ACCESS_KEY", std::nullopt}},
       "updater-release: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY must hold the store's credentials\n"},
      {"no bucket",
       {"s3://Releases_1/updates", "--endpoint", endpoint},
       signed_in,
       "updater-release: s3://Releases_1/updates: 'Releases_1' is not a bucket name"},
      {"not s3", {"https://example.com/updates", "--endpoint", endpoint}, signed_in, "not an s3://BUCKET/PREFIX"},
      {"an endpoint with a path",
       {"s3://releases/updates", "--endpoint", endpoint + "/v1"},
       signed_in,
       "--endpoint " + endpoint + "/v1: not an http(s)://HOST[:PORT] address\n"},
      {"nothing listening",
       {"s3://releases/updates", "--endpoint", "http://127.0.0.1:1"},
       signed_in,
       "updater-release: the store at 127.0.0.1:1 failed the list of files/: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"publish", Path("tree")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = Tool(arguments, c.environment);
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_NE(run.errors.find(c.error), std::string::npos) << c.name << ": " << run.errors;
    EXPECT_EQ(run.output, "") << c.name;
  }
  EXPECT_TRUE(store_.Keys().empty());
  EXPECT_EQ(Tool({"publish", Path("tree")}).exit_code, 2) << "no store named";
}

}  // namespace
}  // namespace Vintrel::Release
