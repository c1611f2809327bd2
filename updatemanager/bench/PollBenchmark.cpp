// Measures one PollStatuses tick over 1000 products in typical statuses.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/UpdateEngine.h"
#include "support/TempDir.h"

namespace um = Vintrel::Engine;

int main() {
  constexpr int kProducts = 1000;
  constexpr int kTicks = 200;
  um::Testing::TempDir dir;
  setenv("XDG_DOWNLOAD_DIR", dir.Path().string().c_str(), 1);
  // No server answers here; every product's description is filled directly.
  um::UpdateEngine manager("", "127.0.0.1:1");
  std::vector<um::LocalProductInfo> products;
  for (int i = 0; i < kProducts; ++i) {
    um::LocalProductInfo product(um::ProductKey("SKU-" + std::to_string(i)), "Product", i % 4 == 0 ? "3.0" : "1.0");
    product.get_resources = false;
    product.uninstaller = (dir.Path() / ("uninstall-" + std::to_string(i))).string();
    products.push_back(product);
  }
  manager.ProcessProductInfo(products);
  for (int i = 0; i < kProducts; ++i) {
    um::ProductInfo& info = manager.GetProductInfo(um::ProductKey("SKU-" + std::to_string(i)));
    info.description.latest_version = "2.0";
    info.description.permalink = "http://127.0.0.1:1/files/setup-" + std::to_string(i) + ".exe";
    const std::string file = (dir.Path() / ("setup-" + std::to_string(i) + ".exe")).string();
    // A quarter up to date, a quarter needing the update, a quarter paused
    // half-way, a quarter with a confirmed installer.
    if (i % 4 >= 2) std::ofstream(file) << std::string(1000, 'x');
    if (i % 4 == 3) std::ofstream(file + ".confirm") << R"({"size": "1000", "checksum": "x", "extension": ".exe"})";
  }
  for (int i = 0; i < kProducts; ++i) manager.RescanProduct(um::ProductKey("SKU-" + std::to_string(i)));

  std::vector<double> ticks;
  for (int tick = 0; tick < kTicks; ++tick) {
    const auto start = std::chrono::steady_clock::now();
    manager.PollStatuses();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    ticks.push_back(took.count());
  }
  std::sort(ticks.begin(), ticks.end());
  std::printf("PollStatuses over %d products: median %.3f ms, 95th percentile %.3f ms, worst %.3f ms (%d ticks)\n",
              kProducts, ticks[ticks.size() / 2], ticks[ticks.size() * 95 / 100], ticks.back(), kTicks);
  return 0;
}
