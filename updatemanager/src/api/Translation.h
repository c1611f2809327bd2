// The library's own states and failure kinds as the programming interface
// names them.
#pragma once

#include <updatemanager/Failure.h>
#include <updatemanager/Product.h>

#include "core/UpdateFailure.h"
#include "download/BackgroundDownloader.h"
#include "foundation/ProductStatus.h"

namespace Vintrel::Updates {

State StateOf(::Vintrel::Engine::ProductStatus status);

// The public kind of each of the library's failure kinds.
Failure PublicFailureOf(::Vintrel::Engine::FailureKind kind);

// Why a check brought no release (a 404 is the server's word that it has
// none).
Failure PublicFailureOf(const ::Vintrel::Engine::TransferFault& fault);
// Why its last download failed, as the transfer saw it where it can tell.
Failure PublicFailureOf(const ::Vintrel::Engine::BackgroundDownloader& downloader);

}  // namespace Vintrel::Updates
