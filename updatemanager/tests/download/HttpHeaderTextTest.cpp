#include "download/HttpHeaderText.h"

#include <gtest/gtest.h>

namespace Vintrel::Engine {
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

TEST(HttpHeaderText, ContentRangeOfAPartialAnswer) {
  const struct {
    std::string value;
    std::optional<ByteRange> range;
  } cases[] = {
      {"bytes 2000-2099/2100", ByteRange{2000, 2099, 2100}},
      {"Bytes  0-0/*", ByteRange{0, 0, std::nullopt}},
      {" bytes 5-9/10 ", ByteRange{5, 9, 10}},
      {"bytes 9-5/10", std::nullopt},
      {"bytes 5-10/10", std::nullopt},
      {"bytes 5-9/10x", std::nullopt},
      {"bytes -9/10", std::nullopt},
      {"bytes 5-/10", std::nullopt},
      {"bytes */10", std::nullopt},
      {"items 5-9/10", std::nullopt},
      {"bytes 99999999999999999999-99999999999999999999/*", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto range = ContentRangeOf(c.value);
    ASSERT_EQ(range.has_value(), c.range.has_value()) << c.value;
    if (!range) continue;
    EXPECT_EQ(range->first, c.range->first) << c.value;
    EXPECT_EQ(range->last, c.range->last) << c.value;
    EXPECT_EQ(range->total, c.range->total) << c.value;
  }
}

TEST(HttpHeaderText, RetryAfterInSecondsOrUntilADate) {
  // Wed, 16 Dec 2026 12:00:00 GMT.
  const auto now = std::chrono::system_clock::from_time_t(1797422400);
  using std::chrono::seconds;
  const std::pair<std::string, std::optional<seconds>> cases[] = {
      {"120", seconds(120)},
      {" 5 ", seconds(5)},
      {"0", seconds(0)},
      {"99999999999", std::chrono::hours(24)},
      {"Wed, 16 Dec 2026 12:01:30 GMT", seconds(90)},
      {"Wed, 16 Dec 2026 11:00:00 GMT", seconds(0)},
      {"Thu, 17 Dec 2026 13:00:00 GMT", std::chrono::hours(24)},
      {"Wed, 16 Dec 2739 06:01:30 GMT", std::chrono::hours(24)},
      {"Mon, 01 Jan 1900 00:00:00 GMT", seconds(0)},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"16 Dec 2026 12:01:30", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, wait] : cases) EXPECT_EQ(RetryAfter(value, now), wait) << '"' << value << '"';
}

TEST(HttpHeaderText, WithoutPassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:secret@host/x", "http://user@host/x"},
      {"https://user:se:cr@et@host:8443/x?y=z", "https://user@host:8443/x?y=z"},
      {"user:secret@host/setup.exe", "user@host/setup.exe"},
      {"http://user@host/x", "http://user@host/x"},
      {"http://host:80/a@b", "http://host:80/a@b"},
      {"http://host/x?u=a:b@c", "http://host/x?u=a:b@c"},
      {"http://:secret@host", "http://@host"},
      {"", ""},
  };
  for (const auto& [url, logged] : cases) EXPECT_EQ(WithoutPassword(url), logged) << url;
}

TEST(HttpHeaderText, RequestTargetKeepsTheEscapesOfTheUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/api/resources/soft/A%3BB/linux/latest", "/api/resources/soft/A%3BB/linux/latest"},
      {"http://h/api/resources/soft/A;B/linux/latest", "/api/resources/soft/A%3BB/linux/latest"},
      {"http://h/a,b;c", "/a%2Cb%3Bc"},
      {"http://h/My%20Setup.exe", "/My%20Setup.exe"},
      {"http://h/My Setup.exe", "/My%20Setup.exe"},
      {"http://h/file.exe?sig=a%2Fb&x=1;y,z/w?v", "/file.exe?sig=a%2Fb&x=1;y,z/w?v"},
      {"http://h/100%/x%4", "/100%25/x%254"},
      {"http://h/caf\xc3\xa9\\\"<>^`{|}", "/caf%C3%A9%5C%22%3C%3E%5E%60%7B%7C%7D"},
      {"http://h/a(b)!$'*+=:@~", "/a(b)!$'*+=:@~"},
      {"http://user:pw@h:81/x#frag?not", "/x"},
      {"http://h", "/"},
      {"http://h?q=1", "/?q=1"},
      {"https://h#top", "/"},
  };
  for (const auto& [url, target] : cases) EXPECT_EQ(RequestTarget(url), target) << url;
}

TEST(HttpHeaderText, RedirectsKeepTheTextOfTheirLocation) {
  const std::string base = "http://h:81/dir/My%20Setup.exe?x=1";
  const std::pair<std::string, std::string> cases[] = {
      {"https://cdn/file%20a.exe?sig=a%2Fb", "https://cdn/file%20a.exe?sig=a%2Fb"},
      {"HTTP://cdn/x", "HTTP://cdn/x"},
      {"//cdn/a%2Fb", "http://cdn/a%2Fb"},
      {"/other/a%2Fb?s=%2F", "http://h:81/other/a%2Fb?s=%2F"},
      {"next.exe", "http://h:81/dir/next.exe"},
      {"../up.exe", "http://h:81/up.exe"},
  };
  for (const auto& [location, url] : cases) EXPECT_EQ(ResolveLocation(base, location), url) << location;
}

}  // namespace
}  // namespace Vintrel::Engine
