/*
 * Drives an UpdateEngine from registration through download, install, cancel and shutdown, against
 * a local HTTP server and a temporary folder that stands in for the user's home and downloads. A
 * fixture publishes a release for one product, and each test registers that product with an
 * installed version and checks the resulting status, the files on disk, the requests received, the
 * log text or the events sent. Downloads and installs run in the background, so tests have to keep
 * calling PollStatuses and ProcessInstallResults before the engine acts on their outcome. Statuses
 * are compared with the release served, normally 2.0, so registering 0.0 makes an update needed
 * and 2.0 or higher makes it up to date. Log assertions match exact text, spacing included, so
 * rewording a message in the engine breaks them.
 */
#include "core/UpdateEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>

#include "description/Rollout.h"
#include "log/Log.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"
#include "support/ReleaseReply.h"
#include "support/ScopedEnv.h"
#include "support/ScopedThreshold.h"
#include "support/Scripts.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::LogCapture;
using Testing::ReadFile;
using Testing::Reply;
using Testing::ScopedEnv;
using Testing::TempDir;
using Testing::TestServer;
using Testing::WaitFor;
using Testing::WriteFile;

// The key is built from an id alone, yet requests and log lines for it show the type "soft", as in
// /api/resources/soft/SKU-1; a key with the same id and another type is a different product.
const ProductKey kProduct("SKU-1");

// Records every event, in order, as text.
class Recorder : public IEventListener<ProductListChangedEvent>,
                 public IEventListener<ProductChangedEvent>,
                 public IEventListener<DownloadProgressEvent>,
                 public IEventListener<InstallFinishedEvent> {
 public:
  // The engine has a separate EventSource base for each event type, so each AddListener call must
  // name its base; an unqualified call would be ambiguous.
  void Attach(UpdateEngine& manager) {
    manager.EventSource<ProductListChangedEvent>::AddListener(this);
    manager.EventSource<ProductChangedEvent>::AddListener(this);
    manager.EventSource<DownloadProgressEvent>::AddListener(this);
    manager.EventSource<InstallFinishedEvent>::AddListener(this);
  }
  void OnEvent(const ProductListChangedEvent&) override { events.push_back("list"); }
  void OnEvent(const ProductChangedEvent& e) override { events.push_back("product " + e.key.id); }
  // Progress events before the last are dropped, because their number depends on timing and would
  // make the recorded sequence unpredictable.
  void OnEvent(const DownloadProgressEvent& e) override {
    if (e.finished) events.push_back("downloaded " + e.key.id);
  }
  void OnEvent(const InstallFinishedEvent& e) override {
    events.push_back("installed " + e.key.id + (e.success ? " ok" : " not ok"));
  }
  // Matches the whole text of an event and ignores its position and how often it came, so it suits
  // tests where other events may arrive in between.
  bool Saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  std::vector<std::string> events;
};

// Removes a completed installer as soon as the change is announced, as the
// update window does, before the install result is collected.
class RemovesCompletedInstaller : public IEventListener<ProductChangedEvent> {
 public:
  // Subscribes on construction and keeps a reference, so the engine must outlive this object.
  explicit RemovesCompletedInstaller(UpdateEngine& manager) : manager_(manager) {
    manager_.EventSource<ProductChangedEvent>::AddListener(this);
  }
  // Unsubscribes so that the engine, which lives longer, is not left holding a pointer to a
  // destroyed listener.
  ~RemovesCompletedInstaller() override { manager_.EventSource<ProductChangedEvent>::RemoveListener(this); }
  void OnEvent(const ProductChangedEvent& e) override {
    // A product change is announced for other reasons too, such as registration, so the status is
    // checked first. The cancel then runs inside the engine's own notification, which means the
    // engine must tolerate the installer and its status changing under it there.
    if (manager_.GetProductInfo(e.key).installer.status == ProductStatus::InstallComplete) manager_.CancelDownload(e.key);
  }

 private:
  UpdateEngine& manager_;
};

// Gives each test its own folder, environment and server. Members are initialised in declaration
// order and depend on it: dir_ comes first because the paths and both environment overrides are
// built from it, and the overrides are in place before a test body creates an engine.
class UpdateEngineTest : public testing::Test {
 protected:
  // Creates Downloads but not the Updater folder inside it, which the engine has to make for
  // itself. A test that wants another installer calls Serve again, which replaces the routes set
  // here.
  void SetUp() override {
    fs::create_directories(downloads_);
    Serve("/files/setup.exe", installer_);
  }

  // The resources reply for kProduct, offering `body` at `path`.
  void Serve(const std::string& path, const std::string& body, const std::string& version = "2.0") {
    // Remembers the bytes for later comparison with the downloaded file. Callers may pass
    // installer_ itself, in which case `body` refers to the same string and the assignment changes
    // nothing.
    installer_ = body;
    // The release is described from the same bytes that are served below, so a complete download
    // passes verification unless a test alters one side.
    Testing::Release release = Testing::HonestRelease("SKU-1", server_.Url(path), body);
    release.version = version;
    server_.Route("/api/resources/soft/SKU-1/linux/latest", Reply(200, Testing::ReleaseReply(release)));
    server_.Route(path, Reply(200, body));
  }

  // The default of 0.0 is older than the 2.0 that Serve publishes, which leaves the product
  // needing an update.
  void Register(UpdateEngine& manager, const std::string& version = "0.0") {
    manager.RegisterProduct(LocalProductInfo(kProduct, "Product", version));
  }

  // GetProductInfo throws std::out_of_range for an unknown key, so the product must be registered
  // before this is called.
  ProductStatus Status(UpdateEngine& manager) { return manager.GetProductInfo(kProduct).installer.status; }

  // Polls like the window's timer until the status is `wanted`.
  bool PollUntil(UpdateEngine& manager, ProductStatus wanted) {
    // Each round first lets the engine notice finished background work and then collects install
    // results, and reads the status after both. A status that is passed through within one round
    // is not seen here, so wait for a state that lasts.
    return WaitFor([&] {
      manager.PollStatuses();
      manager.ProcessInstallResults();
      return Status(manager) == wanted;
    });
  }

