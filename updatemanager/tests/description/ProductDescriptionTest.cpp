/*
 * Checks how a product's description is built from a resource server's reply: the request URL, the
 * reading of one JSON element into a ProductDescription, the pairing of a whole reply with known
 * products, and the comparison of platform limits with a running system. Most tests parse a JSON
 * literal, pass it to AddResourceServerInfo or MatchResourceElements, and then check the fields
 * that changed. Where the log matters, a LogCapture is made just before the call, so its text
 * belongs to that call. Tests with inline release notes point XDG_STATE_HOME at a temporary folder
 * first, because reading such an element writes a file.
 */
#include "description/ProductDescription.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <map>

#include "foundation/JsonDocument.h"
#include "log/Log.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::LogCapture;
using Testing::ReadFile;
using Testing::ScopedEnv;
using Testing::TempDir;

// The two literals join into one with nothing between them, so the searched text runs
// "...AddResourceServerInfoParse error: ".
constexpr char kParseError[] = "Vintrel::Engine::ProductDescription::AddResourceServerInfo" "Parse error: ";

// The type is fixed to "soft" and the local version to "1.0". An empty name leaves room for the
// server's name; a given one is kept over it.
ProductDescription Product(const std::string& id, const std::string& name = "") {
  return ProductDescription(LocalProductInfo(ProductKey(id, "soft"), name, "1.0"));
}

TEST(ProductDescription, MakesTheResourcesUrl) {
  // Several ids share one path segment, joined by a bare ";". The host part is used as given, with
  // or without a scheme or a path prefix.
  EXPECT_EQ(MakeResourcesUrl("https://res.example.com", "soft", {"1042", "1051"}, "windows", "latest"),
            "https://res.example.com/api/resources/soft/1042;1051/windows/latest");
  EXPECT_EQ(MakeResourcesUrl("127.0.0.1:8765/prefix", "firmware", {"SKU-1"}, "linux", "latest"),
            "127.0.0.1:8765/prefix/api/resources/firmware/SKU-1/linux/latest");
  // A ";" inside an id becomes %3B, so "x/y" and "z;w" give x%2Fy;z%3Bw and the one bare ";" still
  // separates exactly two ids.
  EXPECT_EQ(MakeResourcesUrl("h", "a b", {"x/y", "z;w"}, "p?q", "#"), "h/api/resources/a%20b/x%2Fy;z%3Bw/p%3Fq/%23");
}

TEST(ProductDescription, EachIdIsOnePathSegment) {
  // "%" is escaped too, so an id that already holds %2F turns into %252F and one decoding gives
  // the id back, not a slash. A segment of just "." or ".." would be resolved as a path step,
  // hence %2E; "..." has no such meaning and stays. Text beyond ASCII is escaped byte by byte: the
  // two UTF-8 bytes of the last letter give %C3%A9.
  const std::pair<std::string, std::string> cases[] = {
      {"Vintrel_Demo-2.0", "Vintrel_Demo-2.0"},
      {"../../admin/x", "..%2F..%2Fadmin%2Fx"},
      {"A%2F..%2F..%2Fadmin", "A%252F..%252F..%252Fadmin"},
      {"A?x=1", "A%3Fx%3D1"},
      {"A#frag", "A%23frag"},
      {"My SKU", "My%20SKU"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"caf\xc3\xa9", "caf%C3%A9"},
  };
  for (const auto& [id, segment] : cases) EXPECT_EQ(PathSegment(id), segment) << id;
}

