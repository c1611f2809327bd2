/*
 * Loads scanner definition files written as JSON text and checks the products, finders and log
 * lines that come out. The fixture writes each text into a temporary folder and builds a Scanner
 * for "linux", with HOME set to that folder so that paths under <user> stay inside it. A bad
 * product is logged and left out while the rest loads, an unknown macro raises a CException, and a
 * file that cannot be read or parsed makes Load return false. Find then runs a product's finders
 * and reports its version or "not_installed".
 */
#include "scanner/Scanner.h"

#include <gtest/gtest.h>

#include "log/Exception.h"
#include "log/Log.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/ScopedThreshold.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

using Testing::LogCapture;
using Testing::ScopedEnv;
using Testing::TempDir;
using Testing::WriteFile;

// Joins the keys in the order of Products(), each followed by a blank, so the expected strings
// check order and duplicates too and end in a blank.
std::string Keys(const Scanner& scanner) {
  std::string keys;
  for (const auto& product : scanner.Products()) keys += product.key.id + "/" + product.key.type + " ";
  return keys;
}

class ScannerTest : public testing::Test {
 protected:
  // Overwrites the same file on each call, so a test can load several definitions in turn.
  Scanner LoadText(const std::string& json) {
    WriteFile(path_, json);
    return Scanner(path_, "linux");
  }
  // dir_ has to stay first, because path_ and home_ are built from it. Members are destroyed in
  // reverse, so HOME is put back before the folder object goes.
  TempDir dir_;
  const std::string path_ = dir_ / "products.json";
  ScopedEnv home_{"HOME", dir_.Path().string()};
};

TEST_F(ScannerTest, DefinitionFilesAndWhatLoadsFromThem) {
  // Some rows pin down less obvious rules. Macro members are merged before the check for
  // product_id or sku, so an own id of 9 with the macro's sku "S" counts as having both. With an
  // object in place of the array, products come out as A then B, although B's member stands first.
  const struct {
    const char* name;
    std::string json;
    std::string keys;
    std::string log;  // expected in the log
  } cases[] = {
      {"macro fills missing members",
       R"({"macros": {"family": {"sku": "FAM", "type": "firmware", "name": "Family"}},
           "scanner": [{"macro": "family"}]})",
       "FAM/firmware ", ""},
      {"numeric id and default type", R"({"scanner": [{"product_id": 7, "name": "Seven"}]})", "7/soft ", ""},
      {"id and sku together are left out",
       R"({"scanner": [{"product_id": 7, "sku": "x", "name": "Both"}, {"sku": "ok", "name": "Fine"}]})", "ok/soft ",
       "| update_manager  | warning | Bad scanner definition for product 'Both': product requires product_id (int) OR "
       "sku (string).\n"},
      {"an id with a macro's sku is left out",
       R"({"macros": {"m": {"sku": "S"}}, "scanner": [{"macro": "m", "product_id": 9, "name": "Mixed"}]})", "",
       "Bad scanner definition for product 'Mixed': product requires product_id (int) OR sku (string)."},
      {"an unreadable id counts as absent", R"({"scanner": [{"product_id": "seven", "sku": "S", "name": "n"}]})",
       "S/soft ", ""},
      {"no name", R"({"scanner": [{"sku": "nameless"}]})", "", "Bad scanner definition for product '': "},
      {"object instead of array", R"({"scanner": {"a": {"sku": "B", "name": "b"}, "z": {"sku": "A", "name": "a"}}})",
       "A/soft B/soft ", ""},
      {"no scanner member", R"({"version": "3"})", "",
       "| update_manager  | error  | 'scanner' node not found in scanner definition file: "},
      {"duplicate keys",
       R"({"scanner": [{"sku": "D", "name": "one", "rules": [{"file": "a"}]},
                       {"sku": "D", "name": "two", "rules": [{"json": "b"}]}]})",
       "D/soft D/soft ", "| update_manager  | error  | Duplicate product in scanner file! sku: D type: soft\n"},
      {"unknown rule", R"({"scanner": [{"sku": "R", "name": "r", "rules": [{"registry": "x"}, {}]}]})", "R/soft ",
       "| update_manager  | warning | Could not add Unknown Rule 'registry'\n"},
      {"regkey with one string", R"({"scanner": [{"sku": "R", "name": "r", "rules": [{"regkey": ["HKEY_CURRENT_USER\\A"]}]}]})",
       "R/soft ", "| update_manager  | warning | Missing a string in RegkeyVersionFinder definition in json 'regkey'\n"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each row, so that a message from an earlier row cannot satisfy a later
    // check.
    LogCapture log;
    const Scanner scanner = LoadText(c.json);
    // Loaded() stays true even if products are left out or the scanner member is missing; only the
    // log tells of it.
    EXPECT_TRUE(scanner.Loaded()) << c.name;
    EXPECT_EQ(Keys(scanner), c.keys) << c.name;
    // An empty log column means that the log is not checked, not that it has to be silent.
    if (!c.log.empty()) {
      EXPECT_TRUE(log.Contains(c.log)) << c.name << "\n" << log.Text();
    }
  }
}

