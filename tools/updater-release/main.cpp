// updater-release: makes a publisher's key and signs releases with it.
//   updater-release keygen KEYFILE
//   updater-release pubkey KEYFILE
//   updater-release manifest --key KEYFILE --sku SKU --version V --name NAME --link URL
//                            [--product-id ID] [--platform P] [--silent-arguments A]
//                            [--rollout PERCENT] [--mirror URL]... [--expires-in DAYS] INSTALLER
//   updater-release static --key KEYFILE ... --base-url URL --out DIR INSTALLER
//   updater-release refresh TREE --key KEYFILE [--expires-in DAYS] [--delegation FILE]
//                           [--rollout PERCENT]
//   updater-release delegate --root ROOTKEY --key KEYFILE [--expires-in DAYS]
#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReleaseFiles.h"
#include "ResourcesReply.h"
#include "SigningKey.h"
#include "TreeRefresh.h"
#include "description/Rollout.h"
#include "download/Base64.h"
#include "download/ClaimDate.h"
#include "download/Delegation.h"
#include "download/PublisherKeys.h"
#include "foundation/ControlCharacters.h"
#include "platform/OsVersion.h"

namespace {

using namespace Vintrel::Release;

constexpr char kUsage[] =
    "Usage: updater-release keygen KEYFILE\n"
    "       updater-release pubkey KEYFILE\n"
    "       updater-release manifest --key KEYFILE --sku SKU --version V --name NAME --link URL\n"
    "                                [--product-id ID] [--platform P] [--silent-arguments A]\n"
    "                                [--rollout PERCENT] [--mirror URL]...\n"
    "                                [--expires-in DAYS] [--delegation FILE] INSTALLER\n"
    "       updater-release static --key KEYFILE --sku SKU --version V --name NAME --link URL\n"
    "                              [--product-id ID] [--platform P] [--silent-arguments A]\n"
    "                              [--rollout PERCENT] [--mirror URL]...\n"
    "                              [--expires-in DAYS] [--delegation FILE] --base-url URL --out DIR INSTALLER\n"
    "       updater-release refresh TREE --key KEYFILE [--expires-in DAYS] [--delegation FILE]\n"
    "                               [--rollout PERCENT]\n"
    "       updater-release delegate --root ROOTKEY --key KEYFILE [--expires-in DAYS]\n";

// How long a signed release counts when --expires-in does not say.
constexpr int kDefaultExpiryDays = 30;
constexpr int kMaxExpiryDays = 36500;

struct Arguments {
  std::map<std::string, std::string> options;
  // --mirror, which may be given more than once, in order.
  std::vector<std::string> mirrors;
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
    if (argument == "--mirror") {
      arguments.mirrors.push_back(argv[++i]);
    } else {
      arguments.options[argument] = argv[++i];
    }
  }
  return arguments;
}

std::string Option(const Arguments& arguments, const std::string& name, const std::string& fallback = "") {
  const auto found = arguments.options.find(name);
  return found == arguments.options.end() ? fallback : found->second;
}

// The expiry date --expires-in asks for, counted from now.
std::string Expires(const Arguments& arguments) {
  const std::string text = Option(arguments, "--expires-in", std::to_string(kDefaultExpiryDays));
  const bool digits = !text.empty() && text.size() <= 5 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int days = digits ? std::stoi(text) : 0;
  if (days < 1 || days > kMaxExpiryDays) {
    throw ReleaseError("--expires-in: a number of days from 1 to " + std::to_string(kMaxExpiryDays));
  }
  return Vintrel::UpdateManager::ClaimDateText(Vintrel::UpdateManager::ClaimNow() + std::chrono::hours(24 * days));
}

// The share --rollout gives, when it gives one.
std::optional<std::string> Rollout(const Arguments& arguments) {
  const auto found = arguments.options.find("--rollout");
  if (found == arguments.options.end()) return std::nullopt;
  // The updater refuses a release whose rollout is no percentage.
  if (!Vintrel::UpdateManager::RolloutShare(found->second)) {
    throw ReleaseError("--rollout: a percentage from 0 to 100 with at most two decimals");
  }
  return found->second;
}