  TempDir dir_;
  const std::string downloads_ = dir_ / "Downloads";
  // The updater's own folder for the product.
  const std::string folder_ = downloads_ + "/Updater/SKU-1";
  // Leads the engine to the temporary Downloads folder; a test can put a further ScopedEnv on top
  // to send it elsewhere.
  ScopedEnv download_dir_{"XDG_DOWNLOAD_DIR", downloads_};
  // Keeps anything derived from the home directory inside the temporary folder as well.
  ScopedEnv home_{"HOME", dir_.Path().string()};
  TestServer server_;
  // Large enough to be caught halfway: with a trickled reply, a progress of 0.1 is about 20,000 of
  // the 200,000 bytes.
  std::string installer_ = std::string(200000, 'i');
};

TEST_F(UpdateEngineTest, RegistrationAsksTheServerOnceAndComputesTheStatus) {
  UpdateEngine manager("", server_.Url(""));
  Recorder recorder;
  recorder.Attach(manager);
  // Installed 0.0 against a served 2.0 gives UpdateNeeded. The request is made within the call, so
  // its result can be checked at once without polling.
  Register(manager);
  EXPECT_EQ(Status(manager), ProductStatus::UpdateNeeded);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/api/resources/soft/SKU-1/linux/latest");
  // The product's own change is announced before the change of the list, and each exactly once.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"product SKU-1", "list"}));
  EXPECT_EQ(manager.GetProductInfo(kProduct).installer.file.string(), folder_ + "/setup.exe");

  // Registering a known key again replaces its record and asks the server a second time, which is
  // why the request count below goes from 1 to 2.
  Register(manager, "2.0");
  EXPECT_EQ(Status(manager), ProductStatus::UpToDate);
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(recorder.events.back(), "list");
  // The two lookups differ on a miss: GetProductInfo throws, while FindProductInfo returns null.
  // The second key shares the id SKU-1 but has the type firmware, so it does not match.
  EXPECT_THROW(manager.GetProductInfo(ProductKey("nope")), std::out_of_range);
  EXPECT_EQ(manager.FindProductInfo(ProductKey("SKU-1", "firmware")), nullptr);
}

TEST_F(UpdateEngineTest, AnySkuReachesTheServerAsOnePathSegment) {
  // Each SKU is paired with the raw target expected on the wire. A percent sign is itself escaped,
  // so "A%2F.." is sent as "A%252F..": one decoding on the server gives back the SKU's own text
  // and not a slash that would split the path.
  const std::pair<std::string, std::string> cases[] = {
      {"../../admin/x", "/api/resources/soft/..%2F..%2Fadmin%2Fx/linux/latest"},
      {"A%2F..%2F..%2Fadmin", "/api/resources/soft/A%252F..%252F..%252Fadmin/linux/latest"},
      {"A?x=1", "/api/resources/soft/A%3Fx%3D1/linux/latest"},
      {"A#frag", "/api/resources/soft/A%23frag/linux/latest"},
      {"My SKU", "/api/resources/soft/My%20SKU/linux/latest"},
  };
  UpdateEngine manager("", server_.Url(""));
  for (const auto& [sku, target] : cases) {
    manager.RegisterProduct(LocalProductInfo(ProductKey(sku, "soft"), "Product", "0.0"));
    // Stops the test before back() is called on an empty list, which would be undefined behaviour.
    ASSERT_FALSE(server_.Requests().empty()) << sku;
    EXPECT_EQ(server_.Requests().back().target, target) << sku;
  }
}

TEST_F(UpdateEngineTest, WithoutResourcesTheStatusIsUnknown) {
  UpdateEngine manager("", server_.Url(""));
  LocalProductInfo product(kProduct, "Product", "0.0");
  // With this off, registration makes no request, so there is no latest version to compare with
  // 0.0 and the status stays Unknown.
  product.get_resources = false;
  manager.RegisterProduct(product);
  EXPECT_EQ(Status(manager), ProductStatus::Unknown);
  EXPECT_TRUE(server_.Requests().empty());
  // Rescanning an unregistered key reports false and does not throw, unlike GetProductInfo.
  EXPECT_FALSE(manager.RescanProduct(ProductKey("never-registered")));
}

