/*
 * Decides whether a key may sign a tree by searching its replies for one proof: a delegation that
 * names or was signed by the key, or a release that verifies under it. The first proof ends the
 * search with no fault; without one, the refusal text is built.
 */
#include "TreeKeys.h"

#include "TreeReplies.h"
#include "download/Base64.h"
#include "download/PublisherKeys.h"
#include "download/ReleaseSignature.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;


std::optional<std::string> ForeignKeyFault(const fs::path& tree, const SigningKey& key, const std::string& key_file) {
  const Engine::PublicKey public_key = key.Public();
  const std::string line = Engine::EncodeBase64({public_key.begin(), public_key.end()});
  bool any = false;
  std::vector<std::string> delegated;
  for (const fs::path& file : ReplyFiles(tree)) {
    // A reply nobody can read vouches for no key; the command reports it.
    const auto reply = ReadTreeReply(file);
    if (!reply) continue;
    for (const Engine::Delegation& delegation : reply->delegations) {
      if (delegation.key == line || SignedBy(public_key, Engine::DelegationMessage(delegation), delegation.signature)) {
        return std::nullopt;
      }
      delegated.push_back(delegation.key);
    }
    for (const Engine::ReleaseElement& element : reply->resources) {
      any = true;
      if (SignedBy(public_key, Engine::SignedMessage(ClaimOfElement(element, file)), element.signature)) {
        return std::nullopt;
      }
    }
  }
  // Delegations do not set `any`: a tree whose readable replies hold no release takes the key,
  // even when a delegation names another.
  if (!any) return std::nullopt;
  // With several delegations collected, the text names just the first one met.
  std::string now = delegated.empty() ? "another key signs it now (the one its updaters trust)"
                                      : "it is signed now by the release key its delegation names, " +
                                            delegated.front() + " " + Engine::kRequiresV2Mark;
  return key_file + " (trusted-keys line " + line + " " + Engine::kRequiresV2Mark + ") does not sign " +
         tree.string() + ": " + now + ". Its updaters would refuse every release signed with this key; give " +
         "--new-key to sign with it all the same, once they trust it";
}

}  // namespace Vintrel::Release
