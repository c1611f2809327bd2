// What the publisher's signature of a release must vouch for.
#pragma once

#include "description/ProductDescription.h"
#include "download/ReleaseSignature.h"
#include "foundation/ProductKey.h"

namespace Vintrel::Engine {

// The claim of `release` for the product `key`: it names the product being
// updated, whatever SKU the element was matched by, so a signature cannot
// move to another product.
ReleaseClaim ClaimOf(const ProductKey& key, const ProductDescription& release);

}  // namespace Vintrel::Engine