// A rescan (after an install, before a manual one) works from the record the
// product was registered with: what only the caller knew stays, and the
// server is not asked again.
TEST_F(UpdateEngineTest, ARescanKeepsWhatTheProductWasRegisteredWith) {
  UpdateEngine manager("", server_.Url(""));
  LocalProductInfo product(kProduct, "Product", "1.0");
  product.install_dir = dir_ / "install here";
  product.uninstaller = dir_ / "uninstall";
  product.properties.put("channel", "beta");
  manager.RegisterProduct(product);
  ASSERT_TRUE(manager.RescanProduct(kProduct));
  // The reference is taken after the rescan, so it reads the record as the rescan left it.
  const ProductDescription& kept = manager.GetProductInfo(kProduct).description;
  EXPECT_EQ(kept.install_dir, product.install_dir);
  EXPECT_EQ(kept.uninstaller, product.uninstaller);
  EXPECT_EQ(kept.properties.get<std::string>("channel", ""), "beta");
  EXPECT_EQ(kept.version, "1.0");
  // This value came from the server at registration. It has to survive the rescan, since the
  // request count below is still 1.
  EXPECT_EQ(kept.latest_version, "2.0");
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(UpdateEngineTest, OneRequestPerTypeInTypeOrderStoppingAtAConnectionFailure) {
  {
    UpdateEngine manager("", server_.Url(""));
    // The products are given as B, A, F but grouped by type: firmware is asked first, then soft.
    // Within a type the given order is kept and the ids are joined with a semicolon, so B and A
    // travel in one request as "B%3BA".
    manager.ProcessProductInfo({LocalProductInfo(ProductKey("B", "soft"), "b", "0.0"),
                                LocalProductInfo(ProductKey("A", "soft"), "a", "0.0"),
                                LocalProductInfo(ProductKey("F", "firmware"), "f", "0.0")});
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/resources/firmware/F/linux/latest");
    EXPECT_EQ(requests[1].target, "/api/resources/soft/B%3BA/linux/latest");
  }
  // Nothing is expected to listen on this port, so the connection fails before any reply.
  const std::uint16_t port = Testing::FreePort();
  UpdateEngine manager("", "127.0.0.1:" + std::to_string(port));
  LogCapture log;
  manager.ProcessProductInfo({LocalProductInfo(ProductKey("A", "soft"), "a", "0.0"),
                              LocalProductInfo(ProductKey("F", "firmware"), "f", "0.0")});
  std::size_t attempts = 0;
  // rfind with position 0 finds a match only at the start of the message, so this counts the lines
  // that begin with the prefix. Two types were due, and a count of 1 shows that the second was not
  // tried after the first failed to connect.
  for (const auto& message : log.Messages()) attempts += message.rfind("Error connecting to ", 0) == 0;
  EXPECT_EQ(attempts, 1u) << log.Text();
  EXPECT_TRUE(log.Contains("| update_manager  | error  |  Could not connect to resources server.\n")) << log.Text();
}

TEST_F(UpdateEngineTest, RepliesNamingUnknownProductsOrBrokenJson) {
  // Well-formed JSON about a product that was not asked for. The entry is logged and ignored,
  // which leaves SKU-1 without a latest version and so Unknown.
  server_.Route("/api/resources/soft/SKU-1/linux/latest",
                Reply(200, R"({"resources": [{"product_sku": "OTHER", "product_id": "5"}]})"));
  UpdateEngine manager("", server_.Url(""));
  LogCapture log;
  Register(manager);
  EXPECT_TRUE(log.Contains("| update_manager  | error  | Server gave an unknown sku/product_id: sku = OTHER, "
                           "product_id = 5\n"))
      << log.Text();
  EXPECT_EQ(Status(manager), ProductStatus::Unknown);

  // The same engine registers the product again, asks again and now gets text that does not parse.
  // The failure has to end as a log line; an exception leaving RegisterProduct would fail the
  // test.
  server_.Route("/api/resources/soft/SKU-1/linux/latest", Reply(200, "{not json"));
  LogCapture broken;
  Register(manager);
  EXPECT_TRUE(
      broken.Contains(" Could not get product information for SKU-1: invalid response (no response or invalid json "
                      "format\n"))
      << broken.Text();
}

TEST_F(UpdateEngineTest, TheWholeUpdateOfAProduct) {
  // Lowers the threshold to info so that the state switch and the notices checked at the end are
  // captured.
  Testing::ScopedThreshold info(kCategoryUpdateManager, kLogInfo);
  // A real shell script serves as the installer. It writes its arguments, one per line, to its own
  // path plus ".args", so setup.exe leaves setup.exe.args behind as proof of how it was called.
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 0\n";
  Serve("/files/setup.exe", script);
  UpdateEngine manager("", server_.Url(""));
  Recorder recorder;
  recorder.Attach(manager);
  Register(manager);
  ASSERT_TRUE(manager.LaunchDownload(kProduct, Restart));
  // The status changes within LaunchDownload itself, before any poll, so a caller sees the
  // download as running immediately.
  EXPECT_EQ(Status(manager), ProductStatus::DownloadInProgress);
  ASSERT_TRUE(PollUntil(manager, ProductStatus::InstallerAvailable));
  EXPECT_TRUE(recorder.Saw("downloaded SKU-1"));
  const std::string file = folder_ + "/setup.exe";
  EXPECT_EQ(ReadFile(file), script);
  EXPECT_TRUE(fs::exists(file + ".confirm"));
  {
    LogCapture refused;
    // The refusal must also leave the verified file and its confirm file as they were, which the
    // two checks after the log text make sure of.
    EXPECT_FALSE(manager.LaunchDownload(kProduct, 0)) << "a confirmed installer is fetched again only on Restart";
    EXPECT_TRUE(refused.Contains(
        "| update_manager  | warning |  Attempt to launch download for Product (soft/SKU-1) but status is installer "
        "available\n"))
        << refused.Text();
    EXPECT_EQ(ReadFile(file), script);
    EXPECT_TRUE(fs::exists(file + ".confirm"));
  }

  // The `true` asks for a silent run, which puts /VERYSILENT ahead of the caller's own argument;
  // the script's record further down shows both in that order.
  EXPECT_TRUE(manager.LaunchInstaller(kProduct, true, "/NORESTART", ""));
  EXPECT_EQ(Status(manager), ProductStatus::InstallerStart);
  EXPECT_FALSE(manager.LaunchDownload(kProduct, 0)) << "an installer about to run is not fetched again";
  EXPECT_EQ(Status(manager), ProductStatus::InstallerStart);
  // Attached before the polls that can announce the completion. From here on the installer file
  // disappears as soon as InstallComplete is announced.
  RemovesCompletedInstaller remover(manager);
  LogCapture log;
  // A single poll moves the product from InstallerStart to InstallInProgress; the launch alone
  // does not.
  manager.PollStatuses();
  EXPECT_EQ(Status(manager), ProductStatus::InstallInProgress);
  // Waits for the event and not for a status, because the remover cancels the product on
  // completion and InstallComplete may no longer be visible after the poll.
  ASSERT_TRUE(WaitFor([&] {
    manager.PollStatuses();
    manager.ProcessInstallResults();
    return recorder.Saw("installed SKU-1 ok");
  })) << log.Text();
  EXPECT_EQ(ReadFile(file + ".args"), "/VERYSILENT\n/NORESTART\n");
  EXPECT_FALSE(fs::exists(file)) << "removed when the completion was announced";
  EXPECT_TRUE(log.Contains("State for product SKU-1 (soft) switch from installer start to install in progress")) << log.Text();
  // The run's own result, though the status was recomputed before it was collected.
  // The name and the file follow each other with no separator, as log readers expect.
  EXPECT_TRUE(log.Contains("Installation of Product" + file + " complete with status install complete")) << log.Text();
  EXPECT_TRUE(log.Contains("| update_manager  | notice | Install of product 'soft/SKU-1' succeeded")) << log.Text();
}

TEST_F(UpdateEngineTest, AnInstallerReplacedAfterItsConfirmFileIsNeverRun) {
  // Both scripts are given this one journal, so the mere existence of the file would show that one
  // of them ran.
  const std::string journal = dir_ / "runs";
  const std::string file = folder_ + "/setup.exe";
  TempDir scripts;
  Testing::WriteRecordingScript(scripts / "verified", 0, journal, "verified");
  Testing::WriteRecordingScript(scripts / "swapped", 0, journal, "swapped");
  const std::string verified = ReadFile(scripts / "verified");
  std::string swapped = ReadFile(scripts / "swapped");
  // Same size, other bytes: the confirm file's size still matches.
  swapped.resize(verified.size(), '#');
  ASSERT_EQ(swapped.size(), verified.size());
  Serve("/files/setup.exe", verified);

  UpdateEngine manager("", server_.Url(""));
  Register(manager);
  ASSERT_TRUE(manager.LaunchDownload(kProduct, Restart));
  ASSERT_TRUE(PollUntil(manager, ProductStatus::InstallerAvailable));
  ASSERT_TRUE(fs::exists(file + ".confirm"));

  // Written elsewhere and renamed over it, as a browser would.
  WriteFile(file + ".part", swapped);
  fs::rename(file + ".part", file);
  // Polling compares sizes and does not read the content again, so the swap goes unnoticed at this
  // stage. The content is checked when the installer is about to run.
  manager.PollStatuses();
  ASSERT_EQ(Status(manager), ProductStatus::InstallerAvailable) << "the size alone vouches for it";

  Testing::ScopedThreshold notice(kCategoryUpdateManager, kLogNotice);
  LogCapture log;
  ASSERT_TRUE(manager.LaunchInstaller(kProduct, true, "", ""));
  Recorder recorder;
  recorder.Attach(manager);
  // The launch was accepted, so the refusal appears later as an ordinary failed install, delivered
  // through the same event as a real one.
  ASSERT_TRUE(WaitFor([&] {
    manager.PollStatuses();
    manager.ProcessInstallResults();
    return recorder.Saw("installed SKU-1 not ok");
  })) << log.Text();
  // The streamed ReadFile is evaluated only if the expectation fails, so the absent journal is not
  // read when the test passes.
  EXPECT_FALSE(fs::exists(journal)) << ReadFile(journal);
  EXPECT_TRUE(log.Contains("| install         | warning | Installer " + file +
                           " does not match its confirm file; it is not run\n"))
      << log.Text();
  EXPECT_TRUE(log.Contains("| update_manager  | notice | Install of product 'soft/SKU-1' failed or was cancelled\n"))
      << log.Text();
  // The refused installer also loses its confirm file. If that stayed, the matching size would
  // make the same file count as available again.
  EXPECT_FALSE(fs::exists(file + ".confirm"));
  EXPECT_NE(Status(manager), ProductStatus::InstallerAvailable);
}

TEST_F(UpdateEngineTest, APausedDownloadResumesWithARange) {
  // A slow reply keeps the transfer open long enough for the stop to land in the middle of it.
  server_.Route("/files/setup.exe", Reply::Trickle(installer_));
  UpdateEngine manager("", server_.Url(""));
  Register(manager);
  ASSERT_TRUE(manager.LaunchDownload(kProduct, 0));
  ASSERT_TRUE(WaitFor([&] { return manager.GetProductInfo(kProduct).downloader->GetProgress() > 0.1; }));
  EXPECT_FALSE(manager.LaunchDownload(kProduct, 0)) << "already in progress";
  ASSERT_TRUE(manager.StopDownload(kProduct));
  ASSERT_TRUE(PollUntil(manager, ProductStatus::DownloadPaused));
  // Read after the engine reports DownloadPaused, when the file has stopped growing, so it is the
  // exact offset at which the next request must start.
  const auto partial = fs::file_size(folder_ + "/setup.exe");

  server_.Route("/files/setup.exe", Reply(200, installer_));
  ASSERT_TRUE(manager.LaunchDownload(kProduct, 0));
  ASSERT_TRUE(PollUntil(manager, ProductStatus::InstallerAvailable));
  // The range is open-ended: with 20,480 bytes on disk the header is "bytes=20480-". at() throws
  // if no Range was sent, so a download that silently starts over fails here.
  EXPECT_EQ(server_.Requests().back().headers.at("Range"), "bytes=" + std::to_string(partial) + "-");
  EXPECT_EQ(ReadFile(folder_ + "/setup.exe"), installer_);
}

// A later run (a new manager) resumes only a part of the very release whose
// download left it: the release record beside it must name the same
// permalink, size and checksum, and the file must be short of the size.
TEST_F(UpdateEngineTest, OnlyAPartOfTheSameReleaseIsResumedByALaterRun) {
  const std::string file = folder_ + "/setup.exe";
  {
    // A first engine makes a complete download so that a genuine release record exists. It is
    // destroyed at the end of the block, before the later runs begin.
    UpdateEngine first("", server_.Url(""));
    Register(first);
    ASSERT_TRUE(first.LaunchDownload(kProduct, Restart));
    ASSERT_TRUE(PollUntil(first, ProductStatus::InstallerAvailable));
  }
  // Kept in memory because each case downloads again or damages the file; the loop writes it back
  // every time.
  const std::string record = ReadFile(file + ".release");
  // `kept` is the content left on disk, with an empty string meaning no file at all. `change` runs
  // after the state has been reset, and `resumes` tells whether the download may continue at byte
  // 5000 or must start at 0. The whole file is not resumed either, since 200,000 bytes are not
  // short of the size.
  const struct {
    std::string name;
    std::string kept;
    std::function<void()> change;
    bool resumes;
  } cases[] = {
      {"the same release", installer_.substr(0, 5000), nullptr, true},
      {"the whole file, unconfirmed", installer_, nullptr, false},
      {"no part", "", nullptr, false},
      {"another size", installer_.substr(0, 5000), [&] { Serve("/files/setup.exe", installer_ + "x"); }, false},
      {"another checksum", installer_.substr(0, 5000),
       [&] { Serve("/files/setup.exe", std::string(installer_.size(), 'j')); }, false},
      {"another permalink", installer_.substr(0, 5000), [&] { Serve("/files/setup.exe?v=2", installer_); }, false},
      {"no record", installer_.substr(0, 5000), [&] { fs::remove(file + ".release"); }, false},
      {"a damaged record", installer_.substr(0, 5000), [&] { WriteFile(file + ".release", "{\"size\": "); }, false},
  };
  // A copy is needed because Serve overwrites installer_, and some cases call it with other
  // content.
  const std::string original = installer_;
  for (const auto& c : cases) {
    Serve("/files/setup.exe", original);
    // A confirm file from the previous case would mark the installer as already available, and no
    // download would be due.
    fs::remove(file + ".confirm");
    WriteFile(file + ".release", record);
    if (c.kept.empty()) {
      fs::remove(file);
    } else {
      WriteFile(file, c.kept);
    }
    // Cases without a change hold an empty std::function, which must not be called.
    if (c.change) c.change();
    // A new engine has nothing in memory about the earlier download, so what it decides rests on
    // the files and the server's reply.
    UpdateEngine later("", server_.Url(""));
    Register(later);
    // Asks for the starting offset before anything is launched. The same figure must then show up
    // in partial_bytes and in whether a Range header is sent.
    EXPECT_EQ(later.DownloadStart(kProduct), c.resumes ? 5000 : 0) << c.name;
    // The download launched goes by it, and ends verified either way.
    ASSERT_TRUE(later.LaunchDownload(kProduct, 0)) << c.name;
    EXPECT_EQ(later.GetProductInfo(kProduct).installer.partial_bytes, c.resumes ? 5000 : 0) << c.name;
    EXPECT_TRUE(PollUntil(later, ProductStatus::InstallerAvailable)) << c.name;
    EXPECT_EQ(server_.Requests().back().headers.count("Range"), c.resumes ? 1u : 0u) << c.name;
  }
}

TEST_F(UpdateEngineTest, RestartAndCancelRemoveTheFiles) {
  server_.Route("/files/setup.exe", Reply::Trickle(installer_));
  UpdateEngine manager("", server_.Url(""));
  Register(manager);
  const std::string file = folder_ + "/setup.exe";
  ASSERT_TRUE(manager.LaunchDownload(kProduct, 0));
  ASSERT_TRUE(WaitFor([&] { return manager.GetProductInfo(kProduct).downloader->GetProgress() > 0.1; }));
  // Plants a confirm file beside a half-finished download, so the restart begins with both files
  // present.
  WriteFile(file + ".confirm", "{}");

  server_.Route("/files/setup.exe", Reply(200, installer_));
  // Restart is accepted while a download is still running, whereas the same call with 0 is refused
  // in that state. The route is switched to a fast reply beforehand so that the new download can
  // finish.
  ASSERT_TRUE(manager.LaunchDownload(kProduct, Restart));
  EXPECT_EQ(server_.Requests().back().headers.count("Range"), 0u) << "restarted from 0";
  ASSERT_TRUE(PollUntil(manager, ProductStatus::InstallerAvailable));
  EXPECT_EQ(ReadFile(file), installer_);

  // Cancelling works on a finished download too. It clears the installer, its confirm file and its
  // release record, and since 2.0 is still newer than 0.0 the product is back at UpdateNeeded.
  ASSERT_TRUE(manager.CancelDownload(kProduct));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file + ".confirm"));
  EXPECT_FALSE(fs::exists(file + ".release"));
  EXPECT_EQ(Status(manager), ProductStatus::UpdateNeeded);
}

