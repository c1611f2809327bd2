#include "foundation/ProductStatus.h"

#include <gtest/gtest.h>

namespace Vintrel::UpdateManager {
namespace {

TEST(ProductStatus, EveryValueHasItsText) {
  const std::pair<int, std::string> cases[] = {
      {0, "unknown"},
      {1, "up-to-date"},
      {2, "update needed"},
      {3, "waiting for other downloads"},
      {4, "download in progress"},
      {5, "download paused"},
      {6, "download error"},
      {7, "installer available"},
      {8, "installer start"},
      {9, "install in progress"},
      {10, "install complete"},
      {11, "uninstaller start"},
      {12, "uninstall in progress"},
      {13, "uninstall complete"},
      {14, "latest update doesn't support this OS"},
      {15, "error"},
      {16, "<error state unknown>"},
      {-1, "<error state unknown>"},
      {1000, "<error state unknown>"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(StatusText(static_cast<ProductStatus>(value)), text) << value;
  }
  EXPECT_EQ(static_cast<int>(ProductStatus::UnsupportedOS), 14);
  EXPECT_EQ(static_cast<int>(ProductStatus::Error), 15);
}

}  // namespace
}  // namespace Vintrel::UpdateManager
