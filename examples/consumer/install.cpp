// Brings one product up to date, as a program embedding the update library
// would: checks it, downloads the latest release with its progress, and
// runs the verified installer silently.
//   consumer-install SERVER SKU VERSION
#include <updatemanager/UpdateManager.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace updates = Vintrel::Updates;

namespace {

// The library moves a product on only when polled: this program polls ten
// times a second until the product leaves the state it is in.
updates::Product PollWhile(updates::UpdateManager& manager, const std::string& sku, updates::State state) {
  updates::Product product = manager.Find(sku);
  while (product.state == state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    manager.Poll();
    product = manager.Find(sku);
  }
  return product;
}

int Fail(const updates::Product& product) {
  std::cerr << "consumer-install: " << product.sku << ": " << updates::FailureText(product.failure) << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: consumer-install SERVER SKU VERSION\n";
    return 2;
  }
  updates::Settings settings;
  settings.server = argv[1];
  settings.banners = updates::Banners::None;
  updates::UpdateManager manager(settings);
  // Called from Poll, on this thread: one line per whole percent, the last
  // once the file is verified.
  int shown = -1;
  manager.SetListener([&shown](const updates::Product& product) {
    const bool downloaded = product.state == updates::State::ReadyToInstall;
    if ((product.state != updates::State::Downloading && !downloaded) || product.progress < 0) return;
    const int percent = static_cast<int>(product.progress * 100);
    if (percent == shown) return;
    shown = percent;
    std::cout << "downloading " << percent << "%" << std::endl;
  });

  const std::string sku = argv[2];
  updates::Product product = manager.Check(sku, argv[3]);
  if (product.state == updates::State::Failed) return Fail(product);
  if (product.state == updates::State::UpToDate) {
    std::cout << sku << " " << product.installed_version << " is up to date\n";
    return 0;
  }
  if (!manager.Download(sku)) return Fail(manager.Find(sku));
  product = PollWhile(manager, sku, updates::State::Downloading);
  if (product.state != updates::State::ReadyToInstall) return Fail(product);
  std::cout << "verified " << product.installer_path << "\n";

  if (!manager.Install(sku)) return Fail(manager.Find(sku));
  product = PollWhile(manager, sku, updates::State::Installing);
  if (product.state != updates::State::Installed) return Fail(product);
  std::cout << sku << " " << product.installed_version << " installed\n";
  return 0;
}
