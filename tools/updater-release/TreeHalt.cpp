/*
 * Sets or clears one product's halt flag across a tree in two passes: replies are read and changed
 * in memory, and only once all could be read are those holding the product written together
 * through ReplaceFiles.
 */
#include "TreeHalt.h"

#include <boost/filesystem/operations.hpp>

#include "ReleaseFiles.h"
#include "TreeReplies.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;

std::size_t SetRolloutHalted(const fs::path& tree, const std::string& sku, bool halted) {
  std::vector<std::pair<fs::path, Engine::ReleaseReply>> changed;
  for (const fs::path& file : ReplyFiles(tree)) {
    auto reply = ReadTreeReply(file);
    if (!reply) throw ReleaseError(file.string() + ": not a reply the tool can read");
    bool holds = false;
    for (auto& element : reply->resources) {
      if (element.product_sku.value_or("") != sku) continue;
      holds = true;
      // Clearing empties the optional rather than storing false, so a release is left with either
      // true or no value.
      element.rollout_halted = halted ? std::optional<bool>(true) : std::nullopt;
    }
    if (holds) changed.emplace_back(file, std::move(*reply));
  }
  if (changed.empty()) throw ReleaseError(tree.string() + ": no release of " + sku);
  std::vector<std::pair<fs::path, std::string>> replaced;
  for (const auto& [file, reply] : changed) replaced.emplace_back(file, Engine::ReleaseReplyJson(reply));
  ReplaceFiles(replaced);
  return changed.size();
}

}  // namespace Vintrel::Release
