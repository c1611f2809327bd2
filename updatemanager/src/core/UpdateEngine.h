// UpdateEngine: knows the products, asks the resources server for their
// latest releases, moves each product through its statuses and drives its
// downloads and installs. Everything runs on the message thread; the
// download workers and the install thread only touch their records' atomic
// fields. The TLS set-up base runs before anything else.
//
// Its members are defined by concern: its life and the products it knows
// (UpdateEngine.cpp), the statuses (ProductStates.cpp), the rollout
// (RolloutDecision.cpp), downloads (Downloads.cpp, with DownloadFolder.cpp,
// ReleaseRecords.cpp, Mirrors and SignedClaim) and installs (Installs.cpp).
#pragma once

#include <atomic>
#include <boost/filesystem/path.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Events.h"
#include "core/ProductInfo.h"
#include "core/UpdateFailure.h"
#include "description/Channel.h"
#include "download/PublisherKeys.h"
#include "download/SSLContextInitializer.h"
#include "download/TransferFault.h"
#include "scanner/Scanner.h"

namespace Vintrel::Engine {

// LaunchDownload flags.
enum LaunchFlags : unsigned {
  // Cancel whatever is there and download from the start.
  Restart = 1u << 0,
  // A confirmed installer of the release offered now (HoldsFetchedRelease)
  // is checked again as a download is, instead of fetched.
  Reuse = 1u << 1,
};

class UpdateEngine : public EventSource<ProductListChangedEvent>,
                      public EventSource<ProductChangedEvent>,
                      public EventSource<DownloadProgressEvent>,
                      public EventSource<InstallFinishedEvent>,
                      public Poco::Vintrel::SSLContextInitializer {
 public:
  using ProductMap = std::map<ProductKey, ProductInfo>;

  UpdateEngine(const std::string& definition_path, const std::string& server);
  ~UpdateEngine() override;
  UpdateEngine(const UpdateEngine&) = delete;
  UpdateEngine& operator=(const UpdateEngine&) = delete;

  // From the next download on, a release is installed only when signed by
  // one of `keys`; with none, releases are checked by size and MD5 only.
  void SetPublisherKeys(std::vector<TrustedKey> keys);

  // From then on, a request for descriptions ends within a fifth of a second
  // once `keep_going` (owned by the caller, outliving this object) is 0,
  // instead of at its deadline; the products it was for stay without one,
  // and no further request is made.
  void StopRepliesWhenCleared(const std::atomic<int>* keep_going) { replies_keep_going_ = keep_going; }

  // From then on, the releases of `channel` (an IsChannelName) are asked for
  // instead of the default channel's.
  void SetChannel(const std::string& channel) { channel_ = channel; }

  // Asks the server for the product's latest release, and works out its status.
  void RegisterProduct(const LocalProductInfo& product);
  // What verification will refuse of the product's latest release whatever
  // its file (see ClaimFault); nothing for a product not held.
  std::optional<UpdateFailure> ReleaseFault(const ProductKey& key) const;
  // Works out a registered product's status again from what is installed and
  // on disk; the description it already holds is kept, the server asked only
  // when it holds none. False for a product neither registered nor defined.
  bool RescanProduct(const ProductKey& key);
  void ProcessProductInfo(const std::vector<LocalProductInfo>& products);
  // Why the last request for descriptions brought no reply; kind None when
  // every one came (a product the reply leaves out is a missing release).
  const TransferFault& ReplyFault() const { return reply_fault_; }

  // Throws std::out_of_range for an unknown key.
  ProductInfo& GetProductInfo(const ProductKey& key);
  ProductInfo* FindProductInfo(const ProductKey& key);
  const ProductInfo* FindProductInfo(const ProductKey& key) const;
  // Where the installer at `url` is downloaded for `key`: the updater's own
  // folder in Downloads, one folder per product id (escaped as one path
  // segment), then the file name; empty when the URL names no usable file.
  boost::filesystem::path DownloadPathFor(const ProductKey& key, const std::string& url) const;

  void UpdateProductStates(ProductMap::iterator first, ProductMap::iterator last);
  void PollStatuses();

  // Downloads the product's release (from UpdateNeeded or DownloadPaused;
  // from any status but an installer about to run or running with Restart),
  // going on from where DownloadStart says and discarding the file when that
  // is its start. A confirmed installer is fetched again only with Restart.
  bool LaunchDownload(const ProductKey& key, unsigned flags);
  // Whether the product's installer is one an earlier run fetched whole and
  // confirmed, of the very release offered now (its permalink, size and
  // checksum): LaunchDownload with Reuse checks it again rather than
  // fetching it.
  bool HoldsFetchedRelease(const ProductKey& key) const;
  // The byte a download of the product's release starts at: after the part
  // its installer file holds when the record beside it names this very
  // release (the same permalink, size and checksum, as recorded when that
  // download started, in this run or an earlier one) and the part is short
  // of the release's size; 0 for anything else, a complete file included,
  // and after a download whose file failed its checks.
  std::int64_t DownloadStart(const ProductKey& key) const;
  bool StopDownload(const ProductKey& key);
  bool CancelDownload(const ProductKey& key);
  bool LaunchInstaller(const ProductKey& key, bool silent, const std::string& extra_argument,
                       const std::string& unzip_dir);
  void ProcessInstallResults();

  // Whether the file of each release installed from now on is kept as the
  // base of its product's next delta (the default).
  void SetKeepDeltaBase(bool keep) { keep_delta_base_ = keep; }

  const std::string& DefinitionPath() const { return definition_path_; }
  const std::string& DownloadDir() const { return download_dir_; }
  // Installers found or started afterwards go to the folder "Updater" in
  // `folder` instead of the user's Downloads folder.
  void SetDownloadDir(const std::string& folder) { download_dir_ = folder; }

 private:
  void FetchDescriptions(const std::map<std::string, std::vector<std::string>>& groups);
  void DumpProducts();
  void CompleteDownload(const ProductKey& key, ProductInfo& product);
  // The installer's status, the release's rollout counted.
  void ComputeStatus(ProductInfo& product);
  // Works out whether the latest release's staged rollout leaves this
  // installation out for now (logged when it starts to).
  void DecideRollout(const ProductKey& key, ProductInfo& product);
  bool CreateDownloadFolder(const boost::filesystem::path& file);
  // The delta a download of the product's release takes, when one applies
  // to the kept base (as its record names it) and has not failed in this
  // run; its patch record written.
  std::optional<DeltaRoute> ChooseDelta(ProductInfo& product);
  // Keeps the delta whose route failed in the product's download task that
  // ended, so that the run never takes it again.
  void NoteFailedDelta(ProductInfo& product);

  template <class T>
  void Fire(const T& event) {
    EventSource<T>::Notify(event);
  }

  Scanner scanner_;
  std::string server_;
  const std::atomic<int>* replies_keep_going_ = nullptr;
  TransferFault reply_fault_;
  ProductMap product_map_;
  std::string definition_path_;
  std::string platform_;
  std::string download_dir_;
  std::shared_ptr<const std::vector<TrustedKey>> publisher_keys_;
  std::string channel_ = kDefaultChannel;
  bool keep_delta_base_ = true;
};

// The folder of the updater's own in Downloads: nothing outside it is ever
// written or deleted.
constexpr char kDownloadFolder[] = "Updater";

// The last segment of the URL's path, without query or fragment; nothing
// when the URL has a scheme and no path, or the segment is empty, "." or
// "..", or holds a path separator or a control character.
std::optional<std::string> DownloadFileName(const std::string& url);

}  // namespace Vintrel::Engine