TEST_F(UpdateEngineTest, RefusedRequests) {
  UpdateEngine manager("", server_.Url(""));
  // Installed 5.0 is newer than the served 2.0, so the product is up to date and there is neither
  // a download nor an installer to launch.
  Register(manager, "5.0");
  const struct {
    const char* name;
    std::function<bool()> call;
    std::string line;
  } cases[] = {
      {"download while up to date", [&] { return manager.LaunchDownload(kProduct, 0); },
       "| update_manager  | warning |  Attempt to launch download for Product (soft/SKU-1) but status is up-to-date\n"},
      {"installer not available", [&] { return manager.LaunchInstaller(kProduct, true, "", ""); },
       "| update_manager  | warning | Attempt to launch installer for Product (SKU-1) but installer is not available.\n"},
      {"cancel unknown", [&] { return manager.CancelDownload(ProductKey("ghost")); },
       "| update_manager  | error  | Could not find product info for ghost while stopping download\n"},
      {"download unknown", [&] { return manager.LaunchDownload(ProductKey("ghost"), 0); },
       "| update_manager  | error  | Could not find product info for ghost while launching download\n"},
  };
  // Each case has its own capture, and the count of 1 requires that a refusal is logged once and
  // with nothing else around it.
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_TRUE(log.Contains(c.line)) << c.name << "\n" << log.Text();
    EXPECT_EQ(log.Messages().size(), 1u) << c.name << "\n" << log.Text();
  }
}