TEST(ProductDescription, AddResourceServerInfoFillsTheServerPart) {
  ProductDescription product = Product("1042");
  // The sku differs from the key, so the match rests on product_id, which is a JSON number here
  // and still equals the text id "1042".
  const bool added = product.AddResourceServerInfo(ParseJson(R"({
      "product_sku": "SKU-9", "product_id": 1042, "name": "Editor", "permalink": "http://h/setup.exe",
      "version": "2.1.0", "links": {"product_page": {"href": "http://h/editor"}}, "resources_site_link": "http://h/site",
      "platform_min_version": "6.1", "platform_max_version": "10", "platform_display_version": "Windows 7 or later",
      "size": 123456, "checksum": "0123456789abcdef0123456789abcdef"})"));
  ASSERT_TRUE(added);
  EXPECT_EQ(product.name, "Editor");
  EXPECT_EQ(product.permalink, "http://h/setup.exe");
  EXPECT_EQ(product.latest_version, "2.1.0");
  // The element also has a resources_site_link; the product_page link goes before it, and the site
  // link is only the fallback.
  EXPECT_EQ(product.product_page, "http://h/editor");
  EXPECT_EQ(product.release_notes_url, "");
  EXPECT_EQ(product.platform_min_version, "6.1");
  EXPECT_EQ(product.platform_max_version, "10");
  EXPECT_EQ(product.platform_display_version, "Windows 7 or later");
  EXPECT_EQ(product.size, 123456);
  EXPECT_EQ(product.checksum, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(product.silent_arguments, std::nullopt);
  EXPECT_EQ(product.version, "1.0") << "the local part is not touched";
}

// The installer's arguments, as given; an empty text is none, as its signed
// line reads the same. One with a line end is refused, and the release with it.
TEST(ProductDescription, SilentArgumentsAreOneLineOfText) {
  // The object is left open after the last member name; each use adds a value and the closing
  // brace.
  const std::string base = R"({"product_sku": "1042", "name": "N", "permalink": "p", "version": "2.0", )"
                           R"("resources_site_link": "s", "silent_arguments": )";
  // JSON decoding halves the doubled backslash. A single space is kept as an argument text, since
  // only the empty text counts as none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"("/S /D=C:\\Program Files\\App")", R"(/S /D=C:\Program Files\App)"},
      {R"(" ")", " "},
      {R"("")", std::nullopt},
  };
  for (const auto& [json, arguments] : cases) {
    ProductDescription product = Product("1042");
    ASSERT_TRUE(product.AddResourceServerInfo(ParseJson(base + json + "}"))) << json;
    EXPECT_EQ(product.silent_arguments, arguments) << json;
  }
  ProductDescription product = Product("1042");
  // A marker value: if it is still there after the refusal, the element's version "2.0" was not
  // taken over.
  product.latest_version = "old";
  LogCapture log;
  // In a raw string the \n stays two characters, and it is the JSON parser that turns it into a
  // real line end.
  EXPECT_FALSE(product.AddResourceServerInfo(ParseJson(base + R"("/S\n/D=x"})")));
  EXPECT_EQ(product.latest_version, "old");
  EXPECT_TRUE(log.Contains("has control characters in its silent_arguments")) << log.Text();
}

// AddResourceServerInfo returns false in two ways: silently for an element of another product, and
// with a logged parse error for one that matches but lacks something it needs. In both, the name
// and latest version stay as they were. The name is needed only when the product has none yet, and
// the site link only when there is no usable page link.
TEST(ProductDescription, AddResourceServerInfoCases) {
  const std::string base = R"("permalink": "p", "version": "2.0", "resources_site_link": "site")";
  // The resulting name and page are compared only for cases that are added; a refused case is
  // checked against the name the product started with.
  const struct {
    const char* name;
    std::string product_name;
    std::string element;
    bool added;
    bool parse_error;
    std::string resulting_name;
    std::string page;
  } cases[] = {
      {"matched by sku only", "", R"({"product_sku": "1042", "name": "N", )" + base + "}", true, false, "N", "site"},
      {"another product", "", R"({"product_sku": "7", "product_id": "8", "name": "N", )" + base + "}", false, false,
       "", ""},
      {"id matches but no sku", "", R"({"product_id": "1042", "name": "N", )" + base + "}", false, true, "", ""},
      {"no version", "", R"({"product_sku": "1042", "name": "N", "permalink": "p", "resources_site_link": "s"})",
       false, true, "", ""},
      {"empty page link falls back", "",
       R"({"product_sku": "1042", "name": "N", "links": {"product_page": {"href": ""}}, )" + base + "}", true, false,
       "N", "site"},
      {"empty page link and no site link", "",
       R"({"product_sku": "1042", "name": "N", "permalink": "p", "version": "2", "links": {"product_page": {"href": ""}}})",
       false, true, "", ""},
      {"a set name is kept", "Mine", R"({"product_sku": "1042", "name": "Theirs", )" + base + "}", true, false, "Mine",
       "site"},
      {"a set name needs no name", "Mine", R"({"product_sku": "1042", )" + base + "}", true, false, "Mine", "site"},
      {"an empty name needs one", "", R"({"product_sku": "1042", )" + base + "}", false, true, "", ""},
  };
  for (const auto& c : cases) {
    ProductDescription product = Product("1042", c.product_name);
    product.latest_version = "old";
    LogCapture log;
    EXPECT_EQ(product.AddResourceServerInfo(ParseJson(c.element)), c.added) << c.name;
    EXPECT_EQ(log.Contains(std::string("| description     | error  | ") + kParseError), c.parse_error)
        << c.name << log.Text();
    if (!c.parse_error) {
      EXPECT_EQ(log.Text(), "") << c.name;
    }
    EXPECT_EQ(product.name, c.added ? c.resulting_name : c.product_name) << c.name;
    // Each accepted case takes its version from the shared base, so "2.0" fits them all.
    EXPECT_EQ(product.latest_version, c.added ? "2.0" : "old") << c.name;
    if (c.added) {
      EXPECT_EQ(product.product_page, c.page) << c.name;
    }
  }
}

