// The real updater-release binary: keys, signed manifests and static trees,
// with the signatures checked by the openssl command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <functional>
#include <map>
#include <optional>

#include "Manifest.h"
#include "ResourcesReply.h"
#include "download/ClaimDate.h"
#include "download/Delegation.h"
#include "download/PublisherKeys.h"
#include "download/ReleaseSignature.h"
#include "foundation/JsonDocument.h"
#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/Md5.h"
#include "support/OpensslCommand.h"
#include "support/SampleBytes.h"
#include "support/Sha256.h"
#include "support/TempDir.h"

namespace Vintrel::Release {
namespace {

namespace fs = boost::filesystem;
using Engine::Testing::ChildProcess;
using Engine::Testing::Md5Hex;
using Engine::Testing::OpenSsl;
using Engine::Testing::ReadFile;
using Engine::Testing::Sha256Hex;
using Engine::Testing::TempDir;
using Engine::Testing::WriteFile;

struct ToolRun {
  std::optional<int> exit_code;
  std::string output;
  std::string errors;
};

class UpdaterReleaseTest : public testing::Test {
 protected:
  void SetUp() override { WriteFile(Path("My Setup.exe"), installer_); }

  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }

  ToolRun Release(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {UPDATER_RELEASE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ToolRun run;
    {
      ChildProcess tool(argv, {}, Path("stdout"), Path("stderr"));
      run.exit_code = tool.Wait();
    }
    run.output = ReadFile(Path("stdout"));
    run.errors = ReadFile(Path("stderr"));
    return run;
  }

  // `command` with the key and the demo release's options.
  std::vector<std::string> Signing(const std::string& command, const std::string& key) const {
    return {command, "--key", key, "--sku", "VINTREL-DEMO", "--version", "2.0", "--name", "Vintrel Demo", "--link",
            "https://www.example.com/demo", "--product-id", "9001"};
  }

  // Whether openssl finds `signature` (base64) to be the signature by the
  // key in `key` (its private key file) of the installer as the demo
  // release for Linux, dated `expires`.
  bool OpensslVerifies(const std::string& key, const std::string& signature, const std::string& expires,
                       const std::optional<std::string>& silent_arguments = std::nullopt) {
    Engine::ReleaseClaim claim{"VINTREL-DEMO",        "2.0", static_cast<std::int64_t>(installer_.size()),
                                      Sha256Hex(installer_), "",    silent_arguments};
    claim.platform = "linux";
    claim.expires = expires;
    WriteFile(Path("message"), Engine::SignedMessage(claim));
    WriteFile(Path("signature.b64"), signature + "\n");
    const auto openssl = [](const std::vector<std::string>& arguments) {
      return Engine::Platform::SpawnAndWait("/usr/bin/openssl", arguments);
    };
    return openssl({"base64", "-d", "-in", Path("signature.b64"), "-out", Path("signature")}) == 0 &&
           openssl({"pkey", "-in", key, "-pubout", "-out", Path("public.pem")}) == 0 &&
           openssl({"pkeyutl", "-verify", "-pubin", "-inkey", Path("public.pem"), "-rawin", "-in", Path("message"),
                    "-sigfile", Path("signature")}) == 0;
  }

  // The claim of the demo release for Linux that a reply element describes,
  // as the updater builds it.
  static Engine::ReleaseClaim ClaimOf(const boost::property_tree::ptree& element) {
    const auto text = [&](const char* name) {
      const auto value = element.get_optional<std::string>(name);
      return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    Engine::ReleaseClaim claim{"VINTREL-DEMO",
                                      element.get<std::string>("version"),
                                      element.get<std::int64_t>("size"),
                                      element.get<std::string>("sha256"),
                                      element.get<std::string>("signature"),
                                      text("silent_arguments")};
    claim.platform = "linux";
    claim.rollout = text("rollout");
    claim.expires = text("expires");
    return claim;
  }
  // The reply's first element.
  static boost::property_tree::ptree FirstRelease(const std::string& reply) {
    return Engine::ParseJson(reply).get_child("resources").front().second;
  }

  TempDir dir_;
  const std::string installer_ = "an installer\n" + std::string(5000, 'x');
};

TEST_F(UpdaterReleaseTest, KeygenWritesAnOwnerOnlyKeyAndPrintsItsPublicKey) {
  const ToolRun made = Release({"keygen", Path("key.pem")});
  ASSERT_EQ(made.exit_code, 0) << made.errors;
  struct stat info {};
  ASSERT_EQ(::stat(Path("key.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  OpenSsl({"pkey", "-in", Path("key.pem"), "-pubout", "-outform", "DER", "-out", Path("pub.der")});
  const std::string der = ReadFile(Path("pub.der"));
  // A trusted-keys line: the key, marked to take dated releases only.
  const auto line = Engine::ParseTrustedKeysFile(made.output, "output");
  ASSERT_EQ(line.size(), 1u) << made.output;
  EXPECT_TRUE(line[0].requires_v2);
  EXPECT_EQ(std::string(line[0].key.begin(), line[0].key.end()), der.substr(der.size() - 32));
  EXPECT_EQ(made.output.substr(made.output.size() - 4), " v2\n");
  const ToolRun printed = Release({"pubkey", Path("key.pem")});
  EXPECT_EQ(printed.exit_code, 0) << printed.errors;
  EXPECT_EQ(printed.output, made.output) << "pubkey prints the same line";

  const std::string key = ReadFile(Path("key.pem"));
  const ToolRun again = Release({"keygen", Path("key.pem")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.errors.find(Path("key.pem") + ": File exists"), std::string::npos) << again.errors;
  EXPECT_EQ(ReadFile(Path("key.pem")), key) << "an existing key is never replaced";
}

TEST_F(UpdaterReleaseTest, TheManifestCarriesTheDigestsAndASignatureOpensslAccepts) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  std::vector<std::string> arguments = Signing("manifest", Path("key.pem"));
  arguments.insert(arguments.end(),
                   {"--silent-arguments", "/S --tasks=\"a b\"", "--expires-in", "7", Path("My Setup.exe")});
  const auto before = Engine::ClaimNow();
  const ToolRun run = Release(arguments);
  ASSERT_EQ(run.exit_code, 0) << run.errors;

  const auto manifest = Engine::ParseJson(run.output);
  EXPECT_EQ(manifest.get<std::string>("installer"), "My Setup.exe");
  EXPECT_EQ(manifest.get<std::string>("size"), std::to_string(installer_.size()));
  EXPECT_EQ(manifest.get<std::string>("checksum"), Md5Hex(installer_));
  EXPECT_EQ(manifest.get<std::string>("sha256"), Sha256Hex(installer_));
  EXPECT_EQ(manifest.get<std::string>("silent_arguments"), "/S --tasks=\"a b\"");
  // Dated seven days ahead, to the second.
  const std::string expires = manifest.get<std::string>("expires");
  const auto date = Engine::ReadClaimDate(expires);
  ASSERT_TRUE(date) << expires;
  const auto week = std::chrono::hours(24 * 7);
  EXPECT_GE(*date, before + week);
  EXPECT_LE(*date, Engine::ClaimNow() + week);
  EXPECT_TRUE(OpensslVerifies(Path("key.pem"), manifest.get<std::string>("signature"), expires, "/S --tasks=\"a b\""));

  // The resources server takes it as it is, installer beside it.
  WriteFile(Path("release/demo.json"), run.output);
  WriteFile(Path("release/My Setup.exe"), installer_);
  const auto read = ResourcesServer::ReadReleaseFolder(Path("release"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].release.product_id, "9001");
  EXPECT_EQ(read[0].release.signature, manifest.get<std::string>("signature"));
}

TEST_F(UpdaterReleaseTest, TheStaticTreeHoldsTheReplyAtItsRequestPathAndTheInstaller) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  std::vector<std::string> arguments = Signing("static", Path("key.pem"));
  arguments.insert(arguments.end(), {"--base-url", "https://updates.example.com/", "--out", Path("tree"),
                                     Path("My Setup.exe")});
  const ToolRun run = Release(arguments);
  ASSERT_EQ(run.exit_code, 0) << run.errors;

  EXPECT_EQ(ReadFile(Path("tree/files/My Setup.exe")), installer_);
  const auto reply = Engine::ParseJson(ReadFile(Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest")));
  const auto& element = reply.get_child("resources").front().second;
  EXPECT_EQ(element.get<std::string>("permalink"), "https://updates.example.com/files/My%20Setup.exe");
  EXPECT_EQ(element.get<std::string>("size"), std::to_string(installer_.size()));
  EXPECT_EQ(element.get<std::string>("checksum"), Md5Hex(installer_));
  EXPECT_EQ(element.get<std::string>("sha256"), Sha256Hex(installer_));
  EXPECT_TRUE(
      OpensslVerifies(Path("key.pem"), element.get<std::string>("signature"), element.get<std::string>("expires")));

  // Its example nginx settings are ones nginx takes, with a short life for
  // the reply and a long one for the installer.
  const std::string example = ReadFile(Path("tree/nginx.conf.example"));
  EXPECT_NE(example.find("max-age=60\""), std::string::npos) << example;
  EXPECT_NE(example.find("max-age=31536000, immutable"), std::string::npos) << example;
  WriteFile(Path("nginx/nginx.conf"), "pid " + Path("nginx/nginx.pid") + ";\nerror_log " + Path("nginx/error.log") +
                                          ";\nevents {}\nhttp {\n  server {\n    listen 127.0.0.1:1;\n    root " +
                                          Path("tree") + ";\n    include " + Path("tree/nginx.conf.example") +
                                          ";\n  }\n}\n");
  EXPECT_EQ(Engine::Platform::SpawnAndWait(
                "/usr/sbin/nginx",
                {"-t", "-q", "-p", Path("nginx"), "-c", Path("nginx/nginx.conf"), "-e", Path("nginx/error.log")}),
            0)
      << ReadFile(Path("nginx/error.log"));

  // Written again, the same installer is kept; another under its name is
  // refused, as caches keep a published installer for good.
  EXPECT_EQ(Release(arguments).exit_code, 0);
  WriteFile(Path("My Setup.exe"), installer_ + "changed");
  const ToolRun again = Release(arguments);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.errors.find("My Setup.exe: already published with other content"), std::string::npos) << again.errors;
  EXPECT_EQ(ReadFile(Path("tree/files/My Setup.exe")), installer_);
  WriteFile(Path("not-a-tree"), "");
  arguments[arguments.size() - 2] = Path("not-a-tree");
  EXPECT_EQ(Release(arguments).exit_code, 1);
}

TEST_F(UpdaterReleaseTest, MissingFilesAndBadKeysEndWithExitCode1) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  WriteFile(Path("not-a-key.pem"), "hello\n");
  OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", Path("ec.pem")});
  const struct {
    std::string key;
    std::string installer;
    std::string error;
  } cases[] = {
      {Path("key.pem"), Path("missing.exe"), Path("missing.exe") + ": no such installer file"},
      {Path("missing.pem"), Path("My Setup.exe"), Path("missing.pem") + ": cannot be read"},
      {Path("not-a-key.pem"), Path("My Setup.exe"), Path("not-a-key.pem") + ": not a PEM private key"},
      {Path("ec.pem"), Path("My Setup.exe"), Path("ec.pem") + ": not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = Signing("manifest", c.key);
    arguments.push_back(c.installer);
    const ToolRun run = Release(arguments);
    EXPECT_EQ(run.exit_code, 1) << c.error;
    EXPECT_NE(run.errors.find("updater-release: " + c.error), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, "") << c.error;
  }
  for (const std::string days : {"0", "-1", "x", "36501", "999999"}) {
    std::vector<std::string> arguments = Signing("manifest", Path("key.pem"));
    arguments.insert(arguments.end(), {"--expires-in", days, Path("My Setup.exe")});
    const ToolRun run = Release(arguments);
    EXPECT_EQ(run.exit_code, 1) << days;
    EXPECT_NE(run.errors.find("updater-release: --expires-in: a number of days from 1 to 36500"), std::string::npos)
        << days << run.errors;
  }
  const ToolRun usage = Release({"manifest", "--key", Path("key.pem"), Path("My Setup.exe")});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.errors.find("Usage: updater-release"), std::string::npos);
}

// A staged rollout is signed with the release, and raised or stopped by
// signing the tree again; mirrors are published beside the permalink.
TEST_F(UpdaterReleaseTest, RolloutsAreSignedAndRaisedAndMirrorsPublished) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  const Engine::PublicKey key =
      *Engine::DecodePublicKey(Release({"pubkey", Path("key.pem")}).output.substr(0, 44));
  std::vector<std::string> arguments = Signing("static", Path("key.pem"));
  arguments.insert(arguments.end(), {"--rollout", "10", "--mirror", "https://eu.example.com/My%20Setup.exe", "--mirror",
                                     "https://us.example.com/My%20Setup.exe", "--base-url",
                                     "https://updates.example.com", "--out", Path("tree"), Path("My Setup.exe")});
  const ToolRun made = Release(arguments);
  ASSERT_EQ(made.exit_code, 0) << made.errors;
  const std::string reply_file = Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest");
  // Whether the reply's release is signed for `rollout`.
  const auto signed_for = [&](const std::string& rollout) {
    Engine::ReleaseClaim claim = ClaimOf(FirstRelease(ReadFile(reply_file)));
    EXPECT_EQ(claim.rollout, rollout);
    claim.rollout = rollout;
    return !Engine::AuthenticityFault({key}, claim, claim.sha256, claim.size);
  };
  EXPECT_TRUE(signed_for("10"));
  const auto element = FirstRelease(ReadFile(reply_file));
  std::vector<std::string> mirrors;
  for (const auto& [unused, mirror] : element.get_child("mirrors")) mirrors.push_back(mirror.data());
  EXPECT_EQ(mirrors, (std::vector<std::string>{"https://eu.example.com/My%20Setup.exe",
                                               "https://us.example.com/My%20Setup.exe"}));

  for (const std::string share : {"50", "0"}) {
    const ToolRun raised = Release({"refresh", Path("tree"), "--key", Path("key.pem"), "--rollout", share});
    ASSERT_EQ(raised.exit_code, 0) << raised.errors;
    EXPECT_TRUE(signed_for(share)) << share;
  }
  ASSERT_EQ(Release({"refresh", Path("tree"), "--key", Path("key.pem")}).exit_code, 0);
  EXPECT_TRUE(signed_for("0")) << "kept when not given";

  // The resources server serves both from a manifest.
  arguments = Signing("manifest", Path("key.pem"));
  arguments.insert(arguments.end(),
                   {"--rollout", "12.5", "--mirror", "http://mirror.example.com/setup.exe", Path("My Setup.exe")});
  const ToolRun manifest = Release(arguments);
  ASSERT_EQ(manifest.exit_code, 0) << manifest.errors;
  WriteFile(Path("release/demo.json"), manifest.output);
  WriteFile(Path("release/My Setup.exe"), installer_);
  const auto read = ResourcesServer::ReadReleaseFolder(Path("release"));
  ASSERT_EQ(read.size(), 1u);
  ResourcesServer::InstallerDigests digests;
  const std::string reply = ResourcesServer::ResourcesReply(
      read, "soft", {"VINTREL-DEMO"}, "linux", "https://updates.example.com/files/", Path("release"), digests);
  EXPECT_NE(reply.find(R"("rollout":"12.5")"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"("mirrors":["http://mirror.example.com/setup.exe"])"), std::string::npos) << reply;

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--rollout", "101"}, "--rollout: a percentage from 0 to 100 with at most two decimals"},
      {{"--mirror", "ftp://mirror.example.com/setup.exe"}, "--mirror ftp://mirror.example.com/setup.exe: an http"},
      {{"--silent-arguments", ""}, "--silent-arguments: some arguments"},
  };
  for (const auto& [options, error] : refused) {
    arguments = Signing("manifest", Path("key.pem"));
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(Path("My Setup.exe"));
    const ToolRun run = Release(arguments);
    EXPECT_EQ(run.exit_code, 1) << error;
    EXPECT_NE(run.errors.find("updater-release: " + error), std::string::npos) << run.errors;
  }
}

// Publishing the same version again keeps every member the command does not
// give again (a rollout silently becoming 100% was the fault); a new version
// starts from the command's options. refresh adds and drops mirrors and
// keeps the rest.
TEST_F(UpdaterReleaseTest, RepublishingKeepsWhatTheCommandDoesNotGive) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  const Engine::PublicKey key =
      *Engine::DecodePublicKey(Release({"pubkey", Path("key.pem")}).output.substr(0, 44));
  WriteFile(Path("notes.html"), "<p>new</p>");
  const std::string reply_file = Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest");
  const auto publish = [&](const std::string& version, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = Signing("static", Path("key.pem"));
    arguments[6] = version;
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--base-url", "https://updates.example.com", "--out", Path("tree"),
                                       Path("My Setup.exe")});
    const ToolRun run = Release(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    return run.output;
  };
  publish("2.0", {"--rollout", "10", "--notes", Path("notes.html"), "--mirror", "https://eu.example.com/s.exe",
                  "--silent-arguments", "/S"});
  // A member the tool has no option for, as a newer tool writes it.
  std::string reply = ReadFile(reply_file);
  reply.insert(reply.find("\"version\""), R"("deltas":[{"from_sha256":"a"}],)");
  WriteFile(reply_file, reply);

  const struct {
    std::string version;
    std::vector<std::string> options;
    std::string kept;
    std::optional<std::string> rollout;
    std::optional<std::string> arguments;
    bool notes, mirror, deltas;
  } cases[] = {
      {"2.0", {}, "rollout 10%, release notes, 1 mirror(s), silent arguments, deltas", "10", "/S", true, true, true},
      {"2.0", {"--rollout", "50", "--mirror", "https://us.example.com/s.exe"},
       "release notes, silent arguments, deltas", "50", "/S", true, true, true},
      {"2.1", {}, "", std::nullopt, std::nullopt, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + c.kept);
    const std::string output = publish(c.version, c.options);
    if (c.kept.empty()) {
      EXPECT_EQ(output.find("Kept"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find("Kept from the published VINTREL-DEMO " + c.version + ": " + c.kept + "\n"),
                std::string::npos)
          << output;
    }
    const auto element = FirstRelease(ReadFile(reply_file));
    Engine::ReleaseClaim claim = ClaimOf(element);
    EXPECT_EQ(claim.rollout, c.rollout);
    EXPECT_EQ(claim.silent_arguments, c.arguments);
    EXPECT_EQ(Engine::AuthenticityFault({key}, claim, claim.sha256, claim.size), std::nullopt) << "signed as kept";
    EXPECT_EQ(element.count("release_notes_html") == 1, c.notes);
    EXPECT_EQ(element.count("mirrors") == 1, c.mirror);
    EXPECT_EQ(element.count("deltas") == 1, c.deltas);
  }

  // refresh: --mirror adds (once), --no-mirrors drops; the rest stays.
  const auto mirrors = [&] {
    std::vector<std::string> urls;
    const auto element = FirstRelease(ReadFile(reply_file));
    if (const auto list = element.get_child_optional("mirrors")) {
      for (const auto& [unused, url] : *list) urls.push_back(url.data());
    }
    return urls;
  };
  const std::vector<std::string> one = {"https://eu.example.com/s.exe"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Release({"refresh", Path("tree"), "--key", Path("key.pem"), "--mirror", one[0]}).exit_code, 0);
    EXPECT_EQ(mirrors(), one);
  }
  ASSERT_EQ(Release({"refresh", Path("tree"), "--key", Path("key.pem"), "--no-mirrors"}).exit_code, 0);
  EXPECT_EQ(mirrors(), std::vector<std::string>{});
  EXPECT_EQ(FirstRelease(ReadFile(reply_file)).get<std::string>("version"), "2.1");
}

// A beta channel beside the stable one: static and manifest publish in it,
// the resources server serves it at its own path, refresh signs both.
TEST_F(UpdaterReleaseTest, ABetaChannelIsPublishedBesideStable) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  for (const std::string channel : {"", "beta"}) {
    std::vector<std::string> arguments = Signing("static", Path("key.pem"));
    if (!channel.empty()) {
      arguments[6] = "2.1";
      arguments.insert(arguments.end(), {"--channel", channel});
    }
    arguments.insert(arguments.end(), {"--base-url", "https://updates.example.com", "--out", Path("tree"),
                                       Path("My Setup.exe")});
    const ToolRun run = Release(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
  }
  const std::string replies = Path("tree/api/resources/soft/VINTREL-DEMO/linux/");
  EXPECT_EQ(FirstRelease(ReadFile(replies + "latest")).get<std::string>("version"), "2.0");
  EXPECT_EQ(FirstRelease(ReadFile(replies + "beta")).get<std::string>("version"), "2.1");
  const ToolRun refreshed = Release({"refresh", Path("tree"), "--key", Path("key.pem")});
  EXPECT_NE(refreshed.output.find("2 replies signed again"), std::string::npos) << refreshed.output;
  // verify reads every channel, and names each line's end.
  const ToolRun verified = Release({"verify", Path("tree"), "--trusted-key", Release({"pubkey", Path("key.pem")}).output});
  EXPECT_EQ(verified.exit_code, 0) << verified.errors;
  EXPECT_EQ(verified.output.rfind("2 releases verified\nVINTREL-DEMO: valid until ", 0), 0u) << verified.output;
  EXPECT_NE(verified.output.find("\nVINTREL-DEMO (beta): valid until "), std::string::npos) << verified.output;

  std::vector<std::string> arguments = Signing("manifest", Path("key.pem"));
  arguments.insert(arguments.end(), {"--channel", "beta", Path("My Setup.exe")});
  const ToolRun manifest = Release(arguments);
  ASSERT_EQ(manifest.exit_code, 0) << manifest.errors;
  WriteFile(Path("release/demo.json"), manifest.output);
  WriteFile(Path("release/My Setup.exe"), installer_);
  const auto read = ResourcesServer::ReadReleaseFolder(Path("release"));
  ResourcesServer::InstallerDigests digests;
  const auto reply = [&](const std::string& channel) {
    return ResourcesServer::ResourcesReply(read, "soft", {"VINTREL-DEMO"}, "linux", "https://u.example.com/files/",
                                           Path("release"), digests, channel);
  };
  EXPECT_NE(reply("beta").find(R"("version":"2.0")"), std::string::npos) << reply("beta");
  EXPECT_EQ(reply("latest"), "{\"resources\":[]}\n");

  arguments = Signing("manifest", Path("key.pem"));
  arguments.insert(arguments.end(), {"--channel", "../beta", Path("My Setup.exe")});
  const ToolRun bad = Release(arguments);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.errors.find("--channel: 1 to 32 letters"), std::string::npos) << bad.errors;
}

// Each command that writes a tree says until when it keeps its users
// updating; a delegation shorter than the releases signed under it is
// warned of, and verify names each product's end, warning a week ahead.
TEST_F(UpdaterReleaseTest, TheToolSaysWhenTheFeedEnds) {
  for (const char* name : {"root.pem", "release.pem"}) ASSERT_EQ(Release({"keygen", Path(name)}).exit_code, 0);
  std::vector<std::string> arguments = Signing("static", Path("release.pem"));
  arguments.insert(arguments.end(), {"--expires-in", "30", "--base-url", "https://updates.example.com", "--out",
                                     Path("tree"), Path("My Setup.exe")});
  const ToolRun made = Release(arguments);
  ASSERT_EQ(made.exit_code, 0) << made.errors;
  const std::string reply_file = Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest");
  const std::string claim_date = FirstRelease(ReadFile(reply_file)).get<std::string>("expires");
  EXPECT_NE(made.output.find("Valid until " + claim_date + "\n"), std::string::npos) << made.output;

  // A one-day delegation under 30-day claims: the feed ends with it.
  const ToolRun delegated =
      Release({"delegate", "--root", Path("root.pem"), "--key", Path("release.pem"), "--expires-in", "1"});
  ASSERT_EQ(delegated.exit_code, 0) << delegated.errors;
  const std::string delegation_date = Engine::ParseJson(delegated.output).get<std::string>("expires");
  EXPECT_EQ(delegated.errors, "updater-release: the delegation is valid until " + delegation_date + "\n");
  WriteFile(Path("delegation.json"), delegated.output);
  const ToolRun refreshed = Release({"refresh", Path("tree"), "--key", Path("release.pem"), "--delegation",
                                     Path("delegation.json"), "--expires-in", "30"});
  ASSERT_EQ(refreshed.exit_code, 0) << refreshed.errors;
  EXPECT_NE(refreshed.output.find("Valid until " + delegation_date + "\n"), std::string::npos) << refreshed.output;
  EXPECT_NE(refreshed.errors.find("updater-release: warning: " + reply_file + ": the delegation of "),
            std::string::npos)
      << refreshed.errors;
  EXPECT_NE(refreshed.errors.find("ends " + delegation_date + ", before the release of VINTREL-DEMO it signed"),
            std::string::npos)
      << refreshed.errors;

  WriteFile(Path("tree/files/My Setup.exe"), installer_);
  const ToolRun verified =
      Release({"verify", Path("tree"), "--trusted-key", Release({"pubkey", Path("root.pem")}).output});
  ASSERT_EQ(verified.exit_code, 0) << verified.errors;
  EXPECT_NE(verified.output.find("VINTREL-DEMO: valid until " + delegation_date + "\n"), std::string::npos)
      << verified.output;
  EXPECT_NE(verified.errors.find("updater-release: warning: VINTREL-DEMO stops verifying within 7 days"),
            std::string::npos)
      << verified.errors;
}

// A key the tree's releases are not signed with, and no delegation in it
// names, is refused before anything is written; --new-key says the vendor
// means it. The root key that signed the tree's delegation may sign too.
TEST_F(UpdaterReleaseTest, AKeyTheTreeDoesNotKnowIsRefused) {
  for (const char* name : {"key.pem", "other.pem", "root.pem"}) ASSERT_EQ(Release({"keygen", Path(name)}).exit_code, 0);
  std::vector<std::string> arguments = Signing("static", Path("key.pem"));
  arguments.insert(arguments.end(), {"--base-url", "https://updates.example.com", "--out", Path("tree"),
                                     Path("My Setup.exe")});
  ASSERT_EQ(Release(arguments).exit_code, 0);
  // Every file of the tree, with its content.
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (fs::recursive_directory_iterator entry(Path("tree")), end; entry != end; ++entry) {
      if (fs::is_regular_file(entry->path())) files[entry->path().string()] = ReadFile(entry->path().string());
    }
    return files;
  };
  const auto before = snapshot();
  const std::string other_line = Release({"pubkey", Path("other.pem")}).output;
  std::vector<std::string> other_static = arguments;
  other_static[2] = Path("other.pem");
  for (const auto& command : {std::vector<std::string>{"refresh", Path("tree"), "--key", Path("other.pem")},
                              other_static}) {
    const ToolRun refused = Release(command);
    EXPECT_EQ(refused.exit_code, 1) << command[0];
    EXPECT_NE(refused.errors.find(Path("other.pem") + " (trusted-keys line " + other_line.substr(0, 47) +
                                  ") does not sign " + Path("tree") + ": another key signs it now"),
              std::string::npos)
        << refused.errors;
    EXPECT_EQ(snapshot(), before) << command[0] << ": the tree was changed";
  }
  const ToolRun meant = Release({"refresh", Path("tree"), "--key", Path("other.pem"), "--new-key"});
  EXPECT_EQ(meant.exit_code, 0) << meant.errors;
  EXPECT_NE(snapshot(), before);
  // Back to the first key needs --new-key too; then a root's delegation
  // of it lets the root sign.
  ASSERT_EQ(Release({"refresh", Path("tree"), "--key", Path("key.pem"), "--new-key"}).exit_code, 0);
  const ToolRun delegated = Release({"delegate", "--root", Path("root.pem"), "--key", Path("key.pem")});
  WriteFile(Path("delegation.json"), delegated.output);
  ASSERT_EQ(Release({"refresh", Path("tree"), "--key", Path("key.pem"), "--delegation", Path("delegation.json")})
                .exit_code,
            0);
  EXPECT_EQ(Release({"refresh", Path("tree"), "--key", Path("root.pem")}).exit_code, 0);
}

// A second product goes into the same tree beside the first; verify reads
// the tree as the updater will and names every fault, one line each.
TEST_F(UpdaterReleaseTest, VerifyChecksATreeOfTwoProductsAsTheUpdaterWill) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  const std::string key_line = Release({"pubkey", Path("key.pem")}).output;
  const std::string trusted = key_line.substr(0, key_line.size() - 1);
  WriteFile(Path("notes.html"), "<p>What is new</p>");
  std::vector<std::string> first = Signing("static", Path("key.pem"));
  first.insert(first.end(), {"--notes", Path("notes.html"), "--base-url", "https://updates.example.com", "--out",
                             Path("tree"), Path("My Setup.exe")});
  ASSERT_EQ(Release(first).exit_code, 0);
  WriteFile(Path("other-1.0.run"), "another product\n");
  const ToolRun second = Release({"static", "--key", Path("key.pem"), "--sku", "OTHER", "--version", "1.0", "--name",
                                  "Other", "--link", "https://www.example.com/other", "--base-url",
                                  "https://updates.example.com", "--out", Path("tree"), Path("other-1.0.run")});
  ASSERT_EQ(second.exit_code, 0) << second.errors;
  const std::string demo_reply = Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest");
  EXPECT_EQ(Engine::ParseJson(ReadFile(demo_reply))
                .get_child("resources")
                .front()
                .second.get<std::string>("release_notes_html"),
            "<p>What is new</p>");
  EXPECT_EQ(ReadFile(Path("tree/files/My Setup.exe")), installer_) << "the first product stays";
  ASSERT_TRUE(fs::exists(Path("tree/api/resources/soft/OTHER/linux/latest")));