// An install id whose bucket for release 2.0 of SKU-1 is, or is not, below
// `share`.
std::string IdWhere(bool below, int share) {
  // Tries 0, 1, 2 and so on, each as 32 hex digits, which with the closing NUL fill the 33 bytes.
  // The loop has no upper limit, so `share` must leave ids on the wanted side: a share of 0 with
  // `below` true would never return. Shares are in hundredths of a percent, so 1250 means 12.5%.
  for (int i = 0;; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i);
    if (RolloutOffers(share, RolloutBucket(id, "SKU-1", "2.0")) == below) return id;
  }
}

TEST_F(UpdateEngineTest, AStagedRolloutOffersTheReleaseToItsShareOfInstallations) {
  TempDir state;
  // Gives the test an empty state folder, so no install id exists until the engine makes one.
  ScopedEnv state_home("XDG_STATE_HOME", state.Path().string());
  Testing::ScopedThreshold notices(kCategoryUpdateManager, kLogNotice);
  const fs::path id_file = state.Path() / "updater" / "install-id";
  // The rollout travels as text in the reply, which lets the last cases send values that are not
  // numbers.
  const auto offer = [&](const std::string& rollout) {
    Testing::Release release = Testing::HonestRelease("SKU-1", server_.Url("/files/setup.exe"), installer_);
    release.rollout = rollout;
    server_.Route("/api/resources/soft/SKU-1/linux/latest", Reply(200, Testing::ReleaseReply(release)));
  };
  // Each call is a run of its own, with a new engine that has to read the id from disk. The pair
  // holds copies, so it stays valid after the engine is gone.
  const auto status_for = [&](const std::string& installed = "0.0") {
    UpdateEngine manager("", server_.Url(""));
    Register(manager, installed);
    return std::pair{Status(manager), manager.GetProductInfo(kProduct).rollout_pending};
  };

  // None and all need no id; nor does a release that is not newer.
  offer("0");
  LogCapture stopped;
  // A release held back from this installation is reported as UpToDate, and rollout_pending is
  // what tells it apart from having the latest version.
  EXPECT_EQ(status_for(), std::pair(ProductStatus::UpToDate, true));
  EXPECT_TRUE(stopped.Contains(
      "| notice | Latest version of SKU-1: 2.0 is rolling out to 0% of installations; not yet to this one\n"))
      << stopped.Text();
  offer("100");
  EXPECT_EQ(status_for(), std::pair(ProductStatus::UpdateNeeded, false));
  offer("50");
  // The installed version equals the offered 2.0, so the share does not matter: nothing is pending
  // and no id is made.
  EXPECT_EQ(status_for("2.0"), std::pair(ProductStatus::UpToDate, false));
  EXPECT_FALSE(fs::exists(id_file));

  // The first rollout that needs one makes the id, owner-only, and never
  // logs or sends it; every later run reads the same.
  LogCapture log;
  const auto first = status_for();
  ASSERT_TRUE(fs::exists(id_file));
  EXPECT_EQ(fs::status(id_file).permissions(), fs::owner_read | fs::owner_write);
  std::string id = ReadFile(id_file.string());
  // 32 hex digits and a newline; the newline is taken off below so that the bare id can be
  // searched for and hashed into its bucket.
  ASSERT_EQ(id.size(), 33u);
  id.pop_back();
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The test works out the expected answer from the new id itself, because that id differs from
  // run to run. 5000 is the 50% offered above.
  const bool offered = RolloutOffers(5000, RolloutBucket(id, "SKU-1", "2.0"));
  EXPECT_EQ(first, std::pair(offered ? ProductStatus::UpdateNeeded : ProductStatus::UpToDate, !offered));
  for (int run = 0; run < 3; ++run) EXPECT_EQ(status_for(), first);
  EXPECT_EQ(ReadFile(id_file.string()), id + "\n");
  EXPECT_EQ(log.Text().find(id), std::string::npos);
  // Looks through the targets and header values of all requests so far, including those made
  // before the id existed.
  for (const auto& request : server_.Requests()) {
    EXPECT_EQ(request.target.find(id), std::string::npos);
    for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find(id), std::string::npos) << name;
  }

  // Either side of the share, decided by the id alone.
  for (const bool below : {true, false}) {
    WriteFile(id_file.string(), IdWhere(below, 1250) + "\n");
    offer("12.5");
    EXPECT_EQ(status_for(), std::pair(below ? ProductStatus::UpdateNeeded : ProductStatus::UpToDate, !below));
  }

  // A value that is no percentage refuses the release.
  for (const std::string bad : {"-1", "100.5", "ten", "50%"}) {
    offer(bad);
    LogCapture refused;
    EXPECT_EQ(status_for().first, ProductStatus::Unknown) << bad;
    EXPECT_TRUE(refused.Contains("is refused: its rollout \"" + bad +
                                 "\" is not a percentage from 0 to 100 with at most two decimals"))
        << refused.Text();
  }
}

