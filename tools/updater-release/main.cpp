// updater-release: makes a publisher's key and signs releases with it.
//   updater-release keygen KEYFILE
//   updater-release manifest --key KEYFILE --sku SKU --version V --name NAME --link URL
//                            [--product-id ID] [--platform P] INSTALLER
//   updater-release static --key KEYFILE ... --base-url URL --out DIR INSTALLER
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReleaseFiles.h"
#include "SigningKey.h"
#include "download/Base64.h"
#include "platform/OsVersion.h"

namespace {

using namespace Vintrel::Release;

constexpr char kUsage[] =
    "Usage: updater-release keygen KEYFILE\n"
    "       updater-release manifest --key KEYFILE --sku SKU --version V --name NAME --link URL\n"
    "                                [--product-id ID] [--platform P] INSTALLER\n"
    "       updater-release static --key KEYFILE --sku SKU --version V --name NAME --link URL\n"
    "                              [--product-id ID] [--platform P] --base-url URL --out DIR INSTALLER\n";

struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> files;
};

// "--name value" pairs among `allowed` and plain files; nothing when an
// option is unknown or has no value.
std::optional<Arguments> Read(int argc, char** argv, const std::vector<std::string>& allowed) {
  Arguments arguments;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--", 0) != 0) {
      arguments.files.push_back(argument);
      continue;
    }
    if (std::find(allowed.begin(), allowed.end(), argument) == allowed.end() || i + 1 >= argc) return std::nullopt;
    arguments.options[argument] = argv[++i];
  }
  return arguments;
}

std::string Option(const Arguments& arguments, const std::string& name, const std::string& fallback = "") {
  const auto found = arguments.options.find(name);
  return found == arguments.options.end() ? fallback : found->second;
}

int Keygen(const Arguments& arguments) {
  if (arguments.files.size() != 1 || !arguments.options.empty()) throw std::invalid_argument("usage");
  const SigningKey key = SigningKey::Generate(arguments.files[0]);
  const auto public_key = key.Public();
  std::cout << Vintrel::UpdateManager::EncodeBase64({public_key.begin(), public_key.end()}) << std::endl;
  return 0;
}

int Sign(const Arguments& arguments, bool static_tree) {
  for (const char* required : {"--key", "--sku", "--version", "--name", "--link"}) {
    if (Option(arguments, required).empty()) throw std::invalid_argument("usage");
  }
  if (arguments.files.size() != 1) throw std::invalid_argument("usage");
  if (static_tree && (Option(arguments, "--base-url").empty() || Option(arguments, "--out").empty())) {
    throw std::invalid_argument("usage");
  }
  const SigningKey key = SigningKey::Load(Option(arguments, "--key"));
  ReleaseOptions options;
  options.sku = Option(arguments, "--sku");
  options.version = Option(arguments, "--version");
  options.name = Option(arguments, "--name");
  options.link = Option(arguments, "--link");
  options.product_id = Option(arguments, "--product-id");
  options.platform = Option(arguments, "--platform", Vintrel::UpdateManager::Platform::kPlatformName);
  options.installer = arguments.files[0];
  const SignedRelease release = SignRelease(options, key);
  if (static_tree) {
    WriteStaticTree(release, options.installer, Option(arguments, "--base-url"), Option(arguments, "--out"));
  } else {
    std::cout << ManifestText(release);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const std::vector<std::string> signing = {"--key", "--sku", "--version", "--name", "--link", "--product-id",
                                            "--platform"};
  std::vector<std::string> static_options = signing;
  static_options.insert(static_options.end(), {"--base-url", "--out"});
  try {
    if (command == "keygen") {
      if (const auto arguments = Read(argc, argv, {})) return Keygen(*arguments);
    } else if (command == "manifest") {
      if (const auto arguments = Read(argc, argv, signing)) return Sign(*arguments, false);
    } else if (command == "static") {
      if (const auto arguments = Read(argc, argv, static_options)) return Sign(*arguments, true);
    }
  } catch (const std::invalid_argument&) {
  } catch (const ReleaseError& e) {
    std::cerr << "updater-release: " << e.what() << std::endl;
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