  const ToolRun good = Release({"verify", Path("tree"), "--trusted-key", trusted});
  EXPECT_EQ(good.exit_code, 0) << good.errors;
  EXPECT_EQ(good.output.rfind("2 releases verified\nOTHER: valid until ", 0), 0u) << good.output;

  // A release signed with a date long past, as a stale tree would hold.
  Engine::ReleaseClaim stale{"VINTREL-DEMO",        "2.0", static_cast<std::int64_t>(installer_.size()),
                                    Sha256Hex(installer_), "",    std::nullopt};
  stale.platform = "linux";
  stale.expires = "2020-01-01T00:00:00Z";
  WriteFile(Path("stale.txt"), Engine::SignedMessage(stale));
  OpenSsl(
      {"pkeyutl", "-sign", "-inkey", Path("key.pem"), "-rawin", "-in", Path("stale.txt"), "-out", Path("stale.sig")});
  OpenSsl({"base64", "-A", "-in", Path("stale.sig"), "-out", Path("stale.b64")});
  const std::string reply = ReadFile(demo_reply);
  const auto element = Engine::ParseJson(reply).get_child("resources").front().second;
  const auto replaced = [&](const std::string& member, const std::string& value) {
    const std::string old_text = "\"" + member + "\":\"" + element.get<std::string>(member) + "\"";
    std::string text = reply;
    text.replace(text.find(old_text), old_text.size(), "\"" + member + "\":\"" + value + "\"");
    return text;
  };
  std::string bigger = reply;
  const std::string size_text = "\"size\":" + std::to_string(installer_.size());
  bigger.replace(bigger.find(size_text), size_text.size(), "\"size\":" + std::to_string(installer_.size() + 1));
  std::string stale_reply = replaced("signature", ReadFile(Path("stale.b64")));
  stale_reply.replace(stale_reply.find(element.get<std::string>("expires")), 20, "2020-01-01T00:00:00Z");
  const struct {
    std::string name;
    std::function<void()> damage;
    std::string fault;
  } cases[] = {
      {"one byte changed",
       [&] {
         std::string changed = installer_;
         changed[100] ^= 1;
         WriteFile(Path("tree/files/My Setup.exe"), changed);
       },
       "but the MD5 of " + Path("tree/files/My Setup.exe") + " is"},
      {"a signature",
       [&] { WriteFile(demo_reply, replaced("signature", element.get<std::string>("signature").substr(4) + "AAAA")); },
       "(VINTREL-DEMO): "},
      {"an expiry", [&] { WriteFile(demo_reply, stale_reply); },
       "(VINTREL-DEMO): the release information expired on 2020-01-01T00:00:00Z"},
      {"a size", [&] { WriteFile(demo_reply, bigger); }, "size " + std::to_string(installer_.size() + 1) + ", but"},
      {"a hash", [&] { WriteFile(demo_reply, replaced("checksum", std::string(32, '0'))); },
       "checksum 00000000000000000000000000000000, but"},
  };
  for (const auto& c : cases) {
    fs::copy_file(Path("tree/files/My Setup.exe"), Path("kept.exe"), fs::copy_options::overwrite_existing);
    c.damage();
    const ToolRun run = Release({"verify", Path("tree"), "--trusted-key", trusted});
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_NE(run.errors.find("updater-release: " + demo_reply), std::string::npos) << c.name << run.errors;
    EXPECT_NE(run.errors.find(c.fault), std::string::npos) << c.name << run.errors;
    EXPECT_EQ(run.errors.find("OTHER"), std::string::npos) << c.name << ": the other product holds";
    WriteFile(demo_reply, reply);
    fs::copy_file(Path("kept.exe"), Path("tree/files/My Setup.exe"), fs::copy_options::overwrite_existing);
  }
  EXPECT_EQ(Release({"verify", Path("tree"), "--trusted-key", trusted}).exit_code, 0) << "restored";

