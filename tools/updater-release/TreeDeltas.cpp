/*
 * Makes and checks the patches that take an older installer to the tree's current one. AddDeltas
 * reads the replies into memory, makes each patch under files/, lists it in the product's elements
 * and writes the replies last, so a throw before that leaves them as they were. DeltaFaults
 * compares each listed patch with its file and, for the bases it is given, applies it and checks
 * the result. Both turn permalinks into files through TreeFile, and both know a base by its
 * SHA-256 rather than its name.
 */
#include "TreeDeltas.h"

#include <Poco/URI.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <map>
#include <set>

#include "ReleaseFiles.h"
#include "TreeReplies.h"
#include "core/UpdateEngine.h"
#include "description/ReleaseDelta.h"
#include "download/DeltaPatch.h"
#include "foundation/FileDigest.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;

namespace {

// The file under files/ a URL of the tree names; nothing for a URL that
// names no file.
std::optional<fs::path> TreeFile(const fs::path& tree, const std::string& url) {
  const auto name = Engine::DownloadFileName(url);
  if (!name) return std::nullopt;
  std::string decoded;
  Poco::URI::decode(*name, decoded);
  return tree / "files" / decoded;
}

// The URL of `name` beside the file `url` names.
std::string Beside(const std::string& url, const std::string& name) {
  // '?' and '#' are escaped as well, since left plain in the name they would start a query or
  // fragment. The query of `url` is cut before the last slash is sought, as it may hold slashes
  // itself: "a/b/old.exe?x=c/d" gives "a/b/" plus the name.
  std::string encoded;
  Poco::URI::encode(name, "?#", encoded);
  const std::string path = url.substr(0, url.find_first_of("?#"));
  return path.substr(0, path.rfind('/') + 1) + encoded;
}

std::string Percent(std::int64_t part, std::int64_t whole) {
  return std::to_string(whole > 0 ? part * 100 / whole : 0) + "%";
}

}  // namespace

std::vector<MadeDelta> AddDeltas(const fs::path& tree, const std::vector<fs::path>& from,
                                 const std::optional<std::string>& sku, int level) {
  // The replies holding the product, and the product when not named.
  std::vector<std::pair<fs::path, Engine::ReleaseReply>> replies;
  std::set<std::string> products;
  for (const fs::path& file : ReplyFiles(tree)) {
    auto reply = ReadTreeReply(file);
    if (!reply) throw ReleaseError(file.string() + ": not a reply the tool can read");
    // A release without a SKU counts as a product named "", so one such release beside a named one
    // already makes the tree hold several.
    for (const auto& element : reply->resources) products.insert(element.product_sku.value_or(""));
    replies.emplace_back(file, std::move(*reply));
  }
  if (!sku && products.size() != 1) {
    throw ReleaseError(tree.string() + ": " + (products.empty() ? "holds no release" : "holds several products") +
                       "; name one with --sku");
  }
  const std::string product = sku ? *sku : *products.begin();

  std::vector<MadeDelta> made;
  // Each installer's patches, made once however many channels offer it.
  std::map<fs::path, std::vector<Engine::ReleaseDelta>> patches;
  bool found = false;
  for (auto& [file, reply] : replies) {
    for (auto& element : reply.resources) {
      if (element.product_sku.value_or("") != product) continue;
      found = true;
      const std::string permalink = element.permalink.value_or("");
      const auto installer = TreeFile(tree, permalink);
      if (!installer || !fs::is_regular_file(*installer)) {
        throw ReleaseError(file.string() + ": the installer of " + product + " is not under " +
                           (tree / "files").string());
      }
      // An installer met again in another channel skips the making and reuses the entries stored
      // here; the listing below still runs for each element.
      if (!patches.count(*installer)) {
        auto& entries = patches[*installer];
        const auto installer_size = static_cast<std::int64_t>(Engine::FileSize(*installer));
        const std::string installer_sha = Engine::FileSha256(*installer);
        for (const fs::path& base : from) {
          const std::string base_sha = Engine::FileSha256(base);
          if (base_sha.empty()) throw ReleaseError(base.string() + ": cannot be read");
          if (base_sha == installer_sha) {
            throw ReleaseError(base.string() + ": is the installer the tree offers, not an earlier one");
          }
          const fs::path patch =
              tree / "files" / (base.filename().string() + "-to-" + installer->filename().string() + ".zst");
          // Made under a temporary name, so the published name is taken only by the rename below,
          // once size and content have passed.
          const fs::path next = patch.string() + ".new";
          if (const auto fault = Engine::MakePatch(base, *installer, next, level)) {
            throw ReleaseError("cannot make the patch from " + base.string() + ": " + *fault);
          }
          const auto size = static_cast<std::int64_t>(Engine::FileSize(next));
          // The limit itself is refused: for a 1000-byte installer, 899 bytes pass and 900 do not.
          if (static_cast<double>(size) >= kMaxPatchShare * static_cast<double>(installer_size)) {
            fs::remove(next);
            throw ReleaseError("the patch from " + base.string() + " is " + std::to_string(size) + " bytes, " +
                               Percent(size, installer_size) + " of the " + std::to_string(installer_size) +
                               "-byte installer: not smaller than 90%, so no delta is made");
          }
          const std::string sha256 = Engine::FileSha256(next);
          boost::system::error_code error;
          // The same patch made again is let through and renamed over its equal; different bytes
          // under a published name stop the run, and the old file stays.
          if (fs::exists(patch) && Engine::FileSha256(patch) != sha256) {
            fs::remove(next);
            throw ReleaseError(patch.string() + ": already published with other content");
          }
          fs::rename(next, patch, error);
          if (error) throw ReleaseError(patch.string() + ": " + error.message());
          entries.push_back({base_sha, Beside(permalink, patch.filename().string()), size, sha256});
          made.push_back({base, patch, size, installer_size});
        }
      }
      std::string fault;
      // A list that cannot be read counts as empty and is replaced by the new entries; `fault` is
      // not reported here.
      auto listed = Engine::ReadDeltas(element, fault).value_or(std::vector<Engine::ReleaseDelta>{});
      for (const auto& entry : patches[*installer]) {
        // Removing before adding keeps one entry for each base of this run, while entries for
        // other bases stay, ahead of the new ones.
        listed.erase(std::remove_if(listed.begin(), listed.end(),
                                    [&](const auto& old) { return old.from_sha256 == entry.from_sha256; }),
                     listed.end());
        listed.push_back(entry);
      }
      Engine::SetDeltas(element, listed);
    }
  }
  if (!found) throw ReleaseError(tree.string() + ": no release of " + product);
  std::vector<std::pair<fs::path, std::string>> replaced;
  // Every reply of the tree is written back here, including those that hold only other products.
  for (const auto& [file, reply] : replies) replaced.emplace_back(file, Engine::ReleaseReplyJson(reply));
  ReplaceFiles(replaced);
  return made;
}