// An unreadable size does not refuse the element; it just counts as 0, the same as a missing one.
// 3221225472 is above the signed 32-bit limit of 2147483647 and must come through whole, while
// twenty nines exceed 64 bits and give 0, not the largest value. Blanks around a number in text
// are ignored, and a negative number is passed on as it is.
TEST(ProductDescription, SizeIsAWholeSigned64BitNumberOrZero) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {R"("size": 12.5)", 0},          {R"("size": "abc")", 0}, {R"("size": -5)", -5},
      {R"("size": 3221225472)", 3221225472}, {R"("size": " 77 ")", 77}, {R"("size": "")", 0},
      {R"("other": 1)", 0},            {R"("size": "99999999999999999999")", 0},
  };
  for (const auto& [member, size] : cases) {
    ProductDescription product = Product("1");
    ASSERT_TRUE(product.AddResourceServerInfo(ParseJson(
        R"({"product_sku": "1", "name": "n", "permalink": "p", "version": "2", "resources_site_link": "s", )" + member +
        "}")))
        << member;
    EXPECT_EQ(product.size, size) << member;
  }
}

// Notes given inline become a file of the updater's own that a browser can
// open; notes on the web are taken by their address, and only a web address
// is: anything else could have the browser start a program.
TEST(ProductDescription, ReleaseNotesBecomeSomethingTheUserCanOpen) {
  TempDir state;
  // Declared after the folder, so it is destroyed before it. It has to be in place before the
  // first element is read, since the notes file is written during that call.
  ScopedEnv state_home("XDG_STATE_HOME", state.Path().string());
  const std::string element =
      R"({"product_sku": "1", "name": "n", "permalink": "p", "version": "2", "resources_site_link": "s")";
  ProductDescription product = Product("1");
  ASSERT_TRUE(product.AddResourceServerInfo(ParseJson(element + R"(, "release_notes_html": "<p>notes</p>"})")));
  // The file is named after the product's type and id, "soft" and "1", so later notes for this
  // product go to the same path.
  const fs::path file = state.Path() / "updater" / "notes" / "soft_1.html";
  EXPECT_EQ(product.release_notes_url, "file://" + fs::absolute(file).generic_string());
  EXPECT_EQ(ReadFile(file.string()), "<p>notes</p>");
  // The mask leaves just the nine read, write and execute bits: 0600 for the file, and 0700 for
  // its folder below.
  EXPECT_EQ(fs::status(file).permissions() & fs::all_all, fs::owner_read | fs::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::all_all, fs::owner_all);

  const std::pair<std::string, std::string> links[] = {
      {"https://example.com/notes/2.0.html", "https://example.com/notes/2.0.html"},
      {"http://example.com:8080/n?v=2#top", "http://example.com:8080/n?v=2#top"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"https:///no-host", ""},
      {"https://example.com/a b", ""},
      {"/relative/notes.html", ""},
  };
  for (const auto& [link, url] : links) {
    // A refused link costs only the notes; the element itself is still accepted.
    ASSERT_TRUE(product.AddResourceServerInfo(
        ParseJson(element + R"(, "links": {"release_notes": {"href": ")" + link + R"("}}})")))
        << link;
    EXPECT_EQ(product.release_notes_url, url) << link;
  }
  // Inline notes win over a link; none at all leave none.
  ASSERT_TRUE(product.AddResourceServerInfo(ParseJson(
      element + R"(, "release_notes_html": "<p>2</p>", "links": {"release_notes": {"href": "https://e.com/n"}}})")));
  EXPECT_EQ(product.release_notes_url, "file://" + fs::absolute(file).generic_string());
  // The step before left a file address, so an empty result shows that it was reset and not merely
  // never set.
  ASSERT_TRUE(product.AddResourceServerInfo(ParseJson(element + "}")));
  EXPECT_EQ(product.release_notes_url, "");
}

// A link in the place of the notes folder would take the notes wherever it
// points: nothing is written, and the release is still read.
TEST(ProductDescription, ReleaseNotesAreNeverWrittenThroughALink) {
  TempDir state;
  TempDir elsewhere;
  ScopedEnv state_home("XDG_STATE_HOME", state.Path().string());
  // Only the parent is a real folder. The notes folder must not exist yet, or the link could not
  // be created in its place.
  fs::create_directories(state.Path() / "updater");
  fs::create_directory_symlink(elsewhere.Path(), state.Path() / "updater" / "notes");
  ProductDescription product = Product("1");
  LogCapture log;
  ASSERT_TRUE(product.AddResourceServerInfo(ParseJson(
      R"({"product_sku": "1", "name": "n", "permalink": "p", "version": "2", "resources_site_link": "s",
          "release_notes_html": "<p>notes</p>"})")));
  EXPECT_EQ(product.release_notes_url, "");
  EXPECT_EQ(product.latest_version, "2");
  // Looks at the link's target, where a file written through the link would turn up.
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  EXPECT_NE(log.Text().find("cannot be written: " + (state.Path() / "updater" / "notes").string() +
                            ": a symbolic link"),
            std::string::npos)
      << log.Text();
}

TEST(ProductDescription, MatchesReplyElementsToProducts) {
  // These keys are made from an id alone, yet a "soft" reply has to find them, so the test relies
  // on such a key being equal to one of type "soft".
  std::map<ProductKey, ProductDescription> products{{ProductKey("1042"), Product("1042")},
                                                    {ProductKey("SKU-B"), Product("SKU-B")}};
  // A null pointer tells MatchResourceElements that the key is unknown. Otherwise it gets the
  // map's own entry, so changes show up in products.
  auto find = [&](const ProductKey& key) -> ProductDescription* {
    const auto found = products.find(key);
    return found == products.end() ? nullptr : &found->second;
  };
  const std::string fields = R"("name": "n", "permalink": "p", "version": "3.0", "resources_site_link": "s")";
  // The first element is found by product_id after its sku fails, the second by its sku, and the
  // third by neither. The last one finds SKU-B by id but has no sku, so it is refused; coming
  // after the good SKU-B element, it also shows that a refusal keeps the 3.0 already read.
  const auto reply = ParseJson(R"({"resources": [
      {"product_sku": "SKU-A", "product_id": "1042", )" + fields + R"(},
      {"product_sku": "SKU-B", )" + fields + R"(},
      {"product_sku": "SKU-X", "product_id": "77", )" + fields + R"(},
      {"name": "neither sku nor id"},
      {"product_id": "SKU-B", "name": "no sku"}]})");

  LogCapture log;
  MatchResourceElements(reply, "soft", find);
  EXPECT_EQ(products.at(ProductKey("1042")).latest_version, "3.0");
  EXPECT_EQ(products.at(ProductKey("SKU-B")).latest_version, "3.0");
  EXPECT_TRUE(log.Contains("| update_manager  | error  | Server gave an unknown sku/product_id: sku = SKU-X, "
                           "product_id = 77\n"))
      << log.Text();
  EXPECT_TRUE(log.Contains("| update_manager  | warning |  Could not get product information for SKU-B: invalid "
                           "description data\n"))
      << log.Text();
  // Two messages are checked by their text above; the count makes sure that just one more was
  // logged.
  EXPECT_EQ(log.Messages().size(), 3u) << log.Text();
}

TEST(ProductDescription, TheTypeIsPartOfTheMatch) {
  std::map<ProductKey, ProductDescription> products{{ProductKey("1042"), Product("1042")}};
  auto find = [&](const ProductKey& key) -> ProductDescription* {
    const auto found = products.find(key);
    return found == products.end() ? nullptr : &found->second;
  };
  LogCapture log;
  // The id is the one in the map, but the reply is read as "firmware", so the lookup fails and the
  // product keeps its empty latest version.
  MatchResourceElements(ParseJson(R"({"resources": [{"product_sku": "S", "product_id": "1042", "name": "n",
      "permalink": "p", "version": "3.0", "resources_site_link": "s"}]})"),
                        "firmware", find);
  EXPECT_EQ(products.at(ProductKey("1042")).latest_version, "");
  EXPECT_TRUE(log.Contains("Server gave an unknown sku/product_id: ")) << log.Text();
}

