#include "core/UpdateEngine.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "description/Resources.h"
#include "description/Rollout.h"
#include "download/HttpDownload.h"
#include "download/HttpHeaderText.h"
#include "download/ResumePoint.h"
#include "foundation/ControlCharacters.h"
#include "foundation/FileDigest.h"
#include "foundation/KnownFolderPath.h"
#include "install/InstallId.h"
#include "install/InstallThread.h"
#include "install/VersionNumber.h"
#include "log/Log.h"
#include "log/Timing.h"
#include "platform/OsVersion.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

constexpr char kBackupSuffix[] = "_backup";
// Registration waits for the reply before anything is on screen; a server
// that answers a byte at a time must not keep the user waiting for ever.
constexpr auto kReplyDeadline = std::chrono::seconds(30);

// An installer that is being fetched or installed keeps its file even when
// the description names another one.
bool KeepsItsFile(ProductStatus status) {
  return status == ProductStatus::DownloadInProgress || status == ProductStatus::DownloadPaused ||
         status == ProductStatus::InstallerStart || status == ProductStatus::InstallInProgress;
}

}  // namespace

std::optional<std::string> DownloadFileName(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const auto scheme_end = path.find("://");
  if (scheme_end != std::string::npos) {
    // The host is no file name: "http://host" has no path at all.
    const auto path_start = path.find('/', scheme_end + 3);
    if (path_start == std::string::npos) return std::nullopt;
    path.erase(0, path_start);
  }
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
      HasControlCharacter(name)) {
    return std::nullopt;
  }
  return name;
}

UpdateEngine::UpdateEngine(const std::string& definition_path, const std::string& server)
    : scanner_(fs::path(definition_path), Platform::kPlatformName),
      server_(server),
      definition_path_(definition_path),
      platform_(Platform::kPlatformName) {
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " Initialize UpdateManager");
  // Where the machine's shared data and this module are, worked out and
  // logged once per process, at the start.
  Resources::GetInstance();
  if (!definition_path_.empty() && !scanner_.Loaded()) {
    const std::string backup = definition_path_ + kBackupSuffix;
    boost::system::error_code error;
    if (fs::exists(backup, error)) {
      scanner_.Load(fs::path(backup));
      definition_path_ = backup;
    }
  }
  KnownFolderPath(KnownFolder::Downloads, download_dir_);
}

UpdateEngine::~UpdateEngine() {
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " Terminate UpdateManager");
  // No installer may run once the records it points into are gone.
  InstallThread::Kill();
}

void UpdateEngine::SetPublisherKeys(std::vector<TrustedKey> keys) {
  publisher_keys_ = std::make_shared<const std::vector<TrustedKey>>(std::move(keys));
}

void UpdateEngine::RegisterProduct(const LocalProductInfo& product) {
  ProcessProductInfo({product});
  const auto found = product_map_.find(product.key);
  if (found != product_map_.end()) UpdateProductStates(found, std::next(found));
}

bool UpdateEngine::RescanProduct(const ProductKey& key) {
  std::optional<LocalProductInfo> record;
  if (scanner_.Defines(key)) {
    record = scanner_.Find(key);
  } else if (const ProductInfo* product = FindProductInfo(key)) {
    record = static_cast<const LocalProductInfo&>(product->description);
  } else {
    return false;
  }
  // Within one run the description already held stands: only the local
  // side is looked at again, and the server is not asked a second time.
  const ProductInfo* product = FindProductInfo(key);
  if (product != nullptr && !product->description.latest_version.empty()) record->get_resources = false;
  RegisterProduct(*record);
  return true;
}

void UpdateEngine::ProcessProductInfo(const std::vector<LocalProductInfo>& products) {
  CTiming timing("ProcessProductInfo", true);
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " Getting descriptions for all products");
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& product : products) {
    auto& record = product_map_.try_emplace(product.key, product).first->second;
    static_cast<LocalProductInfo&>(record.description) = product;
    if (product.get_resources) groups[product.key.type].push_back(product.key.id);
  }
  FetchDescriptions(groups);
}