// The key's public half as a trusted-keys line: new keys sign dated
// releases, so the updater may take nothing else from them.
void PrintPublicKey(const SigningKey& key) {
  const auto public_key = key.Public();
  std::cout << Vintrel::UpdateManager::EncodeBase64({public_key.begin(), public_key.end()}) << " "
            << Vintrel::UpdateManager::kRequiresV2Mark << std::endl;
}

int Keygen(const Arguments& arguments, bool generate) {
  if (arguments.files.size() != 1 || !arguments.options.empty()) throw std::invalid_argument("usage");
  PrintPublicKey(generate ? SigningKey::Generate(arguments.files[0]) : SigningKey::Load(arguments.files[0]));
  return 0;
}

// The delegation --delegation names, when it names one.
std::optional<Vintrel::UpdateManager::Delegation> DelegationOption(const Arguments& arguments) {
  const std::string file = Option(arguments, "--delegation");
  if (file.empty()) return std::nullopt;
  return ReadDelegationFile(file);
}

// The root key's delegation of the release key, as a reply carries it.
int Delegate(const Arguments& arguments) {
  if (!arguments.files.empty() || Option(arguments, "--root").empty() || Option(arguments, "--key").empty()) {
    throw std::invalid_argument("usage");
  }
  const SigningKey root = SigningKey::Load(Option(arguments, "--root"));
  const auto public_key = SigningKey::Load(Option(arguments, "--key")).Public();
  Vintrel::UpdateManager::Delegation delegation{
      Vintrel::UpdateManager::EncodeBase64({public_key.begin(), public_key.end()}), Expires(arguments), ""};
  delegation.signature =
      Vintrel::UpdateManager::EncodeBase64(root.Sign(Vintrel::UpdateManager::DelegationMessage(delegation)));
  std::cout << Vintrel::ResourcesServer::DelegationJson(delegation) << std::endl;
  return 0;
}

int Refresh(const Arguments& arguments) {
  if (arguments.files.size() != 1 || Option(arguments, "--key").empty()) throw std::invalid_argument("usage");
  const SigningKey key = SigningKey::Load(Option(arguments, "--key"));
  const std::string expires = Expires(arguments);
  const std::size_t replies =
      RefreshTree(arguments.files[0], key, expires, DelegationOption(arguments), Rollout(arguments));
  std::cout << replies << (replies == 1 ? " reply" : " replies") << " signed again, expiring " << expires << std::endl;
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
  const auto arguments_given = arguments.options.find("--silent-arguments");
  if (arguments_given != arguments.options.end()) {
    // The updater refuses a release whose arguments span lines.
    if (Vintrel::UpdateManager::HasControlCharacter(arguments_given->second)) {
      throw ReleaseError("--silent-arguments: no control characters (one command line)");
    }
    options.silent_arguments = arguments_given->second;
  }
  options.rollout = Rollout(arguments);
  for (const auto& mirror : arguments.mirrors) {
    // The updater fetches nothing else.
    if (mirror.rfind("http://", 0) != 0 && mirror.rfind("https://", 0) != 0) {
      throw ReleaseError("--mirror " + mirror + ": an http or https URL");
    }
  }
  options.mirrors = arguments.mirrors;
  options.expires = Expires(arguments);
  if (const auto delegation = DelegationOption(arguments)) options.delegations.push_back(*delegation);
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
  const std::vector<std::string> signing = {"--key",        "--sku",        "--version",  "--name",
                                            "--link",       "--product-id", "--platform", "--silent-arguments",
                                            "--expires-in", "--delegation", "--rollout",  "--mirror"};
  std::vector<std::string> static_options = signing;
  static_options.insert(static_options.end(), {"--base-url", "--out"});
  try {
    if (command == "keygen" || command == "pubkey") {
      if (const auto arguments = Read(argc, argv, {})) return Keygen(*arguments, command == "keygen");
    } else if (command == "refresh") {
      if (const auto arguments = Read(argc, argv, {"--key", "--expires-in", "--delegation", "--rollout"})) {
        return Refresh(*arguments);
      }
    } else if (command == "delegate") {
      if (const auto arguments = Read(argc, argv, {"--root", "--key", "--expires-in"})) return Delegate(*arguments);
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