TEST_F(ScannerTest, DuplicatesShareOneFinderSetAndAreReportedOnce) {
  // The count of scan rules is logged at info, which the default threshold would hide.
  Testing::ScopedThreshold info(kCategoryUpdateManager, kLogInfo);
  LogCapture log;
  const Scanner scanner = LoadText(R"({"scanner": [
      {"sku": "D", "name": "one", "rules": [{"file": "a"}]},
      {"sku": "D", "name": "two", "rules_linux": [{"json": "b"}], "rules": [{"file": "c"}]},
      {"sku": "D", "name": "three"}]})");
  // The rules of all three definitions add up: "a" from the first, "b" and "c" from the second,
  // none from the third.
  EXPECT_EQ(scanner.FinderCount(ProductKey("D")), 3u);
  EXPECT_TRUE(log.Contains("| update_manager  | info   | 3 scan rules to find (D,soft)\n")) << log.Text();
  std::size_t reports = 0;
  // rfind with position 0 tests whether the message starts with the text; a true result adds 1.
  for (const auto& message : log.Messages()) reports += message.rfind("Duplicate product", 0) == 0;
  // Two definitions repeat the key, yet the report comes once.
  EXPECT_EQ(reports, 1u);
}

TEST_F(ScannerTest, PathValuesPlaceholdersAndProperties) {
  const Scanner scanner = LoadText(R"({
      "macros": {"m": {"properties": {"vendor": "Vintrel", "edition": "<name>"}}},
      "scanner": [
        {"sku": "A", "name": "Editor", "macro": "m", "properties": {"edition": "Pro <name>"},
         "install_dir": "<user>/<name>", "uninstaller": "x<pf86>/<vendor>/<edition>/<sku>-<type>-<nothing>"},
        {"sku": "B", "name": "Other", "install_dir": {"windows": "C:\\Other"}},
        {"sku": "C", "name": "Third", "install_dir": {"linux": "<data>/third"}, "get_resources": "false"}]})");
  ASSERT_EQ(scanner.Products().size(), 3u);
  const auto& a = scanner.Products()[0];
  // <user> became the HOME set by the fixture and <name> the product's own name.
  EXPECT_EQ(a.install_dir, dir_ / "Editor");
  // The product's edition wins over the macro's, and text put in for a placeholder is not expanded
  // again, so "Pro <name>" keeps its <name>. <pf86> and the unknown <nothing> stay as written.
  EXPECT_EQ(a.uninstaller, "x<pf86>/Vintrel/Pro <name>/A-soft-<nothing>");
  EXPECT_FALSE(a.uninstaller_exists);
  EXPECT_TRUE(a.get_resources);
  EXPECT_EQ(a.properties.get<std::string>("vendor"), "Vintrel");
  // A property tree can hold a key twice, so this makes sure that the product's edition replaced
  // the macro's and was not added beside it.
  EXPECT_EQ(a.properties.count("edition"), 1u);
  // This product gives a folder for windows only, which leaves it empty on linux.
  EXPECT_EQ(scanner.Products()[1].install_dir, "");
  EXPECT_EQ(scanner.Products()[2].install_dir, "/var/lib/third");
  // The text "false" is taken as a boolean; product A above has no such member and gets true.
  EXPECT_FALSE(scanner.Products()[2].get_resources);
}