  // Another key's tree is refused; a manifest is checked with its installer.
  ASSERT_EQ(Release({"keygen", Path("other.pem")}).exit_code, 0);
  const std::string other_line = Release({"pubkey", Path("other.pem")}).output;
  EXPECT_EQ(Release({"verify", Path("tree"), "--trusted-key", other_line.substr(0, other_line.size() - 1)}).exit_code,
            1);
  std::vector<std::string> manifest = Signing("manifest", Path("key.pem"));
  manifest.push_back(Path("My Setup.exe"));
  WriteFile(Path("release/demo.json"), Release(manifest).output);
  WriteFile(Path("release/My Setup.exe"), installer_);
  EXPECT_EQ(Release({"verify", Path("release/demo.json"), "--trusted-key", trusted}).exit_code, 0);
  WriteFile(Path("release/My Setup.exe"), installer_ + "x");
  EXPECT_EQ(Release({"verify", Path("release/demo.json"), "--trusted-key", trusted}).exit_code, 1);
  EXPECT_EQ(Release({"verify", Path("tree")}).exit_code, 2) << "a key is required";
}

TEST_F(UpdaterReleaseTest, HelpAndVersionGoToStandardOutput) {
  const ToolRun help = Release({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output.rfind("Usage: updater-release keygen KEYFILE\n", 0), 0u) << help.output;
  for (const std::string command :
       {"keygen", "pubkey", "manifest", "static", "refresh", "delegate", "delta", "halt", "publish", "verify"}) {
    EXPECT_NE(help.output.find("\n  " + command + " "), std::string::npos) << command;
  }
  EXPECT_EQ(help.errors, "");
  const ToolRun version = Release({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "updater-release " UPDATER_VERSION "\n");
}

// A vendor's scheduled job keeps a static tree fresh: refresh signs its
// replies again with a new date, without the installers (gone here), and
// the release counts again past its old date.
TEST_F(UpdaterReleaseTest, RefreshKeepsAStaticTreeCurrentWithoutTheInstallers) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  std::vector<std::string> arguments = Signing("static", Path("key.pem"));
  arguments.insert(arguments.end(), {"--silent-arguments", "/S", "--expires-in", "1", "--base-url",
                                     "https://updates.example.com", "--out", Path("tree"), Path("My Setup.exe")});
  ASSERT_EQ(Release(arguments).exit_code, 0);
  const std::string reply_file = Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest");
  const Engine::PublicKey key =
      *Engine::DecodePublicKey(Release({"pubkey", Path("key.pem")}).output.substr(0, 44));
  // The claim of the reply's one release, and why it would not be taken
  // three days from now.
  const auto claim_in = [&](const std::string& text) { return ClaimOf(FirstRelease(text)); };
  const auto later = Engine::ClaimNow() + std::chrono::hours(72);
  const auto old_claim = claim_in(ReadFile(reply_file));
  EXPECT_EQ(Engine::AuthenticityFault({key}, old_claim, old_claim.sha256, old_claim.size), std::nullopt);
  EXPECT_NE(Engine::ExpiryFault(old_claim, later), std::nullopt);

  // Members a newer tool wrote, in the release and at the top, which this
  // one does not know: the refresh keeps them.
  std::string newer = ReadFile(reply_file);
  newer.replace(newer.find("\"product_sku\""), 0, R"("deltas":[{"from_sha256":"b","size":"7"}],)");
  newer.replace(newer.rfind('}'), 0, R"(,"notice":"kept")");
  WriteFile(reply_file, newer);

  fs::remove(Path("tree/files/My Setup.exe"));
  const ToolRun refreshed = Release({"refresh", Path("tree"), "--key", Path("key.pem"), "--expires-in", "30"});
  ASSERT_EQ(refreshed.exit_code, 0) << refreshed.errors;
  EXPECT_NE(refreshed.output.find("1 reply signed again, expiring "), std::string::npos) << refreshed.output;
  const auto new_claim = claim_in(ReadFile(reply_file));
  EXPECT_NE(new_claim.expires, old_claim.expires);
  EXPECT_EQ(Engine::AuthenticityFault({key}, new_claim, new_claim.sha256, new_claim.size), std::nullopt);
  EXPECT_EQ(Engine::ExpiryFault(new_claim, later), std::nullopt);
  EXPECT_TRUE(OpensslVerifies(Path("key.pem"), new_claim.signature, *new_claim.expires, "/S"));
  const auto rewritten = Engine::ParseJson(ReadFile(reply_file));
  EXPECT_EQ(rewritten.get_child("resources").front().second.get<std::string>("deltas..from_sha256"), "b");
  EXPECT_EQ(rewritten.get<std::string>("notice"), "kept");

  // A tree of the older, undated form cannot be refreshed: its releases
  // must be signed again with their installers.
  std::string undated = ReadFile(reply_file);
  undated.replace(undated.find("\"expires\""), 9, "\"expired\"");
  WriteFile(reply_file, undated);
  const ToolRun refused = Release({"refresh", Path("tree"), "--key", Path("key.pem")});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.errors.find("cannot be refreshed"), std::string::npos) << refused.errors;
  EXPECT_EQ(ReadFile(reply_file), undated) << "left as it was";
  const ToolRun empty = Release({"refresh", Path("nowhere"), "--key", Path("key.pem")});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_NE(empty.errors.find(Path("nowhere") + ": no reply under api/resources"), std::string::npos) << empty.errors;
}

