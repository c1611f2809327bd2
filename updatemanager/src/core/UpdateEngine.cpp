// The engine's life: its start and end, and the products it knows.
#include "core/UpdateEngine.h"

#include <utility>

#include <Poco/Exception.h>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "core/SignedClaim.h"
#include "description/Resources.h"
#include "download/HttpDownload.h"
#include "download/HttpHeaderText.h"
#include "foundation/KnownFolderPath.h"
#include "install/InstallThread.h"
#include "log/Log.h"
#include "log/Timing.h"
#include "platform/OsVersion.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

// Appended to the whole path, extension included: "products.xml" is backed by
// "products.xml_backup".
constexpr char kBackupSuffix[] = "_backup";
// Registration waits for the reply before anything is on screen; a server
// that answers a byte at a time must not keep the user waiting for ever.
constexpr auto kReplyDeadline = std::chrono::seconds(30);

}  // namespace

// The scanner is built from the parameter, not from definition_path_: members are initialised in
// the order the class declares them, and definition_path_ comes after scanner_.
UpdateEngine::UpdateEngine(const std::string& definition_path, const std::string& server)
    : scanner_(fs::path(definition_path), Platform::kPlatformName),
      server_(server),
      definition_path_(definition_path),
      platform_(Platform::kPlatformName) {
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " Initialize UpdateManager");
  // Where the machine's shared data and this module are, worked out and
  // logged once per process, at the start.
  Resources::GetInstance();
  // An empty path asks for no definitions, so no backup is looked for either. When the backup is
  // taken, definition_path_ follows it, so that DefinitionPath() names the file tried last.
  if (!definition_path_.empty() && !scanner_.Loaded()) {
    const std::string backup = definition_path_ + kBackupSuffix;
    // With an error code, exists() reports a path it cannot examine as absent instead of throwing
    // out of the constructor.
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

// Puts a new constant list in place rather than changing the old one, so whoever still shares the
// earlier pointer goes on reading the earlier keys.
void UpdateEngine::SetPublisherKeys(std::vector<TrustedKey> keys) {
  publisher_keys_ = std::make_shared<const std::vector<TrustedKey>>(std::move(keys));
}

void UpdateEngine::RegisterProduct(const LocalProductInfo& product) {
  // The fetch comes first and blocks until it ends, so the status below is worked out from the
  // reply just read. The range handed on holds this one product; the others keep their status.
  ProcessProductInfo({product});
  const auto found = product_map_.find(product.key);
  if (found != product_map_.end()) UpdateProductStates(found, std::next(found));
}

std::optional<UpdateFailure> UpdateEngine::ReleaseFault(const ProductKey& key) const {
  const auto found = product_map_.find(key);
  // Keys that were never set and an unknown product both give no fault; an empty list of keys does
  // so too, inside ClaimFault.
  if (found == product_map_.end() || !publisher_keys_) return std::nullopt;
  return ClaimFault(key, found->second.description, *publisher_keys_, ClaimNow());
}

// Takes the local record from the definitions if they have the product, otherwise from the map,
// and sends it through RegisterProduct again.
bool UpdateEngine::RescanProduct(const ProductKey& key) {
  std::optional<LocalProductInfo> record;
  if (scanner_.Defines(key)) {
    record = scanner_.Find(key);
  } else if (const ProductInfo* product = FindProductInfo(key)) {
    // This copies the local part of the description only. It has to be a copy, because
    // ProcessProductInfo assigns the record back to the same map entry.
    record = static_cast<const LocalProductInfo&>(product->description);
  } else {
    return false;
  }
  // Within one run the description already held stands: only the local
  // side is looked at again, and the server is not asked a second time.
  const ProductInfo* product = FindProductInfo(key);
  // Clearing get_resources keeps the product out of the groups ProcessProductInfo builds, so no
  // request is made for it. A product without a latest version keeps the record's own setting.
  if (product != nullptr && !product->description.latest_version.empty()) record->get_resources = false;
  RegisterProduct(*record);
  return true;
}

// Enters the products in the map and groups their ids by type, so that each type costs one
// request: two products of type "app" and one of type "tool" make two requests.
void UpdateEngine::ProcessProductInfo(const std::vector<LocalProductInfo>& products) {
  CTiming timing("ProcessProductInfo", true);
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " Getting descriptions for all products");
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& product : products) {
    // try_emplace leaves an entry that is already there as it is, so registering a product again
    // does not reset its installer record.
    auto& record = product_map_.try_emplace(product.key, product).first->second;
    // Assigning through the base type replaces the local fields alone; what an earlier reply
    // filled in stays, and RescanProduct depends on that.
    static_cast<LocalProductInfo&>(record.description) = product;
    if (product.get_resources) groups[product.key.type].push_back(product.key.id);
  }
  FetchDescriptions(groups);
}