std::vector<std::string> DeltaFaults(const fs::path& tree, const std::vector<fs::path>& bases) {
  std::vector<std::string> faults;
  std::map<std::string, fs::path> base_of;
  // Entries name their base by digest alone, so bases are looked up by it; two with the same
  // content become one, under the later path.
  for (const fs::path& base : bases) base_of[Engine::FileSha256(base)] = base;
  std::set<std::string> used;
  for (const fs::path& file : ReplyFiles(tree)) {
    const auto reply = ReadTreeReply(file);
    if (!reply) continue;
    for (const auto& element : reply->resources) {
      const std::string where = file.string() + " (" + element.product_sku.value_or("") + ")";
      std::string fault;
      const auto deltas = Engine::ReadDeltas(element, fault);
      if (!deltas) {
        faults.push_back(where + ": deltas the updater ignores: " + fault);
        continue;
      }
      for (const auto& delta : *deltas) {
        const auto patch = TreeFile(tree, delta.permalink);
        if (!patch || !fs::is_regular_file(*patch)) {
          faults.push_back(where + ": delta " + delta.permalink + " not found under " + (tree / "files").string());
          continue;
        }
        const auto size = static_cast<std::int64_t>(Engine::FileSize(*patch));
        if (size != delta.size || Engine::FileSha256(*patch) != delta.sha256) {
          faults.push_back(where + ": delta " + patch->string() + " is not the file listed (" + std::to_string(size) +
                           " bytes, " + std::to_string(delta.size) + " listed)");
          continue;
        }
        const auto base = base_of.find(delta.from_sha256);
        if (base == base_of.end()) continue;
        // Marked before the patch is tried, so a base whose patch fails is reported for that alone
        // and not also as having no delta.
        used.insert(base->first);
        const fs::path rebuilt = fs::temp_directory_path() / fs::unique_path("updater-release-%%%%-%%%%-%%%%");
        std::int64_t release_size = 0;
        try {
          release_size = std::stoll(element.size.value_or("0"));
        } catch (const std::exception&) {
        }
        // ApplyPatch yields a reason on failure and nothing on success, so the digests are read
        // only after a patch applied. One match, SHA-256 or MD5, is enough; the fault needs both
        // to differ.
        if (const auto failed = Engine::ApplyPatch(base->second, *patch, rebuilt, release_size)) {
          faults.push_back(where + ": delta " + patch->string() + " does not apply to " + base->second.string() + ": " +
                           *failed);
        } else if (Engine::FileDigests digests; !Engine::AddFile(rebuilt, digests) ||
                   (digests.Sha256Hex() != element.sha256.value_or("") &&
                    digests.Md5Hex() != element.checksum.value_or(""))) {
          faults.push_back(where + ": delta " + patch->string() + " applied to " + base->second.string() +
                           " does not rebuild the installer");
        }
        // The error code overload keeps a failed cleanup from throwing and losing the faults
        // gathered so far.
        boost::system::error_code ignored;
        fs::remove(rebuilt, ignored);
      }
    }
  }
  for (const auto& [sha256, base] : base_of) {
    if (!used.count(sha256)) faults.push_back(tree.string() + ": no delta is made from " + base.string());
  }
  return faults;
}

}  // namespace Vintrel::Release