void UpdateEngine::FetchDescriptions(const std::map<std::string, std::vector<std::string>>& groups) {
  HttpDownload transfer;
  transfer.SetDeadline(kReplyDeadline);
  if (replies_keep_going_ != nullptr) transfer.StopWhenCleared(replies_keep_going_);
  reply_fault_ = TransferFault{};
  for (const auto& [type, ids] : groups) {
    const std::string url = MakeResourcesUrl(server_, type, ids, platform_, "latest");
    boost::property_tree::ptree reply;
    bool answered = false;
    try {
      answered = transfer.GetJson(url, reply);
      if (!answered) reply_fault_ = transfer.Fault();
    } catch (const Poco::SyntaxException& e) {
      // An id or a server address that makes no URL: nothing can be asked.
      UPDATER_LOG(kCategoryUpdateManager, kLogError, " Invalid resources request " << WithoutPassword(url) << ": " << e.displayText());
      reply_fault_.kind = TransferFailure::BadAddress;
      reply_fault_.detail = e.displayText();
      return;
    }
    if (!answered) {
      // Cut short by the caller, the request says nothing of the server.
      if (replies_keep_going_ != nullptr && replies_keep_going_->load() == 0) {
        UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " The request for product descriptions was stopped");
        return;
      }
      if (transfer.State() == TransferState::ConnectionFailed) {
        UPDATER_LOG(kCategoryUpdateManager, kLogError, " Could not connect to resources server.");
        return;
      }
      std::string joined;
      for (const auto& id : ids) joined += (joined.empty() ? "" : ";") + id;
      UPDATER_LOG(kCategoryUpdateManager, kLogError,
                  " Could not get product information for "
                      << joined << ": invalid response (no response or invalid json format");
      continue;
    }
    MatchResourceElements(reply, type, [this](const ProductKey& key) -> ProductDescription* {
      ProductInfo* product = FindProductInfo(key);
      return product == nullptr ? nullptr : &product->description;
    });
    for (const auto& id : ids) {
      const ProductInfo* product = FindProductInfo(ProductKey(id, type));
      if (product != nullptr && product->description.latest_version.empty()) {
        UPDATER_LOG(kCategoryUpdateManager, kLogError,
                    " The resources server " << WithoutPassword(server_) << " knows no release of " << type << "/"
                                             << id);
      }
    }
  }
}

ProductInfo& UpdateEngine::GetProductInfo(const ProductKey& key) { return product_map_.at(key); }

ProductInfo* UpdateEngine::FindProductInfo(const ProductKey& key) {
  const auto found = product_map_.find(key);
  return found == product_map_.end() ? nullptr : &found->second;
}

fs::path UpdateEngine::DownloadPathFor(const ProductKey& key, const std::string& url) const {
  const auto name = DownloadFileName(url);
  if (!name) return {};
  return fs::path(download_dir_) / kDownloadFolder / PathSegment(key.id) / *name;
}

void UpdateEngine::ComputeStatus(ProductInfo& product) {
  Installer& installer = product.installer;
  installer.ComputeStatus(product.description.version, product.description.latest_version);
  // A release not yet rolled out to this installation is not offered, even
  // when an earlier run fetched it before the rollout was narrowed.
  const ProductStatus status = installer.status;
  if (product.rollout_pending && (status == ProductStatus::UpdateNeeded || status == ProductStatus::DownloadPaused ||
                                  status == ProductStatus::InstallerAvailable)) {
    installer.status = ProductStatus::UpToDate;
  }
}

void UpdateEngine::DecideRollout(const ProductKey& key, ProductInfo& product) {
  const ProductDescription& release = product.description;
  const bool was_pending = product.rollout_pending;
  product.rollout_pending = false;
  if (!release.rollout || ParseVersion(release.latest_version) <= ParseVersion(release.version)) return;
  // Checked when the reply was read.
  const int share = RolloutShare(*release.rollout).value_or(0);
  if (share >= kRolloutBuckets) return;
  // The id is only made when a rollout asks for it; "0" asks for none.
  int bucket = kRolloutBuckets - 1;
  if (share > 0) {
    std::string error;
    if (const auto id = InstallId(error)) {
      bucket = RolloutBucket(*id, key.id, release.latest_version);
    } else {
      UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                  "No install id (" << error
                                    << "): a release in a staged rollout reaches this installation once it "
                                       "reaches every installation");
    }
  }
  product.rollout_pending = !RolloutOffers(share, bucket);
  if (product.rollout_pending && !was_pending) {
    UPDATER_LOG(kCategoryUpdateManager, kLogNotice,
                RolloutPendingText(key.id, release.latest_version, *release.rollout));
  }
}

