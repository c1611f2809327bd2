#include "TreeKeys.h"

#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>

#include "ReleaseFiles.h"
#include "description/Channel.h"
#include "description/ReleaseElement.h"
#include "download/Base64.h"
#include "download/PublisherKeys.h"
#include "download/ReleaseSignature.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;

std::vector<fs::path> ReplyFiles(const fs::path& tree) {
  std::vector<fs::path> files;
  boost::system::error_code error;
  for (fs::recursive_directory_iterator entry(tree / "api" / "resources", error), end; !error && entry != end;
       entry.increment(error)) {
    // One reply per channel.
    if (entry.depth() == 3 && Engine::IsChannelName(entry->path().filename().string()) &&
        fs::is_regular_file(entry->path())) {
      files.push_back(entry->path());
    }
  }
  return files;
}

namespace {

bool SignedBy(const Engine::PublicKey& key, const std::string& message, const std::optional<std::string>& signature) {
  if (!signature) return false;
  const auto bytes = Engine::DecodeBase64(*signature);
  return bytes && Engine::VerifiesUnder(key, message, *bytes);
}

}  // namespace

std::optional<std::string> ForeignKeyFault(const fs::path& tree, const SigningKey& key, const std::string& key_file,
                                           const std::optional<Engine::Delegation>& published) {
  const Engine::PublicKey public_key = key.Public();
  const std::string line = Engine::EncodeBase64({public_key.begin(), public_key.end()});
  if (published && published->key == line) return std::nullopt;
  bool any = false;
  std::vector<std::string> delegated;
  for (const fs::path& file : ReplyFiles(tree)) {
    Engine::ReleaseReply reply;
    try {
      reply = Engine::ReadReleaseReply(Engine::ParseJson(ReadFileText(file), file.string()));
    } catch (const std::exception&) {
      // A reply nobody can read vouches for no key; the command reports it.
      continue;
    }
    for (const Engine::Delegation& delegation : reply.delegations) {
      if (delegation.key == line || SignedBy(public_key, Engine::DelegationMessage(delegation), delegation.signature)) {
        return std::nullopt;
      }
      delegated.push_back(delegation.key);
    }
    for (const Engine::ReleaseElement& element : reply.resources) {
      any = true;
      std::int64_t size = 0;
      boost::conversion::try_lexical_convert(element.size.value_or("0"), size);
      Engine::ReleaseClaim claim{element.product_sku.value_or(""), element.version.value_or(""), size,
                                 element.sha256.value_or(""), "", element.silent_arguments};
      claim.platform = file.parent_path().filename().string();
      claim.rollout = element.rollout;
      claim.expires = element.expires;
      if (SignedBy(public_key, Engine::SignedMessage(claim), element.signature)) return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  std::string now = delegated.empty() ? "another key signs it now (the one its updaters trust)"
                                      : "it is signed now by the release key its delegation names, " +
                                            delegated.front() + " " + Engine::kRequiresV2Mark;
  return key_file + " (trusted-keys line " + line + " " + Engine::kRequiresV2Mark + ") does not sign " +
         tree.string() + ": " + now + ". Its updaters would refuse every release signed with this key; give " +
         "--new-key to sign with it all the same, once they trust it";
}

}  // namespace Vintrel::Release