// The vendor's root key stays offline: it delegates to a release key, which
// signs; a new release key is delegated and a tree switched to it without a
// new updater. What the tool writes verifies under the root alone.
TEST_F(UpdaterReleaseTest, ARootKeyDelegatesReleaseKeysThatCanBeRotated) {
  for (const char* name : {"root.pem", "release-1.pem", "release-2.pem"}) {
    ASSERT_EQ(Release({"keygen", Path(name)}).exit_code, 0);
  }
  const auto delegate = [&](const std::string& key, const std::string& file) {
    const ToolRun run = Release({"delegate", "--root", Path("root.pem"), "--key", Path(key), "--expires-in", "90"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    WriteFile(Path(file), run.output);
    return run.output;
  };
  delegate("release-1.pem", "delegation-1.json");
  std::vector<std::string> arguments = Signing("static", Path("release-1.pem"));
  arguments.insert(arguments.end(), {"--delegation", Path("delegation-1.json"), "--base-url",
                                     "https://updates.example.com", "--out", Path("tree"), Path("My Setup.exe")});
  ASSERT_EQ(Release(arguments).exit_code, 0);

  const std::vector<Engine::TrustedKey> roots = {
      Engine::ParseTrustedKeysFile(Release({"pubkey", Path("root.pem")}).output, "root").front()};
  const std::string reply_file = Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest");
  // Why the tree's release would not be taken under the root key alone.
  const auto fault = [&] {
    const auto reply = Engine::ParseJson(ReadFile(reply_file));
    const auto delegations = Engine::ReadDelegations(reply);
    EXPECT_EQ(delegations.fault, std::nullopt);
    const Engine::ReleaseClaim claim = ClaimOf(reply.get_child("resources").front().second);
    const auto keys = Engine::WithDelegatedKeys(roots, delegations.entries, Engine::ClaimNow());
    return Engine::AuthenticityFault(keys, claim, claim.sha256, claim.size);
  };
  EXPECT_EQ(fault(), std::nullopt) << ReadFile(reply_file);

  delegate("release-2.pem", "delegation-2.json");
  const ToolRun rotated =
      Release({"refresh", Path("tree"), "--key", Path("release-2.pem"), "--delegation", Path("delegation-2.json"),
               "--new-key"});
  ASSERT_EQ(rotated.exit_code, 0) << rotated.errors;
  EXPECT_EQ(fault(), std::nullopt) << ReadFile(reply_file);
  const std::string reply = ReadFile(reply_file);
  EXPECT_EQ(Engine::ReadDelegations(Engine::ParseJson(reply)).entries.size(), 1u) << reply;
  // Signed by the new key alone: the old delegation is gone with it.
  WriteFile(Path("delegation-1.json"), "{\"key\": \"x\"}");
  const ToolRun bad =
      Release({"refresh", Path("tree"), "--key", Path("release-2.pem"), "--delegation", Path("delegation-1.json")});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.errors.find("not a delegation as \"updater-release delegate\" writes it"), std::string::npos)
      << bad.errors;
  EXPECT_EQ(ReadFile(reply_file), reply) << "left as it was";
}

}  // namespace
}  // namespace Vintrel::Release