TEST_F(UpdateEngineTest, DownloadFileNamesComeFromTheUrlPath) {
  UpdateEngine manager("", server_.Url(""));
  // Query and fragment are cut off before the last slash is looked for; otherwise
  // "?token=a/b#part" would yield "b#part". An empty result means there is no usable name, as for
  // a bare host, a trailing slash, "..", a backslash or a control character. The last URL states
  // its length of 10, nine characters and a NUL, because a plain literal would end before the NUL.
  const std::pair<std::string, std::string> paths[] = {
      {"setup.exe", folder_ + "/setup.exe"},
      {"http://h/a/b/setup.exe", folder_ + "/setup.exe"},
      {"http://h/get/setup.exe?token=a/b#part", folder_ + "/setup.exe"},
      {"http://h/dir/", ""},
      {"http://h", ""},
      {"https://h:8080?file=setup.exe", ""},
      {"http://h/..", ""},
      {"http://h/a\\..\\evil.exe", ""},
      {"http://h/set\nup.exe", ""},
      {std::string("http://h/\0", 10), ""},
  };
  // The product is not registered at this point; the path follows from the key and the URL alone.
  for (const auto& [url, path] : paths) EXPECT_EQ(manager.DownloadPathFor(kProduct, url).string(), path) << url;
  // Each product has a folder of its own, its id one escaped path segment.
  EXPECT_EQ(manager.DownloadPathFor(ProductKey("../x"), "http://h/setup.exe").string(),
            downloads_ + "/Updater/..%2Fx/setup.exe");

  // The permalink ends in a slash. Registration still goes through, and the missing file name is
  // refused when the download is launched.
  Serve("/files/", "x");
  Register(manager);
  LogCapture log;
  EXPECT_FALSE(manager.LaunchDownload(kProduct, 0));
  EXPECT_TRUE(log.Contains("Refusing to download " + server_.Url("/files/") + ": it names no usable file")) << log.Text();
}

