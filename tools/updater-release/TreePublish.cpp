#include "TreePublish.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <set>

#include "ReleaseFiles.h"
#include "SigningKey.h"
#include "TreeReplies.h"
#include "foundation/FileDigest.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;

namespace {

struct LocalFile {
  std::string key;
  fs::path path;
  std::uint64_t size = 0;
  std::string md5;
  std::string sha256;
};

LocalFile Describe(const fs::path& tree, const fs::path& path) {
  LocalFile file;
  file.path = path;
  file.key = path.lexically_relative(tree).generic_string();
  Engine::FileDigests digests;
  if (!Engine::AddFile(path, digests)) throw ReleaseError(path.string() + ": cannot be read");
  file.size = Engine::FileSize(path);
  file.md5 = digests.Md5Hex();
  file.sha256 = digests.Sha256Hex();
  return file;
}

// Every file under the tree's files/, which must all be plain files.
std::vector<LocalFile> TreeFiles(const fs::path& tree) {
  std::vector<LocalFile> files;
  boost::system::error_code error;
  if (!fs::is_directory(tree / "files", error)) return files;
  for (fs::recursive_directory_iterator entry(tree / "files", error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::file_type type = entry->symlink_status().type();
    if (type == fs::directory_file) continue;
    if (type != fs::regular_file) throw ReleaseError(entry->path().string() + ": not a plain file; not published");
    files.push_back(Describe(tree, entry->path()));
  }
  if (error) throw ReleaseError((tree / "files").string() + ": " + error.message());
  std::sort(files.begin(), files.end(), [](const LocalFile& a, const LocalFile& b) { return a.key < b.key; });
  return files;
}

std::string Size(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// Sends each of `files` the store does not hold as it is; `immutable`
// files are cached for good, so replacing one is worth a word.
void Send(const std::vector<LocalFile>& files, const std::map<std::string, StoredObject>& stored, bool immutable,
          const std::map<std::string, std::string>& headers, ObjectStore& store, bool dry_run, std::ostream& progress,
          std::size_t& sent, std::size_t& unchanged) {
  for (const LocalFile& file : files) {
    const auto held = stored.find(file.key);
    if (held != stored.end() && held->second.size == file.size && held->second.etag == file.md5) {
      progress << file.key << ": unchanged" << std::endl;
      ++unchanged;
      continue;
    }
    const std::string replacing = immutable && held != stored.end() ? ", replacing other content" : "";
    if (dry_run) {
      progress << file.key << ": would be sent (" << Size(file.size) << replacing << ")" << std::endl;
    } else {
      store.Put(file.key, file.path, file.md5, file.sha256, headers);
      progress << file.key << ": sent (" << Size(file.size) << replacing << ")" << std::endl;
    }
    ++sent;
  }
}

// Every text in a reply, its escapes undone.
void CollectTexts(const boost::property_tree::ptree& node, std::vector<std::string>& texts) {
  if (node.empty()) {
    std::string decoded;
    try {
      Poco::URI::decode(node.data(), decoded);
    } catch (const Poco::Exception&) {
      decoded = node.data();
    }
    texts.push_back(decoded);
  }
  for (const auto& child : node) CollectTexts(child.second, texts);
}

// Whether a reply's texts name the file `key` (files/NAME). Generous: a
// text that holds the name anywhere keeps the file.
bool Names(const std::vector<std::string>& texts, const std::string& key) {
  const std::string name = key.substr(key.find('/') + 1);
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(name) != std::string::npos; });
}

// The texts of a reply in the store; its whole body when it is no JSON.
std::vector<std::string> ReplyTexts(const std::string& body, const std::string& key) {
  std::vector<std::string> texts;
  try {
    CollectTexts(Engine::ParseJson(body, key), texts);
  } catch (const boost::property_tree::json_parser_error&) {
    texts.push_back(body);
  }
  return texts;
}

}  // namespace

PublishCounts PublishTree(const fs::path& tree, ObjectStore& store, bool dry_run, bool delete_unnamed,
                          std::ostream& progress) {
  boost::system::error_code error;
  if (!fs::is_directory(tree / "api", error) && !fs::is_directory(tree / "files", error)) {
    throw ReleaseError(tree.string() + ": not a static tree (no api/ or files/ in it)");
  }
  const std::vector<LocalFile> files = TreeFiles(tree);
  std::vector<LocalFile> replies;
  for (const fs::path& reply : ReplyFiles(tree)) replies.push_back(Describe(tree, reply));

  PublishCounts counts;
  // Every file before any reply: a reply must never be served before the
  // files it names can be.
  const auto stored_files = store.List("files/");
  Send(files, stored_files, true, {{"Cache-Control", kFileCacheControl}, {"Content-Type", "application/octet-stream"}},
       store, dry_run, progress, counts.files, counts.unchanged);
  Send(replies, store.List("api/"), false,
       {{"Cache-Control", kReplyCacheControl}, {"Content-Type", "application/json"}}, store, dry_run, progress,
       counts.replies, counts.unchanged);
  if (!delete_unnamed) return counts;

  // The store's replies as they are now (or would be): this tree's, and
  // those of other products published there.
  std::map<std::string, std::vector<std::string>> reply_texts;
  for (const auto& [key, object] : store.List("api/")) reply_texts[key] = ReplyTexts(store.Get(key), key);
  // A dry run has sent nothing: the tree's replies are the ones that will be.
  if (dry_run) {
    for (const LocalFile& reply : replies) reply_texts[reply.key] = ReplyTexts(ReadFileText(reply.path), reply.key);
  }
  std::set<std::string> tree_keys;
  for (const LocalFile& file : files) tree_keys.insert(file.key);
  for (const auto& [key, object] : stored_files) {
    if (tree_keys.count(key)) continue;
    const auto naming = std::find_if(reply_texts.begin(), reply_texts.end(),
                                     [&, &key = key](const auto& reply) { return Names(reply.second, key); });
    if (naming != reply_texts.end()) {
      progress << key << ": kept, named by " << naming->first << std::endl;
      ++counts.kept;
    } else if (dry_run) {
      progress << key << ": would be deleted" << std::endl;
      ++counts.deleted;
    } else {
      store.Delete(key);
      progress << key << ": deleted" << std::endl;
      ++counts.deleted;
    }
  }
  return counts;
}

}  // namespace Vintrel::Release