namespace Vintrel::Release {
namespace {

// Patches from earlier installers to a tree's current one: made, listed
// beside the signed release without touching its signature, refused when
// they save too little, and checked by verify (applied to a base given).
TEST_F(UpdaterReleaseTest, DeltasAreMadeListedRefusedAndVerified) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  const std::string key_line = Release({"pubkey", Path("key.pem")}).output;
  const std::string trusted = key_line.substr(0, key_line.size() - 1);
  const std::string noise = Engine::Testing::SampleBytes(200000);
  const std::string old_installer = "1.0\n" + noise;
  const std::string older_installer = "0.9\n" + noise.substr(0, 150000);
  std::string new_installer = "2.0\n" + noise;
  new_installer.replace(1000, 10, "changed!!!");
  WriteFile(Path("setup-1.0.exe"), old_installer);
  WriteFile(Path("setup-0.9.exe"), older_installer);
  WriteFile(Path("setup-2.0.exe"), new_installer);
  // Bytes no match leads back to: a patch from it carries the whole file.
  std::string unrelated = noise;
  for (char& byte : unrelated) byte = static_cast<char>(byte ^ 0x5a);
  WriteFile(Path("unrelated.exe"), unrelated);
  std::vector<std::string> publish = Signing("static", Path("key.pem"));
  publish.insert(publish.end(),
                 {"--base-url", "https://updates.example.com/demo", "--out", Path("tree"), Path("setup-2.0.exe")});
  ASSERT_EQ(Release(publish).exit_code, 0);
  const std::string reply_path = Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest");
  const auto signed_element = FirstRelease(ReadFile(reply_path));

