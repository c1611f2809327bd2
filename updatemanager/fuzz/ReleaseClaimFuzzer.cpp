// The signed claim's readers: the expiry date (each date read must write
// back to the same text, so that one date has one signed form), the claim
// checks over values split from the input at newlines, the trusted-keys
// lines with their " v2" mark, and a reply's delegations (the input as
// JSON), with the keys they would add.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "download/ClaimDate.h"
#include "download/Delegation.h"
#include "download/PublisherKeys.h"
#include "download/ReleaseSignature.h"
#include "foundation/JsonDocument.h"

using namespace Vintrel::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (Fuzzing::SilenceLog(), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto date = ReadClaimDate(text)) {
    if (ClaimDateText(*date) != text) std::abort();
  }

  std::vector<std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) values.push_back(line);
  values.resize(7);
  ReleaseClaim claim{"SKU", values[0], static_cast<std::int64_t>(values[1].size()), values[2], values[3], values[4]};
  claim.rollout = values[5];
  if (!values[6].empty()) claim.expires = values[6];
  static const std::vector<TrustedKey> keys = {TrustedKey(PublicKey{}, false), TrustedKey(PublicKey{1}, true)};
  AuthenticityFault(keys, claim, values[2], claim.size);
  ExpiryFault(claim, ClaimNow());

  try {
    ParseTrustedKeysFile(text, "fuzz");
  } catch (const TrustedKeysError&) {
    // Not a keys file: refused by design.
  }
  try {
    const Delegations delegations = ReadDelegations(ParseJson(text, "fuzz", kResourcesReplyLimits));
    if (delegations.entries.size() > kMaxDelegations || (delegations.fault && !delegations.entries.empty())) {
      std::abort();
    }
    WithDelegatedKeys(keys, delegations.entries, ClaimNow());
  } catch (const std::exception&) {
    // Not JSON: refused by design.
  }
  return 0;
}
