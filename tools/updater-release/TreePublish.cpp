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

// What the store holds under a file's key.
enum class Held { Nothing, Same, Other };

Held Compare(const LocalFile& file, const std::map<std::string, StoredObject>& stored, ObjectStore& store) {
  const auto held = stored.find(file.key);
  if (held == stored.end()) return Held::Nothing;
  if (held->second.size != file.size) return Held::Other;
  // An ETag that is no MD5 (an object sent in parts) may still hold the
  // same bytes: the SHA-256 this tool stores with what it sends tells.
  if (held->second.etag == file.md5 || store.StoredSha256(file.key) == file.sha256) return Held::Same;
  return Held::Other;
}

// Sends each of `files` the store does not hold as it is.
void Send(const std::vector<LocalFile>& files, const std::vector<Held>& held,
          const std::map<std::string, std::string>& headers, ObjectStore& store, bool dry_run, std::ostream& progress,
          std::size_t& sent, std::size_t& unchanged) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const LocalFile& file = files[i];
    if (held[i] == Held::Same) {
      progress << file.key << ": unchanged" << std::endl;
      ++unchanged;
      continue;
    }
    if (!dry_run) store.Put(file.key, file.path, file.md5, file.sha256, headers);
    progress << file.key << (dry_run ? ": would be sent (" : ": sent (") << Size(file.size) << ")" << std::endl;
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

using ReplyTextsByKey = std::map<std::string, std::vector<std::string>>;

// The texts of each reply the store holds.
ReplyTextsByKey StoredReplyTexts(ObjectStore& store, const std::map<std::string, StoredObject>& stored) {
  ReplyTextsByKey texts;
  for (const auto& [key, object] : stored) texts[key] = ReplyTexts(store.Get(key), key);
  return texts;
}

// The first reply among `replies` that names the file `key`.
const std::string* NamingReply(const ReplyTextsByKey& replies, const std::string& key) {
  for (const auto& [reply, texts] : replies) {
    if (Names(texts, key)) return &reply;
  }
  return nullptr;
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
  for (const LocalFile& file : files) {
    if (file.size > kMaxObjectSize) {
      throw ReleaseError(file.key + ": larger than the 5 GiB one upload may send; nothing was sent");
    }
  }

  const auto stored_files = store.List("files/");
  const auto stored_replies = store.List("api/");
  std::vector<Held> files_held;
  for (const LocalFile& file : files) files_held.push_back(Compare(file, stored_files, store));
  std::vector<Held> replies_held;
  for (const LocalFile& reply : replies) replies_held.push_back(Compare(reply, stored_replies, store));

  // The store's replies before this publish: caches may serve them for a
  // while yet, so what they name stays. Read only when needed.
  const bool replacing = std::count(files_held.begin(), files_held.end(), Held::Other) > 0;
  const ReplyTextsByKey before =
      replacing || delete_unnamed ? StoredReplyTexts(store, stored_replies) : ReplyTextsByKey{};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files_held[i] != Held::Other) continue;
    // Caches keep a file for good: other bytes under a name a reply already
    // gives would reach some users and not others.
    if (const std::string* naming = NamingReply(before, files[i].key)) {
      throw ReleaseError(files[i].key + ": the store holds other content under this name, which " + *naming +
                         " names; give the new file a name of its own (nothing was sent)");
    }
  }

  PublishCounts counts;
  // Every file before any reply: a reply must never be served before the
  // files it names can be.
  Send(files, files_held, {{"Cache-Control", kFileCacheControl}, {"Content-Type", "application/octet-stream"}}, store,
       dry_run, progress, counts.files, counts.unchanged);
  Send(replies, replies_held, {{"Cache-Control", kReplyCacheControl}, {"Content-Type", "application/json"}}, store,
       dry_run, progress, counts.replies, counts.unchanged);
  if (!delete_unnamed) return counts;

  // The store's replies as they are now (or, for a dry run, would be).
  ReplyTextsByKey now = dry_run ? before : StoredReplyTexts(store, store.List("api/"));
  if (dry_run) {
    for (const LocalFile& reply : replies) now[reply.key] = ReplyTexts(ReadFileText(reply.path), reply.key);
  }
  std::set<std::string> tree_keys;
  for (const LocalFile& file : files) tree_keys.insert(file.key);
  for (const auto& [key, object] : stored_files) {
    if (tree_keys.count(key)) continue;
    if (const std::string* naming = NamingReply(now, key)) {
      progress << key << ": kept, named by " << *naming << std::endl;
      ++counts.kept;
    } else if (const std::string* named = NamingReply(before, key)) {
      progress << key << ": kept, named by " << *named << " as it was before (caches may still serve it)" << std::endl;
      ++counts.kept;
    } else {
      if (!dry_run) store.Delete(key);
      progress << key << (dry_run ? ": would be deleted" : ": deleted") << std::endl;
      ++counts.deleted;
    }
  }
  return counts;
}

}  // namespace Vintrel::Release