  const ToolRun made = Release({"delta", Path("tree"), "--from", Path("setup-1.0.exe"), "--from", Path("setup-0.9.exe")});
  ASSERT_EQ(made.exit_code, 0) << made.errors;
  EXPECT_EQ(made.output.rfind("Made " + Path("tree/files/setup-1.0.exe-to-setup-2.0.exe.zst") + " from " +
                                  Path("setup-1.0.exe") + ": ",
                              0),
            0u)
      << made.output;
  const auto element = FirstRelease(ReadFile(reply_path));
  EXPECT_EQ(element.get<std::string>("signature"), signed_element.get<std::string>("signature"));
  EXPECT_EQ(element.get<std::string>("sha256"), signed_element.get<std::string>("sha256"));
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& [unused, delta] : element.get_child("deltas")) {
    const std::string patch = ReadFile(Path("tree/files/" + delta.get<std::string>("permalink").substr(39)));
    EXPECT_EQ(delta.get<std::string>("sha256"), Sha256Hex(patch));
    EXPECT_EQ(delta.get<std::int64_t>("size"), static_cast<std::int64_t>(patch.size()));
    listed.emplace_back(delta.get<std::string>("from_sha256"), delta.get<std::string>("permalink"));
  }
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                        {Sha256Hex(old_installer), "https://updates.example.com/demo/files/setup-1.0.exe-to-setup-2.0.exe.zst"},
                        {Sha256Hex(older_installer), "https://updates.example.com/demo/files/setup-0.9.exe-to-setup-2.0.exe.zst"}}));
  EXPECT_LT(fs::file_size(Path("tree/files/setup-1.0.exe-to-setup-2.0.exe.zst")), new_installer.size() / 10);
  // Made again, the entry is replaced, not added; a published patch never
  // changes under its name (caches keep it for good).
  ASSERT_EQ(Release({"delta", Path("tree"), "--from", Path("setup-1.0.exe")}).exit_code, 0);
  EXPECT_EQ(FirstRelease(ReadFile(reply_path)).get_child("deltas").size(), 2u);
  const ToolRun other_level = Release({"delta", Path("tree"), "--from", Path("setup-1.0.exe"), "--level", "3"});
  EXPECT_EQ(other_level.exit_code, 1);
  EXPECT_NE(other_level.errors.find("already published with other content"), std::string::npos) << other_level.errors;

  // A patch that saves too little is refused, and nothing is listed.
  const std::string before = ReadFile(reply_path);
  const ToolRun refused = Release({"delta", Path("tree"), "--from", Path("unrelated.exe")});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.errors.find("not smaller than 90%, so no delta is made"), std::string::npos) << refused.errors;
  EXPECT_EQ(ReadFile(reply_path), before);
  EXPECT_EQ(Release({"delta", Path("tree"), "--from", Path("setup-1.0.exe"), "--sku", "NONE"}).exit_code, 1);
  EXPECT_EQ(Release({"delta", Path("tree"), "--from", Path("setup-1.0.exe"), "--level", "30"}).exit_code, 1);
  EXPECT_EQ(Release({"delta", Path("tree")}).exit_code, 2);

  // verify applies the deltas of the bases it is given.
  const ToolRun good = Release({"verify", Path("tree"), "--trusted-key", trusted, "--base", Path("setup-1.0.exe"),
                                "--base", Path("setup-0.9.exe")});
  EXPECT_EQ(good.exit_code, 0) << good.errors;
  const ToolRun no_delta =
      Release({"verify", Path("tree"), "--trusted-key", trusted, "--base", Path("unrelated.exe")});
  EXPECT_EQ(no_delta.exit_code, 1);
  EXPECT_NE(no_delta.errors.find("no delta is made from " + Path("unrelated.exe")), std::string::npos)
      << no_delta.errors;
  // A patch that rebuilds something else (here: from another base), and one
  // that is not the file listed.
  const std::string patch = Path("tree/files/setup-1.0.exe-to-setup-2.0.exe.zst");
  const std::string older_patch = Path("tree/files/setup-0.9.exe-to-setup-2.0.exe.zst");
  const std::string kept = ReadFile(patch);
  WriteFile(patch, ReadFile(older_patch));
  const ToolRun swapped = Release({"verify", Path("tree"), "--trusted-key", trusted});
  EXPECT_EQ(swapped.exit_code, 1);
  EXPECT_NE(swapped.errors.find("delta " + patch + " is not the file listed"), std::string::npos) << swapped.errors;
  WriteFile(patch, kept);
  fs::remove(older_patch);
  const ToolRun missing = Release({"verify", Path("tree"), "--trusted-key", trusted, "--base", Path("setup-1.0.exe")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.errors.find("setup-0.9.exe-to-setup-2.0.exe.zst not found"), std::string::npos)
      << missing.errors;
}

}  // namespace
}  // namespace Vintrel::Release

