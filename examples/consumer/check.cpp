// Asks a resources server about one product, as a program embedding the
// update library would: checks the product at its installed version and
// prints what the server says of its latest release, or why it could not.
//   consumer SERVER SKU VERSION
#include <updatemanager/UpdateManager.h>

#include <iostream>

namespace updates = Vintrel::Updates;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: consumer SERVER SKU VERSION\n";
    return 2;
  }
  updates::Settings settings;
  settings.server = argv[1];
  // Standard output is this program's own.
  settings.banners = updates::Banners::None;
  updates::UpdateManager manager(settings);
  // Blocks until the server answered, or could not be reached.
  const updates::Product product = manager.Check(argv[2], argv[3]);
  if (product.state == updates::State::Failed) {
    std::cerr << "consumer: " << product.sku << ": " << updates::FailureText(product.failure) << "\n";
    return 1;
  }
  std::cout << product.sku << ": latest " << product.latest_version << ", " << product.size << " bytes, "
            << updates::StateText(product.state) << "\n";
  return 0;
}
