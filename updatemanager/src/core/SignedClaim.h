// What the publisher's signature of a release must vouch for.
#pragma once

#include <optional>
#include <vector>

#include "core/UpdateFailure.h"
#include "description/ProductDescription.h"
#include "download/ClaimDate.h"
#include "download/ReleaseSignature.h"
#include "foundation/ProductKey.h"

namespace Vintrel::Engine {

// The claim of `release` for the product `key`: it names the product being
// updated, whatever SKU the element was matched by, so a signature cannot
// move to another product.
ReleaseClaim ClaimOf(const ProductKey& key, const ProductDescription& release);

// What verification will refuse of `release` whatever file arrives, told
// from the reply alone: a signature that does not verify under `keys` (and
// the delegations the reply carries) over the size and SHA-256 the reply
// gives (Unsigned), or a date past (Expired). Nothing when `keys` is empty:
// such releases are checked by their size and MD5 only, which needs the
// file.
std::optional<UpdateFailure> ClaimFault(const ProductKey& key, const ProductDescription& release,
                                        const std::vector<TrustedKey>& keys, ClaimTime now);

}  // namespace Vintrel::Engine