void UpdateEngine::UpdateProductStates(ProductMap::iterator first, ProductMap::iterator last) {
  for (auto it = first; it != last; ++it) {
    ProductInfo& product = it->second;
    Installer& installer = product.installer;
    DecideRollout(it->first, product);
    const fs::path path = DownloadPathFor(it->first, product.description.permalink);
    if (!installer.prepared) {
      installer.url = product.description.permalink;
      installer.file = path;
      installer.uninstaller_path = product.description.uninstaller;
      installer.status = ProductStatus::Unknown;
      installer.partial_bytes = 0;
      ComputeStatus(product);
      installer.prepared = true;
      if (installer.status == ProductStatus::UpdateNeeded && !product.description.IsPlatformCompatible()) {
        installer.status = ProductStatus::UnsupportedOS;
      }
      Fire(ProductChangedEvent{it->first});
    } else {
      const bool changed = installer.url != product.description.permalink || installer.file != path;
      if (changed && !KeepsItsFile(installer.status)) {
        installer.url = product.description.permalink;
        installer.file = path;
      }
      ComputeStatus(product);
      if (installer.status == ProductStatus::UpdateNeeded && !product.description.IsPlatformCompatible()) {
        installer.status = ProductStatus::UnsupportedOS;
      }
    }
  }
  DumpProducts();
  Fire(ProductListChangedEvent{});
}

void UpdateEngine::PollStatuses() {
  for (auto& [key, product] : product_map_) {
    product.description.uninstaller_exists = PathExists(product.description.uninstaller);
    Installer& installer = product.installer;
    const ProductStatus old = installer.status;
    switch (old) {
      case ProductStatus::DownloadInProgress:
        switch (product.downloader->GetState()) {
          case DownloadState::Idle:
            break;
          case DownloadState::Downloading:
            Fire(DownloadProgressEvent{key, product.downloader->GetProgress(), false});
            break;
          case DownloadState::Interrupted:
            installer.status = ProductStatus::DownloadPaused;
            break;
          case DownloadState::Verified:
            CompleteDownload(key, product);
            break;
          case DownloadState::Failed:
            installer.status = ProductStatus::DownloadError;
            // A file refused and removed leaves no release to resume.
            if (!PathExists(installer.file)) {
              boost::system::error_code ignored;
              fs::remove(installer.ReleaseRecordPath(), ignored);
            }
            break;
          default:
            if (static_cast<int>(product.downloader->GetState()) == 3) {
              installer.status = ProductStatus::DownloadPaused;
              break;
            }
            continue;
        }
        break;
      case ProductStatus::DownloadPaused:
      case ProductStatus::InstallerAvailable:
        ComputeStatus(product);
        break;
      case ProductStatus::InstallerStart:
        installer.status = ProductStatus::InstallInProgress;
        InstallThread::GetInstance()->PushRequest(&installer);
        break;
      case ProductStatus::InstallComplete:
        Fire(ProductChangedEvent{key});
        break;
      case ProductStatus::Unknown:
      case ProductStatus::UpToDate:
      case ProductStatus::UpdateNeeded:
      case ProductStatus::DownloadError:
      case ProductStatus::InstallInProgress:
      case ProductStatus::Error:
        break;
      default:
        continue;
    }
    const ProductStatus now = installer.status;
    if (now != old) {
      UPDATER_LOG(kCategoryUpdateManager, kLogInfo,
                  "State for product " << key.id << " (" << key.type << ") switch from " << StatusText(old) << " to "
                                       << StatusText(now));
      Fire(ProductChangedEvent{key});
    }
  }
}

void UpdateEngine::CompleteDownload(const ProductKey& key, ProductInfo& product) {
  Installer& installer = product.installer;
  try {
    installer.WriteConfirmFile(product.downloader->GetComputedChecksum(), product.downloader->GetComputedSha256(),
                               product.downloader->GetFileExtension());
  } catch (const std::exception& e) {
    // Without its confirm file the installer would count as unverified
    // later on; report the download as failed instead.
    UPDATER_LOG(kCategoryUpdateManager, kLogError,
                "Could not write the confirm file " << installer.ConfirmPath().string() << ": " << e.what());
    installer.status = ProductStatus::DownloadError;
    return;
  }
  installer.status = ProductStatus::InstallerAvailable;
  Fire(DownloadProgressEvent{key, 100.0, true});
  if (product.description.permalink != installer.url) RescanProduct(key);
}

