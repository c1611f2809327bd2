#include "download/HttpHeaderText.h"

#include <gtest/gtest.h>

namespace Vintrel::UpdateManager {
namespace {

TEST(HttpHeaderText, ExtensionOfTheLastPathSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"/files/setup.exe", ".exe"}, {"/a/b.tar.gz", ".gz"}, {"/dir/", ""},   {"/v1.2/", ".2"},   {"", ""},
      {"/", ""},                    {"/files/..", ""},      {"/files/.", ""}, {"/noext", ""},     {"//x.msi//", ".msi"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(ExtensionOfLastSegment(path), extension) << path;
}

TEST(HttpHeaderText, ExtensionFromContentDisposition) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"attachment; filename=setup.exe", ".exe"},
      {"attachment; filename=\"setup.exe\"", ".exe"},
      {"attachment;filename=\"app.v2.zip\"", ".zip"},
      {"attachment; filename=\"My Setup.exe\"", std::nullopt},
      {"attachment; filename=README", std::nullopt},
      {"inline", std::nullopt},
      {"attachment; FILENAME=setup.exe", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, extension] : cases) EXPECT_EQ(ExtensionFromContentDisposition(value), extension) << value;
}

TEST(HttpHeaderText, ContentRangeTotal) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"bytes */1000", 1000},
      {"bytes 0-99/1200", 1200},
      {"bytes */ 77", 77},
      {"bytes */12abc", 12},
      {"bytes */abc", std::nullopt},
      {"bytes */", std::nullopt},
      {"bytes */99999999999999999999999", std::nullopt},
      {"no slash", std::nullopt},
  };
  for (const auto& [value, total] : cases) EXPECT_EQ(ContentRangeTotal(value), total) << value;
}

TEST(HttpHeaderText, RequestTargetIsEncodedTwice) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/api/resources/soft/A%3BB/linux/latest", "/api/resources/soft/A%3BB/linux/latest"},
      {"http://h/a,b;c", "/a%252Cb%3Bc"},
      {"http://h/My%20Setup.exe", "/My%2520Setup.exe"},
      {"http://h/file.exe?token=a%2Fb&x=1", "/file.exe?token=a%252Fb&x=1"},
      {"http://h", "/"},
  };
  for (const auto& [url, target] : cases) EXPECT_EQ(RequestTarget(Poco::URI(url)), target) << url;
}

}  // namespace
}  // namespace Vintrel::UpdateManager