// Local states an update meets: it touches nothing outside the updater's own
// folder and follows no symbolic link.
TEST_F(UpdateEngineTest, NothingOutsideTheUpdatersFolderIsTouched) {
  const std::string outside = dir_ / "outside.txt";
  // Registers and downloads with a new engine each time and returns whether the launch was
  // accepted. The wait is an EXPECT because ASSERT macros return without a value and cannot be
  // used in a lambda that returns a bool.
  const auto launch = [&](const std::string& permalink) {
    UpdateEngine manager("", server_.Url(""));
    Testing::Release release = Testing::HonestRelease("SKU-1", permalink, installer_);
    server_.Route("/api/resources/soft/SKU-1/linux/latest", Reply(200, Testing::ReleaseReply(release)));
    Register(manager);
    const bool launched = manager.LaunchDownload(kProduct, 0);
    if (launched) {
      EXPECT_TRUE(PollUntil(manager, ProductStatus::InstallerAvailable));
    }
    return launched;
  };

  // A user's own file named like the installer: the updater's folder is
  // made beside it, owner-only.
  WriteFile(downloads_ + "/setup.exe", "the user's own");
  ASSERT_TRUE(launch(server_.Url("/files/setup.exe")));
  EXPECT_EQ(ReadFile(downloads_ + "/setup.exe"), "the user's own");
  EXPECT_EQ(ReadFile(folder_ + "/setup.exe"), installer_);
  // owner_all is mode 0700; both the product's folder and the Updater folder above it must have
  // it.
  EXPECT_EQ(fs::status(folder_).permissions(), fs::owner_all);
  EXPECT_EQ(fs::status(downloads_ + "/Updater").permissions(), fs::owner_all);

  // Links in the updater's folder that lead outside it.
  WriteFile(outside, "outside");
  // The files of the previous run have to go first, as a symbolic link cannot be created where a
  // name already exists.
  fs::remove(folder_ + "/setup.exe");
  fs::remove(folder_ + "/setup.exe.confirm");
  fs::create_symlink(outside, folder_ + "/setup.exe");
  fs::create_symlink(outside, folder_ + "/setup.exe.confirm");
  ASSERT_TRUE(launch(server_.Url("/files/setup.exe")));
  // Unchanged content shows that the download replaced the link and did not write through it; the
  // checks below find regular files in its place.
  EXPECT_EQ(ReadFile(outside), "outside");
  EXPECT_FALSE(fs::is_symlink(folder_ + "/setup.exe"));
  EXPECT_FALSE(fs::is_symlink(folder_ + "/setup.exe.confirm"));
  EXPECT_EQ(ReadFile(folder_ + "/setup.exe"), installer_);

  // The updater's folder itself a link.
  fs::remove_all(downloads_ + "/Updater");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", downloads_ + "/Updater");
  EXPECT_FALSE(launch(server_.Url("/files/setup.exe")));
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  // Removes the link and not its target. If it stayed, the next launches would be refused because
  // of the link and not because of their names.
  fs::remove(downloads_ + "/Updater");

  // Names with a control character, NUL included, are refused.
  for (const std::string name : {"\\u0000", "set\\nup.exe"}) {
    LogCapture log;
    EXPECT_FALSE(launch(server_.Url("/files/") + name)) << name;
    EXPECT_TRUE(log.Contains(": it names no usable file")) << log.Text();
  }
  EXPECT_EQ(ReadFile(downloads_ + "/setup.exe"), "the user's own");
}

TEST_F(UpdateEngineTest, AQueryStringStillDownloads) {
  Serve("/get/setup.exe", installer_);
  UpdateEngine manager("", server_.Url(""));
  // The file is routed without a query while the permalink carries one. The request must still
  // reach it, and the saved name must be setup.exe without the token.
  Testing::Release release = Testing::HonestRelease("SKU-1", server_.Url("/get/setup.exe?token=abc"), installer_);
  // Leaves the release without a stated size, so the download must complete and verify without
  // one. The route set next replaces the reply that Serve published.
  release.size.clear();
  server_.Route("/api/resources/soft/SKU-1/linux/latest", Reply(200, Testing::ReleaseReply(release)));
  Register(manager);
  ASSERT_TRUE(manager.LaunchDownload(kProduct, 0));
  ASSERT_TRUE(PollUntil(manager, ProductStatus::InstallerAvailable));
  EXPECT_EQ(ReadFile(folder_ + "/setup.exe"), installer_);
}

TEST_F(UpdateEngineTest, APausedRecordKeepsItsFileWhenTheDescriptionChanges) {
  UpdateEngine manager("", server_.Url(""));
  // Leaves 1,000 of the 200,000 bytes on disk before registration, which is enough for the product
  // to come up as DownloadPaused.
  WriteFile(folder_ + "/setup.exe", installer_.substr(0, 1000));
  Register(manager);
  EXPECT_EQ(Status(manager), ProductStatus::DownloadPaused);
  Serve("/files/other.exe", installer_);
  // A new registration asks the server again.
  Register(manager);
  // The installer keeps the file and URL of the paused download, while the description already
  // carries the new permalink. The two may therefore disagree until that download is finished or
  // dropped.
  const Installer& installer = manager.GetProductInfo(kProduct).installer;
  EXPECT_EQ(installer.file.string(), folder_ + "/setup.exe");
  EXPECT_EQ(installer.url, server_.Url("/files/setup.exe"));
  EXPECT_EQ(manager.GetProductInfo(kProduct).description.permalink, server_.Url("/files/other.exe"));
}

TEST_F(UpdateEngineTest, ADownloadFolderWithoutParentIsNotCreated) {
  // The parent folder "missing" does not exist either. The launch is still accepted, and the
  // failure surfaces as DownloadError on a later poll.
  ScopedEnv elsewhere("XDG_DOWNLOAD_DIR", dir_ / "missing/Downloads");
  UpdateEngine manager("", server_.Url(""));
  Register(manager);
  EXPECT_TRUE(manager.LaunchDownload(kProduct, 0));
  EXPECT_TRUE(PollUntil(manager, ProductStatus::DownloadError));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // Here the folder is missing but its parent exists, so the engine creates it and the download
  // completes.
  ScopedEnv creatable("XDG_DOWNLOAD_DIR", dir_ / "fresh");
  UpdateEngine second("", server_.Url(""));
  Register(second);
  EXPECT_TRUE(second.LaunchDownload(kProduct, 0));
  EXPECT_TRUE(fs::is_directory(dir_ / "fresh"));
  EXPECT_TRUE(PollUntil(second, ProductStatus::InstallerAvailable));
}

TEST_F(UpdateEngineTest, AConfirmFileThatCannotBeWrittenIsADownloadError) {
  UpdateEngine manager("", server_.Url(""));
  Register(manager);
  const std::string file = folder_ + "/setup.exe";
  // A directory with something in it occupies the confirm file's path, so a file can neither be
  // written there nor renamed over it.
  fs::create_directories(file + ".confirm/blocker");
  ASSERT_TRUE(manager.LaunchDownload(kProduct, 0));
  // Watches the downloader directly and does not poll, because polling is the step that writes the
  // confirm file. The single poll below can then be checked on its own.
  ASSERT_TRUE(WaitFor([&] { return manager.GetProductInfo(kProduct).downloader->GetState() == DownloadState::Verified; }));
  LogCapture log;
  manager.PollStatuses();
  EXPECT_EQ(Status(manager), ProductStatus::DownloadError);
  EXPECT_TRUE(log.Contains("| update_manager  | error  | Could not write the confirm file " + file + ".confirm: "))
      << log.Text();
}