void UpdateEngine::FetchDescriptions(const std::map<std::string, std::vector<std::string>>& groups) {
  HttpDownload transfer;
  transfer.SetDeadline(kReplyDeadline);
  if (replies_keep_going_ != nullptr) transfer.StopWhenCleared(replies_keep_going_);
  // Cleared even when there is nothing to ask, so that ReplyFault() does not report a fault from
  // an earlier call.
  reply_fault_ = TransferFault{};
  for (const auto& [type, ids] : groups) {
    const std::string url = MakeResourcesUrl(server_, type, ids, platform_, channel_);
    boost::property_tree::ptree reply;
    bool answered = false;
    try {
      answered = transfer.GetJson(url, reply);
      // A later type that is answered does not clear this, so after several requests the fault is
      // that of the last one that failed.
      if (!answered) reply_fault_ = transfer.Fault();
    } catch (const Poco::SyntaxException& e) {
      // An id or a server address that makes no URL: nothing can be asked.
      UPDATER_LOG(kCategoryUpdateManager, kLogError, " Invalid resources request " << WithoutPassword(url) << ": " << e.displayText());
      // The exception skipped the assignment after GetJson, so the fault is filled in here.
      // Returning leaves the remaining types unasked.
      reply_fault_.kind = TransferFailure::BadAddress;
      reply_fault_.detail = e.displayText();
      return;
    }
    // The order of these tests matters: a stopped request also counts as unanswered and would
    // otherwise be logged as the server's failure.
    if (!answered) {
      // Cut short by the caller, the request says nothing of the server.
      if (replies_keep_going_ != nullptr && replies_keep_going_->load() == 0) {
        UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " The request for product descriptions was stopped");
        return;
      }
      // Every type is asked of the same server, so the remaining requests are given up rather than
      // each waiting for a connection.
      if (transfer.State() == TransferState::ConnectionFailed) {
        UPDATER_LOG(kCategoryUpdateManager, kLogError, " Could not connect to resources server.");
        return;
      }
      std::string joined;
      for (const auto& id : ids) joined += (joined.empty() ? "" : ";") + id;
      UPDATER_LOG(kCategoryUpdateManager, kLogError,
                  " Could not get product information for "
                      << joined << ": invalid response (no response or invalid json format");
      // A bad reply for one type says nothing of the next, so the loop goes on; reply_fault_ keeps
      // the failure.
      continue;
    }
    // The lambda hands out pointers into product_map_, and null for a product that is not
    // registered. Entries of a std::map stay in place, so the pointers hold while the reply is
    // matched.
    MatchResourceElements(reply, type, [this](const ProductKey& key) -> ProductDescription* {
      ProductInfo* product = FindProductInfo(key);
      return product == nullptr ? nullptr : &product->description;
    });
    // Goes through the ids asked for, not the elements received, so that a product the reply
    // leaves out is noticed. It is only logged; reply_fault_ is not touched.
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
  // The lookup is written once, in the const overload. The cast takes away only the const that
  // as_const added, as the map is not const here.
  return const_cast<ProductInfo*>(std::as_const(*this).FindProductInfo(key));
}

const ProductInfo* UpdateEngine::FindProductInfo(const ProductKey& key) const {
  const auto found = product_map_.find(key);
  return found == product_map_.end() ? nullptr : &found->second;
}

void UpdateEngine::DumpProducts() {
  // Tested first so that no text is built for the products when debug logging is off.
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