bool UpdateEngine::CreateDownloadFolder(const fs::path& file) {
  const fs::path dir = file.parent_path();
  if (dir.empty()) return true;
  // The product's folder and the updater's folder above it, owner-only, and
  // the Downloads folder when the folder that contains it exists; a
  // symbolic link in the updater's place is never followed.
  const fs::path own = dir.parent_path();
  const fs::path downloads = own.parent_path();
  try {
    if (fs::is_symlink(own) || fs::is_symlink(dir)) {
      UPDATER_LOG(kCategoryUpdateManager, kLogError, "Can't create download dir '" << dir << "'.");
      return false;
    }
    if (fs::exists(dir) || !fs::exists(downloads.parent_path())) return true;
    for (const fs::path& level : {downloads, own, dir}) {
      if (fs::exists(level)) continue;
      if (!fs::create_directory(level)) {
        UPDATER_LOG(kCategoryUpdateManager, kLogError, "Can't create download dir '" << dir << "'.");
        return false;
      }
      if (level != downloads) fs::permissions(level, fs::owner_all);
    }
  } catch (const fs::filesystem_error& e) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Can't create download dir '" << dir << "': " << e.what());
    return false;
  }
  return true;
}

bool UpdateEngine::LaunchDownload(const ProductKey& key, unsigned flags) {
  ProductInfo* product = FindProductInfo(key);
  if (product == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Could not find product info for " << key.id << " while launching download");
    return false;
  }
  Installer& installer = product->installer;
  const std::string& name = product->description.name;
  const auto refuse = [&] {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                " Attempt to launch download for " << name << " (" << key.type << "/" << key.id << ") but status is "
                                                   << StatusText(installer.status));
    return false;
  };
  // An installer about to run, or running, is never fetched again under
  // it, not even to start over: its file is in use.
  if (installer.status == ProductStatus::InstallerStart || installer.status == ProductStatus::InstallInProgress) {
    return refuse();
  }
  if (flags & Restart) CancelDownload(key);
  // Read before the status is computed again, which forgets how a failed
  // download ended.
  const std::int64_t start = DownloadStart(key);
  ComputeStatus(*product);
  const ProductStatus status = installer.status;
  if (!(flags & Restart) && status != ProductStatus::UpdateNeeded && status != ProductStatus::DownloadPaused) {
    return refuse();
  }
  if (installer.file.empty() || !DownloadFileName(installer.url)) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Refusing to download " << WithoutPassword(installer.url) << ": it names no usable file");
    return false;
  }
  if (!CreateDownloadFolder(installer.file)) return false;

  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " Launch download for " << name << " (" << key.type << "/" << key.id << ")");
  const ProductDescription& release = product->description;
  std::vector<std::string> mirrors;
  for (const auto& mirror : release.mirrors) {
    if (DownloadFileName(mirror)) {
      mirrors.push_back(mirror);
    } else {
      UPDATER_LOG(kCategoryUpdateManager, kLogError,
                  "Refusing the mirror " << WithoutPassword(mirror) << ": it names no usable file");
    }
  }
  // A confirm file would vouch for the file before this download verifies
  // it; the file itself goes when nothing in it is worth going on from.
  boost::system::error_code ignored;
  fs::remove(installer.ConfirmPath(), ignored);
  if (start == 0) fs::remove(installer.file, ignored);
  installer.partial_bytes = start;
  try {
    installer.WriteReleaseRecord(installer.url, release.size, release.checksum);
  } catch (const std::exception& e) {
    // The download goes on, but a part it leaves cannot be gone on from.
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                "Cannot record the release beside " << installer.file.string() << ": " << e.what());
  }
  product->downloader->Start(
      DownloadRequest{installer.url, installer.file.string(), release.checksum, release.size, start, publisher_keys_,
                      // The claim names the product being updated, whatever SKU the element
                      // was matched by, so a signature cannot move to another product.
                      ReleaseClaim{key.id, release.latest_version, release.size, release.sha256, release.signature,
                                   release.silent_arguments, Platform::kPlatformName, release.rollout, release.expires},
                      release.delegations, mirrors});
  installer.status = ProductStatus::DownloadInProgress;
  return true;
}

std::int64_t UpdateEngine::DownloadStart(const ProductKey& key) const {
  const auto found = product_map_.find(key);
  if (found == product_map_.end()) return 0;
  const Installer& installer = found->second.installer;
  const ProductDescription& release = found->second.description;
  // A file that failed its checks in this process holds nothing worth
  // going on from; any other failure (a refusal, a broken reply) leaves bytes
  // of the release. Without a checksum the record cannot tell one release
  // from another.
  const DownloadFailure failure = found->second.downloader->GetFailure();
  const bool refused_file = installer.status == ProductStatus::DownloadError &&
                            (failure == DownloadFailure::Unverified || failure == DownloadFailure::Expired);
  const bool same_release = !refused_file && !release.checksum.empty() &&
                            installer.RecordsRelease(installer.url, release.size, release.checksum);
  return ResumePoint(installer.file, release.size, same_release);
}

