// Asks a resources server about one product, as a program embedding the
// update library would: registers the product at its installed version and
// prints what the server says of its latest release.
//   consumer SERVER SKU VERSION
#include <iostream>
#include <stdexcept>

#include "core/UpdateManager.h"
#include "foundation/ProductKey.h"
#include "foundation/ProductStatus.h"
#include "log/LogOutput.h"
#include "scanner/LocalProductInfo.h"

namespace um = Vintrel::UpdateManager;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: consumer SERVER SKU VERSION\n";
    return 2;
  }
  // Standard output is this program's own: the log engine keeps its
  // banners to itself.
  um::SetLogBanners(um::LogBanners::None);
  um::UpdateManager manager("", argv[1]);
  const um::ProductKey key(argv[2], "soft");
  manager.RegisterProduct(um::LocalProductInfo(key, key.id, argv[3]));
  try {
    const um::ProductInfo& product = manager.GetProductInfo(key);
    std::cout << key.id << ": latest " << product.description.latest_version << ", "
              << product.description.size << " bytes, " << um::StatusText(product.installer.status) << "\n";
  } catch (const std::out_of_range&) {
    std::cerr << "consumer: " << key.id << " is not known\n";
    return 1;
  }
  return 0;
}