TEST_F(ScannerTest, AnUnknownMacroRaises) {
  WriteFile(path_, R"({"scanner": [{"macro": "nowhere", "sku": "A", "name": "a"}]})");
  LogCapture log;
  try {
    Scanner scanner(path_, "linux");
    // Without this, a constructor that did not throw would let the test pass.
    FAIL() << "no exception";
  } catch (const CException& e) {
    // The text ends with the place handed to CException, so changing those arguments in the
    // scanner breaks this test. The logged line checked below has no such ending.
    EXPECT_STREQ(e.what(), "Scanner definition file: Unknown macro nowhere(Scanner::Line 180)");
  }
  EXPECT_TRUE(log.Contains("| update_manager  | error  | Scanner definition file: Unknown macro nowhere\n"));
}

TEST_F(ScannerTest, FilesThatDoNotLoad) {
  Scanner scanner("", "linux");
  EXPECT_FALSE(scanner.Loaded());
  // A scanner without definitions still answers: an unknown product counts as not installed, with
  // get_resources at true.
  const LocalProductInfo unknown = scanner.Find(ProductKey("any"));
  EXPECT_EQ(unknown.version, "not_installed");
  EXPECT_TRUE(unknown.get_resources);

  LogCapture log;
  EXPECT_FALSE(scanner.Load(dir_ / "missing.json"));
  EXPECT_TRUE(log.Contains("| update_manager  | warning | Could not find scanner definition file: " + (dir_ / "missing.json")))
      << log.Text();
  // The first text is cut off; the second nests 100000 arrays, which has to end as a logged parse
  // error and not exhaust the stack.
  for (const std::string& bad : {std::string("{\"scanner\": ["), std::string(100000, '[')}) {
    WriteFile(path_, bad);
    // Both texts use the same path and so give the same message start; a new capture keeps the
    // first from standing in for the second.
    LogCapture parse_log;
    EXPECT_FALSE(scanner.Load(path_));
    EXPECT_TRUE(parse_log.Contains("| update_manager  | error  |  Caught exception while parsing json file " + path_ + ": "))
        << parse_log.Text();
  }
}

TEST_F(ScannerTest, FindRunsTheFindersOfAKnownProduct) {
  Testing::ScopedThreshold info(kCategoryUpdateManager, kLogInfo);
  WriteFile(dir_ / "app/version.json", R"({"version": "4.2"})");
  Scanner scanner = LoadText(R"({"self": {"sku": "UPD"}, "version": "12", "scanner": [
      {"sku": "Gone", "name": "Gone", "uninstaller": "<user>/gone/uninstall", "rules": [{"file": "<user>/gone/app.exe"}]},
      {"sku": "Here", "name": "Here", "uninstaller": "<user>/app/version.json", "rules": [{"json": "<user>/app/version.json"}]}]})");
  EXPECT_EQ(scanner.SelfKey(), ProductKey("UPD"));
  EXPECT_EQ(scanner.Version(), "12");
  EXPECT_TRUE(scanner.Defines(ProductKey("Here")));
  // The type is part of the key: "Here" is defined with the default type, so asking for it as
  // firmware finds nothing.
  EXPECT_FALSE(scanner.Defines(ProductKey("Here", "firmware")));

  // Starts after loading, so the log holds only what Find writes.
  LogCapture log;
  const LocalProductInfo gone = scanner.Find(ProductKey("Gone"));
  EXPECT_EQ(gone.version, "not_installed");
  // Neither the rule's file nor the uninstaller was created for this product.
  EXPECT_FALSE(gone.uninstaller_exists);
  EXPECT_TRUE(log.Contains("| update_manager  | info   | Searching for (Gone, soft)\n")) << log.Text();
  EXPECT_TRUE(log.Contains("| update_manager  | info   | Searching for Gone, Found Gone/not_installed\n")) << log.Text();

  const LocalProductInfo here = scanner.Find(ProductKey("Here"));
  // The version comes from the JSON file written at the start. The same file is named as the
  // uninstaller, since for that check a path only has to exist.
  EXPECT_EQ(here.version, "4.2");
  EXPECT_TRUE(here.uninstaller_exists);
}

}  // namespace
}  // namespace Vintrel::Engine