bool UpdateEngine::StopDownload(const ProductKey& key) {
  ProductInfo* product = FindProductInfo(key);
  if (product == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Could not find product info for " << key.id << " while stopping download");
    return false;
  }
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, "Stop download for " << product->description.name << " (" << key.id << ")");
  product->downloader->Stop();
  return true;
}

bool UpdateEngine::CancelDownload(const ProductKey& key) {
  if (!StopDownload(key)) return false;
  ProductInfo* product = FindProductInfo(key);
  if (product == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Could not cancel download for " << key.id << ": product info not found");
    return false;
  }
  try {
    if (!product->installer.file.empty()) {
      fs::remove(product->installer.file);
      fs::remove(product->installer.ConfirmPath());
      fs::remove(product->installer.ReleaseRecordPath());
    }
  } catch (const fs::filesystem_error&) {
    return false;
  }
  ComputeStatus(*product);
  return true;
}

bool UpdateEngine::LaunchInstaller(const ProductKey& key, bool silent, const std::string& extra_argument,
                                    const std::string& unzip_dir) {
  ProductInfo* product = FindProductInfo(key);
  if (product == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning, "Could not find product info for " << key.id << " while launching install");
    return false;
  }
  Installer& installer = product->installer;
  if (installer.status != ProductStatus::InstallerAvailable) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                "Attempt to launch installer for " << product->description.name << " (" << key.id
                                                   << ") but installer is not available.");
    return false;
  }
  installer.silent = silent;
  installer.silent_arguments = product->description.silent_arguments;
  installer.extra_argument = extra_argument;
  installer.unzip_dir = unzip_dir.empty() ? product->description.install_dir : unzip_dir;
  installer.status = ProductStatus::InstallerStart;
  return true;
}

void UpdateEngine::ProcessInstallResults() {
  const std::optional<InstallResult> finished = InstallThread::GetInstance()->PopResult();
  if (!finished || finished->installer == nullptr) return;
  auto record = std::find_if(product_map_.begin(), product_map_.end(), [&](const auto& entry) {
    return entry.second.installer.file == finished->installer->file;
  });
  if (record == product_map_.end()) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError,
                " Could not find product information for " << finished->installer->file.string()
                                                           << " to process completed installer");
    return;
  }
  // The run's own outcome: by now the record's status may have been
  // recomputed (the window removes a completed installer at once).
  const ProductStatus result = finished->status;
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo,
              "Installation of " << record->second.description.name << record->second.installer.file.string()
                                 << " complete with status " << StatusText(result));
  const ProductKey key = record->first;
  Fire(ProductChangedEvent{key});
  RescanProduct(key);

  if (FindProductInfo(key) == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Product '" << key.id << "' disapeared after install.");
    Fire(InstallFinishedEvent{key, false});
    return;
  }
  // The run decides: a product registered without a scanner keeps the
  // installed version it was registered with, so its rescan never finds it
  // up to date.
  const bool success = result == ProductStatus::InstallComplete;
  Fire(InstallFinishedEvent{key, success});
  UPDATER_LOG(kCategoryUpdateManager, kLogNotice,
              "Install of product '" << key.type << "/" << key.id << "' " << (success ? "succeeded" : "failed or was cancelled"));
}

void UpdateEngine::DumpProducts() {
  if (!CLog::GetInstance()->IsEnabled(kCategoryUpdateManager, kLogDebug)) return;
  UPDATER_LOG(kCategoryUpdateManager, kLogDebug, "  Local computed data:");
  for (const auto& [key, product] : product_map_) {
    // One line per entry, so that each can be found with grep.
    const std::pair<const char*, std::string> entries[] = {
        {"URL:            ", WithoutPassword(product.description.permalink)},
        {"SKU:            ", key.id},
        {"Type:           ", key.type},
        {"Local version:  ", product.description.version},
        {"Latest Version: ", product.description.latest_version},
        {"Installer File: ", product.installer.file.string()},
        {"Status:         ", StatusText(product.installer.status)},
    };
    for (const auto& [label, value] : entries) {
      UPDATER_LOG(kCategoryUpdateManager, kLogDebug, "Data for " << product.description.name << ": " << label << value);
    }
  }
}

}  // namespace Vintrel::Engine
