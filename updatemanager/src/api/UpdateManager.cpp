/*
 * Puts a small interface, addressed by SKU, over the engine. Check, Download, Install, Cancel and
 * Poll act on the engine, whose events only mark SKUs as changed in the Face; unless refused
 * early, the call then ends in Tell, which builds a fresh Report for each marked SKU and passes on
 * those that differ from the last. Report merges the engine's status with `endings`, so code that
 * changes one must keep the other in step. Nothing here is locked: calls and events must stay on
 * one thread.
 */
#include <updatemanager/UpdateManager.h>

#include <map>
#include <set>
#include <utility>

#include "api/Translation.h"
#include "core/UpdateEngine.h"
#include "download/PublisherKeys.h"
#include "log/Log.h"
#include "log/LogOutput.h"

namespace Vintrel::Updates {

namespace lib = ::Vintrel::Engine;

namespace {

// Products are followed as software, the type the updater program uses.
constexpr char kProductType[] = "soft";

static_assert(static_cast<int>(LogLevel::Debug) == lib::kLogDebug &&
                  static_cast<int>(LogLevel::Error) == lib::kLogError,
              "the levels are the library's own numbers");

lib::ProductKey KeyOf(const std::string& sku) { return lib::ProductKey(sku, kProductType); }

lib::LogBanners BannersOf(Banners banners) {
  switch (banners) {
    case Banners::StandardError:
      return lib::LogBanners::StandardError;
    case Banners::None:
      return lib::LogBanners::None;
    case Banners::StandardOutput:
      break;
  }
  return lib::LogBanners::StandardOutput;
}

// Before the library's manager exists: it logs as it starts.
void ApplyLogSettings(const Settings& settings) {
  // Banners and path must be set before the log engine starts, since it picks its file then. The
  // path is passed on as an optional because nothing and an empty path mean different things.
  lib::SetLogBanners(BannersOf(settings.banners));
  lib::SetLogFilePath(settings.log_file);
  lib::CLog* log = lib::CLog::GetInstance();
  if (settings.log_threshold) log->SetThresholds(static_cast<lib::LogLevel>(*settings.log_threshold));
}

// The SKU is left out because Tell compares two reports of the same one. Progress is compared
// exactly, so any step of a running download counts as a change.
bool Same(const Product& a, const Product& b) {
  return a.installed_version == b.installed_version && a.latest_version == b.latest_version && a.name == b.name &&
         a.release_notes == b.release_notes && a.site_link == b.site_link && a.size == b.size &&
         a.installer_path == b.installer_path && a.state == b.state && a.failure == b.failure &&
         a.progress == b.progress;
}

}  // namespace

// The library's manager, and what it does not keep itself: how the last
// step the program asked for ended, when that is not in the product's
// status (a check that brought no release, a download that could not start,
// an installer's result). Events only mark products as changed; each public
// call reports them once it is done, so the program sees settled states.
class UpdateManager::Face : public lib::IEventListener<lib::ProductChangedEvent>,
                            public lib::IEventListener<lib::DownloadProgressEvent>,
                            public lib::IEventListener<lib::InstallFinishedEvent> {
 public:
  // Also holds Installing, for an installer whose result is not collected yet.
  struct Ending {
    State state;
    Failure failure;
  };

  explicit Face(const Settings& settings) : manager("", settings.server) {
    if (settings.downloads_folder) manager.SetDownloadDir(*settings.downloads_folder);
    manager.SetKeepDeltaBase(settings.keep_delta_base);
    manager.lib::EventSource<lib::ProductChangedEvent>::AddListener(this);
    manager.lib::EventSource<lib::DownloadProgressEvent>::AddListener(this);
    manager.lib::EventSource<lib::InstallFinishedEvent>::AddListener(this);
  }
  // The engine is declared before the sets and maps and so destroyed after them; removing the
  // listeners first keeps an event raised during its shutdown from touching containers that are
  // gone.
  ~Face() override {
    manager.lib::EventSource<lib::ProductChangedEvent>::RemoveListener(this);
    manager.lib::EventSource<lib::DownloadProgressEvent>::RemoveListener(this);
    manager.lib::EventSource<lib::InstallFinishedEvent>::RemoveListener(this);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  void OnEvent(const lib::ProductChangedEvent& event) override { changed_.insert(event.key.id); }
  void OnEvent(const lib::DownloadProgressEvent& event) override { changed_.insert(event.key.id); }
  void OnEvent(const lib::InstallFinishedEvent& event) override {
    // Replaces the Installing entry made by Install. A success is only queued here, so the engine
    // is not called back into while it is still delivering the event.
    endings[event.key.id] =
        event.success ? Ending{State::Installed, Failure::None} : Ending{State::Failed, Failure::InstallFailed};
    if (event.success) installed_.push_back(event.key.id);
    changed_.insert(event.key.id);
  }

  Product Report(const std::string& sku) {
    Product product;
    product.sku = sku;
    lib::ProductInfo* info = manager.FindProductInfo(KeyOf(sku));
    if (info == nullptr) return product;
    const lib::ProductDescription& release = info->description;
    const lib::Installer& installer = info->installer;
    product.installed_version = release.version;
    product.latest_version = release.latest_version;
    product.name = release.release_name.empty() ? release.name : release.release_name;
    product.release_notes = release.release_notes_url;
    product.site_link = release.product_page;
    product.size = release.size;
    product.installer_path = installer.file.string();
    const lib::ProductStatus status = installer.status;
    product.state = StateOf(status);
    switch (status) {
      case lib::ProductStatus::DownloadInProgress:
        product.progress = info->downloader->GetProgress();
        break;
      case lib::ProductStatus::DownloadPaused:
        // The cast comes before the division, so 25 of 100 bytes gives 0.25 and not 0; a size of 0
        // or less gives 0 instead of dividing.
        product.progress = release.size > 0 ? static_cast<double>(installer.partial_bytes) / release.size : 0;
        product.failure = PublicFailureOf(*info->downloader);
        break;
      case lib::ProductStatus::DownloadError:
        product.failure = PublicFailureOf(*info->downloader);
        // A verified file whose confirm file could not be written.
        if (product.failure == Failure::None) product.failure = Failure::FileError;
        break;
      case lib::ProductStatus::InstallerAvailable:
      case lib::ProductStatus::InstallerStart:
      case lib::ProductStatus::InstallInProgress:
      case lib::ProductStatus::InstallComplete:
        product.progress = 1;
        break;
      case lib::ProductStatus::UnsupportedOS:
        product.failure = Failure::UnsupportedSystem;
        break;
      case lib::ProductStatus::Error:
        product.failure = Failure::InstallFailed;
        break;
      default:
        break;
    }
    const auto ending = endings.find(sku);
    // An ending outranks the engine's status unless that says Downloading or Installing. So after
    // a failed check a status of UpdateNeeded is reported as Failed, and an InstallComplete not
    // yet collected is still reported as Installing, from the entry Install left.
    if (ending != endings.end() && product.state != State::Downloading && product.state != State::Installing) {
      product.state = ending->second.state;
      product.failure = ending->second.failure;
    }
    return product;
  }

  // A product whose installer succeeded: its file goes, as the updater
  // program removes it, and the release it installed is what is installed.
  void SettleInstalls() {
    // The list is swapped out first, so a SKU added to it during the engine calls below waits for
    // the next Poll instead of changing the vector under the loop.
    for (const std::string& sku : std::exchange(installed_, {})) {
      const lib::ProductKey key = KeyOf(sku);
      lib::ProductInfo* info = manager.FindProductInfo(key);
      if (info == nullptr) continue;
      // This is the engine's own CancelDownload, not the public Cancel, which would erase the
      // ending that makes the product report Installed.
      manager.CancelDownload(key);
      lib::LocalProductInfo local = info->description;
      local.version = info->description.latest_version;
      local.get_resources = false;
      manager.RegisterProduct(local);
    }
  }

  void Changed(const std::string& sku) { changed_.insert(sku); }

  // Tells the listener of each product whose report differs from the last
  // one it was told.
  void Tell() {
    // Taking the set first lets a listener call the manager again: SKUs marked meanwhile go into a
    // fresh set. Being a set, it also folds many events for one SKU into one report.
    for (const std::string& sku : std::exchange(changed_, {})) {
      const Product product = Report(sku);
      const auto told = told_.find(sku);
      if (told != told_.end() && Same(told->second, product)) continue;
      // Stored before the listener runs, so a nested call does not tell the same report twice.
      told_.insert_or_assign(sku, product);
      if (listener) listener(product);
    }
  }

  lib::UpdateEngine manager;
  Listener listener;
  std::map<std::string, Ending> endings;

 private:
  std::set<std::string> changed_;
  std::vector<std::string> installed_;
  std::map<std::string, Product> told_;
};

UpdateManager::UpdateManager(const Settings& settings) {
  ApplyLogSettings(settings);
  face_ = std::make_unique<Face>(settings);
}

UpdateManager::~UpdateManager() = default;

bool UpdateManager::TrustPublisherKeys(const std::vector<std::string>& keys, std::string* problem) {
  std::string text;
  for (const std::string& key : keys) text += key + "\n";
  try {
    // Parsing throws before SetPublisherKeys is entered, so a bad key leaves the former ones in
    // force. With one key per line, the line number in the message is the key's place in the
    // vector.
    face_->manager.SetPublisherKeys(lib::ParseTrustedKeysFile(text, "the trusted keys"));
  } catch (const lib::TrustedKeysError& e) {
    if (problem != nullptr) *problem = e.what();
    return false;
  }
  return true;
}

Product UpdateManager::Check(const std::string& sku, const std::string& installed_version) {
  Face& face = *face_;
  // A download or an install under way goes on, and ends as it ends.
  const State before = face.Report(sku).state;
  const bool busy = before == State::Downloading || before == State::Installing;
  face.manager.RegisterProduct(lib::LocalProductInfo(KeyOf(sku), sku, installed_version));
  const lib::ProductInfo* info = face.manager.FindProductInfo(KeyOf(sku));
  // ReplyFault names no product, so it is read right after the registration it belongs to.
  const Failure failure = PublicFailureOf(face.manager.ReplyFault());
  if (!busy) face.endings.erase(sku);
  if (!busy && (failure != Failure::None || info == nullptr || info->description.latest_version.empty())) {
    face.endings[sku] = Face::Ending{State::Failed, failure == Failure::None ? Failure::NoSuchProduct : failure};
  }
  face.Changed(sku);
  face.Tell();
  return face.Report(sku);
}

Product UpdateManager::Find(const std::string& sku) const { return face_->Report(sku); }

bool UpdateManager::Download(const std::string& sku) {
  Face& face = *face_;
  const lib::ProductKey key = KeyOf(sku);
  const lib::ProductInfo* info = face.manager.FindProductInfo(key);
  if (info == nullptr) return false;
  // Tests the engine's status, not the reported state: a product shown as Failed after a failed
  // check can still be downloaded when the engine has it as UpdateNeeded.
  const lib::ProductStatus status = info->installer.status;
  if (status != lib::ProductStatus::UpdateNeeded && status != lib::ProductStatus::DownloadPaused &&
      status != lib::ProductStatus::DownloadError) {
    return false;
  }
  // `info` points to the engine's entry, so the status read through it after a failed launch is
  // the current one, unlike the copy in `status`.
  const bool started = face.manager.LaunchDownload(key, 0);
  if (started) {
    face.endings.erase(sku);
  } else if (info->installer.status == lib::ProductStatus::UpdateNeeded ||
             info->installer.status == lib::ProductStatus::DownloadPaused) {
    // It could have started: the release names no file, or its folder
    // cannot be made.
    face.endings[sku] =
        Face::Ending{State::Failed, info->installer.file.empty() ? Failure::BadAddress : Failure::FileError};
  }
  face.Changed(sku);
  face.Tell();
  return started;
}

bool UpdateManager::Install(const std::string& sku, const InstallOptions& options) {
  Face& face = *face_;
  if (!face.manager.LaunchInstaller(KeyOf(sku), options.silent, options.extra_argument, options.unzip_folder)) {
    return false;
  }
  // Installing until the result is collected: the install thread's own end
  // (done, or failed) comes before the installer's file is dealt with.
  face.endings[sku] = Face::Ending{State::Installing, Failure::None};
  face.Changed(sku);
  face.Tell();
  return true;
}

bool UpdateManager::Cancel(const std::string& sku) {
  Face& face = *face_;
  const lib::ProductKey key = KeyOf(sku);
  // A running installer keeps its file.
  if (face.manager.FindProductInfo(key) == nullptr || face.Report(sku).state == State::Installing) return false;
  const bool cancelled = face.manager.CancelDownload(key);
  // Dropping the ending lets the engine's status show through again; a failed cancel keeps it.
  if (cancelled) face.endings.erase(sku);
  face.Changed(sku);
  face.Tell();
  return cancelled;
}

void UpdateManager::Poll() {
  Face& face = *face_;
  // The order matters: SettleInstalls works from the list that InstallFinishedEvent fills, so
  // results are processed before it, and Tell comes last so that the listener sees the new
  // installed version together with the Installed state.
  face.manager.PollStatuses();
  face.manager.ProcessInstallResults();
  face.SettleInstalls();
  face.Tell();
}

// The reports already told are kept, so a new listener hears of a product only when its report
// next changes.
void UpdateManager::SetListener(Listener listener) { face_->listener = std::move(listener); }

}  // namespace Vintrel::Updates