// A reply may list any number of mirrors: the first kMaxMirrors are tried,
// in order, and the rest are left out with one warning, not one each.
TEST_F(UpdateEngineTest, OnlyTheFirstMirrorsOfALongListAreTried) {
  // A second server for the mirrors keeps their requests apart from the resources request and the
  // failed main download.
  TestServer mirrors;
  Testing::Release release = Testing::HonestRelease("SKU-1", server_.Url("/files/setup.exe"), installer_);
  // The paths are numbered, /0/setup.exe, /1/setup.exe and so on, so the requests show which
  // mirrors were tried and in which order. None of them is routed, so each attempt fails and the
  // next one follows.
  for (int i = 0; i < 200; ++i) release.mirrors.push_back(mirrors.Url("/" + std::to_string(i) + "/setup.exe"));
  server_.Route("/api/resources/soft/SKU-1/linux/latest", Reply(200, Testing::ReleaseReply(release)));
  // The main permalink answers with an error, which is what sends the download on to the mirrors.
  server_.Route("/files/setup.exe", Reply(500, "broken"));
  UpdateEngine manager("", server_.Url(""));
  LogCapture log;
  Register(manager);
  ASSERT_TRUE(manager.LaunchDownload(kProduct, 0));
  ASSERT_TRUE(PollUntil(manager, ProductStatus::DownloadError)) << log.Text();

  std::vector<std::string> tried;
  for (const auto& request : mirrors.Requests()) tried.push_back(request.target);
  std::vector<std::string> first;
  for (std::size_t i = 0; i < kMaxMirrors; ++i) first.push_back("/" + std::to_string(i) + "/setup.exe");
  // Comparing whole lists checks number and order together: with a limit of 8, exactly /0 to /7
  // and nothing after.
  EXPECT_EQ(tried, first);
  const auto messages = log.Messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find(" mirrors; only the first ") != std::string::npos; }),
            1)
      << log.Text();
  // The function name runs straight into the message with no separator; the text is matched as it
  // is logged.
  EXPECT_TRUE(log.Contains("| description     | warning | Vintrel::Engine::ProductDescription::"
                           "AddResourceServerInfoThe release of SKU-1 lists 200 mirrors; only the first 8 are read\n"))
      << log.Text();
}

TEST_F(UpdateEngineTest, ShutdownWithADownloadAndAnInstallRunning) {
  // The script sleeps for 0.3 seconds so that it can still be running when the engine is
  // destroyed.
  Serve("/files/setup.exe", "#!/bin/sh\nsleep 0.3\nexit 0\n");
  server_.Route("/files/big.bin", Reply::Trickle(std::string(400000, 'x')));
  const ProductKey other("SKU-2");
  Testing::Release big("SKU-2", server_.Url("/files/big.bin"), "", "x");
  big.name = "Big";
  server_.Route("/api/resources/soft/SKU-2/linux/latest", Reply(200, Testing::ReleaseReply(big)));
  {
    // The engine lives in an inner block, so its destructor runs at the closing brace with the
    // install and the slow download both unfinished.
    UpdateEngine manager("", server_.Url(""));
    Register(manager);
    manager.RegisterProduct(LocalProductInfo(other, "Big", "0.0"));
    ASSERT_TRUE(manager.LaunchDownload(kProduct, 0));
    ASSERT_TRUE(PollUntil(manager, ProductStatus::InstallerAvailable));
    ASSERT_TRUE(manager.LaunchInstaller(kProduct, true, "", ""));
    // Takes the installer from InstallerStart to actually running; without this poll there would
    // be no install for the shutdown to deal with.
    manager.PollStatuses();
    ASSERT_TRUE(manager.LaunchDownload(other, 0));
    ASSERT_TRUE(WaitFor([&] { return manager.GetProductInfo(other).downloader->GetProgress() > 0.05; }));
  }
  // A file short of 400,000 bytes shows that shutdown stopped the download and did not wait for it
  // to end. file_size throws if the file is missing, so the partial file must also have been left
  // in place.
  EXPECT_LT(fs::file_size(downloads_ + "/Updater/SKU-2/big.bin"), 400000u);
}

TEST(EventSource, DeliversInAddressOrderOncePerListener) {
  // Records its own address on each call, so the order of delivery can be compared with the order
  // of the addresses.
  struct Listener : IEventListener<ProductChangedEvent> {
    explicit Listener(std::vector<const Listener*>& calls) : calls_(calls) {}
    void OnEvent(const ProductChangedEvent&) override { calls_.push_back(this); }
    std::vector<const Listener*>& calls_;
  };
  std::vector<const Listener*> calls;
  // Array elements lie at rising addresses, which makes the expected delivery order predictable.
  Listener listeners[3] = {Listener(calls), Listener(calls), Listener(calls)};
  EventSource<ProductChangedEvent> source;
  // With no listeners this must do nothing, so the final list holds no entry from it.
  source.Notify({kProduct});
  // Listener 2 is added before listener 0, and listener 0 twice, yet delivery is 0 and then 2,
  // once each. Removing listener 1, which was never added, has no effect.
  source.AddListener(&listeners[2]);
  source.AddListener(&listeners[0]);
  source.AddListener(&listeners[0]);
  source.RemoveListener(&listeners[1]);
  source.Notify({kProduct});
  EXPECT_EQ(calls, (std::vector<const Listener*>{&listeners[0], &listeners[2]}));
  // One removal is enough even though the listener was added twice, because the second add did not
  // count.
  source.RemoveListener(&listeners[0]);
  calls.clear();
  source.Notify({kProduct});
  EXPECT_EQ(calls, (std::vector<const Listener*>{&listeners[2]}));
}

}  // namespace
}  // namespace Vintrel::Engine
