// The library's own states and failure kinds as the programming interface
// names them.
#pragma once

#include <updatemanager/Failure.h>
#include <updatemanager/Product.h>

#include "download/DownloadRequest.h"
#include "download/TransferFault.h"
#include "foundation/ProductStatus.h"

namespace Vintrel::Updates {

State StateOf(::Vintrel::UpdateManager::ProductStatus status);

// Why a check brought no release; a 404 is the server's word that it has
// none (SaysNotFound), as for the updater program.
Failure FailureOf(const ::Vintrel::UpdateManager::TransferFault& fault);

Failure FailureOf(::Vintrel::UpdateManager::DownloadFailure failure);

}  // namespace Vintrel::Updates