namespace Vintrel::Release {
namespace {

// A vendor who collects reports elsewhere halts a rollout by hand, without
// the key: the flag is set and cleared, and nothing signed changes.
TEST_F(UpdaterReleaseTest, ARolloutIsHaltedAndResumedWithoutTheKey) {
  ASSERT_EQ(Release({"keygen", Path("key.pem")}).exit_code, 0);
  const std::string key_line = Release({"pubkey", Path("key.pem")}).output;
  std::vector<std::string> publish = Signing("static", Path("key.pem"));
  publish.insert(publish.end(), {"--rollout", "10", "--base-url", "https://updates.example.com", "--out",
                                 Path("tree"), Path("My Setup.exe")});
  ASSERT_EQ(Release(publish).exit_code, 0);
  const std::string reply_path = Path("tree/api/resources/soft/VINTREL-DEMO/linux/latest");
  const std::string published = ReadFile(reply_path);

  const ToolRun halted = Release({"halt", Path("tree"), "--sku", "VINTREL-DEMO"});
  ASSERT_EQ(halted.exit_code, 0) << halted.errors;
  EXPECT_EQ(halted.output, "Halted VINTREL-DEMO in 1 reply\n");
  const std::string halted_reply = ReadFile(reply_path);
  EXPECT_NE(halted_reply.find(R"("rollout_halted":true)"), std::string::npos) << halted_reply;
  const auto element = FirstRelease(halted_reply);
  EXPECT_EQ(element.get<std::string>("signature"), FirstRelease(published).get<std::string>("signature"));
  EXPECT_EQ(element.get<std::string>("rollout"), "10");
  const ToolRun verified =
      Release({"verify", Path("tree"), "--trusted-key", key_line.substr(0, key_line.size() - 1)});
  EXPECT_EQ(verified.exit_code, 0) << verified.errors;

  ASSERT_EQ(Release({"resume", Path("tree"), "--sku", "VINTREL-DEMO"}).exit_code, 0);
  EXPECT_EQ(ReadFile(reply_path).find("rollout_halted"), std::string::npos);
  const ToolRun unknown = Release({"halt", Path("tree"), "--sku", "OTHER"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.errors.find("no release of OTHER"), std::string::npos) << unknown.errors;
  EXPECT_EQ(Release({"halt", Path("tree")}).exit_code, 2);
}

}  // namespace
}  // namespace Vintrel::Release