TEST(ProductDescription, EmptyRepliesChangeNothingQuietly) {
  for (const char* text : {"{}", R"({"resources": []})", R"({"resources": {}})", R"({"other": [1, 2]})"}) {
    int asked = 0;
    LogCapture log;
    // The callback counts lookups: a missing, empty or wrongly shaped "resources" must end before
    // any key is asked for.
    MatchResourceElements(ParseJson(text), "soft", [&](const ProductKey&) -> ProductDescription* {
      ++asked;
      return nullptr;
    });
    EXPECT_EQ(asked, 0) << text;
    EXPECT_EQ(log.Text(), "") << text;
  }
}

TEST(ProductDescription, PlatformLimitsAreInclusiveAtTheirPrecision) {
  // A limit is compared only as far as it is written: max "6.1" admits 6.1.3, but max "6.1.0"
  // refuses 6.1.1. An empty limit admits everything and an unreadable one nothing, so "6..1" fails
  // even on 7.0.0. Leading blanks and a plus sign are accepted. 65542 counts as 65542 - 65536 = 6
  // and so passes on 6.0.0, whereas 4294967296, which is 2^32, is refused.
  const struct {
    std::string min;
    std::string max;
    Platform::OsVersion running;
    bool compatible;
  } cases[] = {
      {"", "", {6, 1, 0}, true},
      {"6.1.1", "", {6, 1, 0}, false},
      {"6.1.1", "", {6, 1, 1}, true},
      {"6.1", "", {6, 0, 9}, false},
      {"6.1", "", {6, 1, 0}, true},
      {"", "6.1", {6, 2, 0}, false},
      {"", "6.1", {6, 1, 3}, true},
      {"", "6.1.0", {6, 1, 0}, true},
      {"", "6.1.0", {6, 1, 1}, false},
      {"", "10", {10, 0, 0}, true},
      {"", "10", {10, 9, 9}, true},
      {"", "10", {11, 0, 0}, false},
      {"5.1", "10", {6, 1, 0}, true},
      {"5.1", "6.0", {6, 1, 0}, false},
      {"x.1", "", {6, 1, 0}, false},
      {"", "x.1", {6, 1, 0}, false},
      {"6..1", "", {7, 0, 0}, false},
      {" 6.1", "", {6, 1, 0}, true},
      {"+6.1", "", {6, 1, 0}, true},
      {"65542.0", "", {6, 0, 0}, true},
      {"4294967296", "", {6, 0, 0}, false},
      {"7", "6", {8, 0, 0}, false},
  };
  for (const auto& c : cases) {
    ProductDescription product;
    product.platform_min_version = c.min;
    product.platform_max_version = c.max;
    EXPECT_EQ(product.IsPlatformCompatibleWith(c.running), c.compatible)
        << "min '" << c.min << "' max '" << c.max << "' on " << c.running.major << "." << c.running.minor << "."
        << c.running.service_pack;
  }
}

TEST(ProductDescription, TheRunningKernelIsTheOsVersion) {
  const Platform::OsVersion running = Platform::CurrentOsVersion();
  EXPECT_GT(running.major, 0);
  EXPECT_TRUE(IsWindowsVersionOrGreater(running.major, running.minor, running.service_pack));
  // Adding 1 promotes the major number to int, so it is cast back to 16 bits. A higher major fails
  // even with zeros after it.
  EXPECT_FALSE(IsWindowsVersionOrGreater(static_cast<std::uint16_t>(running.major + 1), 0, 0));
  // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(Platform::kPlatformName, "linux");
}

}  // namespace
}  // namespace Vintrel::Engine
