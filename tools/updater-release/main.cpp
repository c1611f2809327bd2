// updater-release: makes a publisher's key and signs releases with it.
//   updater-release keygen KEYFILE
//   updater-release pubkey KEYFILE
//   updater-release manifest --key KEYFILE --sku SKU --version V --name NAME --link URL
//                            [--product-id ID] [--platform P] [--silent-arguments A]
//                            [--rollout PERCENT] [--mirror URL]... [--notes FILE]
//                            [--expires-in DAYS] [--delegation FILE] [--channel NAME] INSTALLER
//   updater-release static --key KEYFILE ... [--new-key] --base-url URL --out DIR INSTALLER
//   updater-release refresh TREE --key KEYFILE [--expires-in DAYS] [--delegation FILE]
//                           [--rollout PERCENT] [--mirror URL]... [--no-mirrors] [--new-key]
//   updater-release delegate --root ROOTKEY --key KEYFILE [--expires-in DAYS]
//   updater-release delta TREE --from OLD_INSTALLER [--from OLD_INSTALLER]... [--sku SKU] [--level N]
//   updater-release halt|resume TREE --sku SKU
//   updater-release publish TREE s3://BUCKET/PREFIX [--endpoint URL] [--region R] [--dry-run] [--delete]
//   updater-release verify TREE|MANIFEST --trusted-key KEY [--trusted-key KEY]... [--base FILE]...
//   updater-release --help | --version
#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReleaseCheck.h"
#include "ReleaseFiles.h"
#include "SigningKey.h"
#include "TreeDeltas.h"
#include "TreeHalt.h"
#include "TreeKeys.h"
#include "TreePublish.h"
#include "TreeRefresh.h"
#include "TreeValidity.h"
#include "description/Channel.h"
#include "description/ReleaseElement.h"
#include "description/Rollout.h"
#include "download/Base64.h"
#include "download/ClaimDate.h"
#include "download/Delegation.h"
#include "download/PublisherKeys.h"
#include "foundation/ControlCharacters.h"
#include "log/LogOutput.h"
#include "platform/OsVersion.h"

namespace {

using namespace Vintrel::Release;

constexpr char kUsage[] =
    "Usage: updater-release keygen KEYFILE\n"
    "       updater-release pubkey KEYFILE\n"
    "       updater-release manifest --key KEYFILE --sku SKU --version V --name NAME --link URL\n"
    "                                [--product-id ID] [--platform P] [--silent-arguments A]\n"
    "                                [--rollout PERCENT] [--mirror URL]... [--notes FILE]\n"
    "                                [--expires-in DAYS] [--delegation FILE] [--channel NAME] INSTALLER\n"
    "       updater-release static --key KEYFILE --sku SKU --version V --name NAME --link URL\n"
    "                              [--product-id ID] [--platform P] [--silent-arguments A]\n"
    "                              [--rollout PERCENT] [--mirror URL]... [--notes FILE]\n"
    "                              [--expires-in DAYS] [--delegation FILE] [--channel NAME] [--new-key]\n"
    "                              --base-url URL --out DIR INSTALLER\n"
    "       updater-release refresh TREE --key KEYFILE [--expires-in DAYS] [--delegation FILE]\n"
    "                               [--rollout PERCENT] [--mirror URL]... [--no-mirrors] [--new-key]\n"
    "       updater-release delegate --root ROOTKEY --key KEYFILE [--expires-in DAYS]\n"
    "       updater-release delta TREE --from OLD_INSTALLER [--from OLD_INSTALLER]... [--sku SKU]\n"
    "                             [--level N]\n"
    "       updater-release halt|resume TREE --sku SKU\n"
    "       updater-release publish TREE s3://BUCKET/PREFIX [--endpoint URL] [--region R] [--dry-run]\n"
    "                               [--delete]\n"
    "       updater-release verify TREE|MANIFEST --trusted-key KEY [--trusted-key KEY]... [--base FILE]...\n"
    "       updater-release --help | --version\n";

constexpr char kCommands[] =
    "Signs releases with a publisher's Ed25519 key and lays them out for the updater.\n"
    "  keygen     makes a new key (mode 0600) and prints its trusted-keys line\n"
    "  pubkey     prints the trusted-keys line of an existing key\n"
    "  manifest   prints a signed manifest for the resources server's release folder\n"
    "  static     writes the signed release into a tree for nginx or a CDN, beside the\n"
    "             releases of other products already there; the same version again keeps its\n"
    "             rollout, notes, mirrors, silent arguments and deltas unless given\n"
    "  refresh    signs every reply of a tree again with a new date (and --rollout, a new share;\n"
    "             --mirror adds a mirror, --no-mirrors drops them), keeping everything else\n"
    "  delegate   prints the root key's delegation of a release key\n"
    "  delta      makes a patch from each earlier installer to the tree's current one (zstd), puts it\n"
    "             in files/ and lists it in the product's replies; refused when not below 90% of it\n"
    "  halt       withholds the product's release from every updater (\"rollout_halted\": true in its\n"
    "             replies; not signed, no key needed); resume offers it again\n"
    "  publish    sends a tree to S3-compatible object storage: the files the store lacks first\n"
    "             (cached for good), then the replies (cached a minute); credentials from\n"
    "             AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN; one line per file\n"
    "             on standard error\n"
    "  verify     checks a tree or a manifest as the updater will: installers, sizes, digests,\n"
    "             signatures, dates, delegations and deltas; one line per fault, exit code 1\n"
    "Options:\n"
    "  --rollout PERCENT   offer the release to that share of installations (0 to 100, signed)\n"
    "  --mirror URL        a further URL of the installer (http or https; repeatable, in order)\n"
    "  --notes FILE        the release notes (HTML) the reply carries\n"
    "  --channel NAME      the release channel it is published in, such as beta (default latest)\n"
    "  --expires-in DAYS   how long the signed release counts (30 by default)\n"
    "  --delegation FILE   a delegation from delegate, published with the release\n"
    "  --new-key           sign a tree with a key its releases are not signed with (otherwise refused)\n"
    "  --trusted-key KEY   a key verify trusts, as keygen and pubkey print it\n"
    "  --from FILE         an earlier release's installer that a delta is made from (repeatable)\n"
    "  --sku SKU           (delta) the product, when the tree holds several; (halt, resume) the product\n"
    "  --level N           (delta) zstd's compression level, 1 to 22 (19 by default)\n"
    "  --base FILE         (verify) an earlier installer: each delta from it is applied and checked\n"
    "  --endpoint URL      (publish) the store's http(s)://HOST[:PORT], the bucket in the path;\n"
    "                      Amazon S3 itself when not given\n"
    "  --region R          (publish) the store's region (AWS_REGION, AWS_DEFAULT_REGION, us-east-1)\n"
    "  --dry-run           (publish) says what would be sent, sends nothing\n"
    "  --delete            (publish) then deletes the store's files the tree lacks, except those a\n"
    "                      reply in the store still names\n"
    "Exit codes: 0 done, 1 a file, key or value that cannot be used (or, for verify, a fault), 2 a\n"
    "bad command line.\n";

// How long a signed release counts when --expires-in does not say.
constexpr int kDefaultExpiryDays = 30;
constexpr int kMaxExpiryDays = 36500;
// zstd's level for a patch when --level does not say: slow to make, once,
// and as small as zstd makes them.
constexpr int kDefaultPatchLevel = 19;
// verify warns when a product stops verifying within this many days.
constexpr int kSoonDays = 7;

struct Arguments {
  std::map<std::string, std::string> options;
  // Options without a value that were given.
  std::vector<std::string> flags;
  // --mirror and --trusted-key, which may be given more than once, in order.
  std::vector<std::string> mirrors;
  std::vector<std::string> trusted_keys;
  // --from and --base, likewise.
  std::vector<std::string> from;
  std::vector<std::string> bases;
  std::vector<std::string> files;
};

// Options that take no value.
constexpr const char* kFlags[] = {"--no-mirrors", "--new-key", "--dry-run", "--delete"};

// "--name value" pairs among `allowed`, flags among `allowed` and plain
// files; nothing when an option is unknown or has no value.
std::optional<Arguments> Read(int argc, char** argv, const std::vector<std::string>& allowed) {
  Arguments arguments;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--", 0) != 0) {
      arguments.files.push_back(argument);
      continue;
    }
    if (std::find(allowed.begin(), allowed.end(), argument) == allowed.end()) return std::nullopt;
    if (std::find(std::begin(kFlags), std::end(kFlags), argument) != std::end(kFlags)) {
      arguments.flags.push_back(argument);
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    if (argument == "--mirror") {
      arguments.mirrors.push_back(argv[++i]);
    } else if (argument == "--trusted-key") {
      arguments.trusted_keys.push_back(argv[++i]);
    } else if (argument == "--from") {
      arguments.from.push_back(argv[++i]);
    } else if (argument == "--base") {
      arguments.bases.push_back(argv[++i]);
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

bool Flag(const Arguments& arguments, const std::string& name) {
  return std::find(arguments.flags.begin(), arguments.flags.end(), name) != arguments.flags.end();
}

// The --mirror URLs, each checked: the updater fetches nothing else.
std::vector<std::string> Mirrors(const Arguments& arguments) {
  for (const auto& mirror : arguments.mirrors) {
    if (mirror.rfind("http://", 0) != 0 && mirror.rfind("https://", 0) != 0) {
      throw ReleaseError("--mirror " + mirror + ": an http or https URL");
    }
  }
  return arguments.mirrors;
}

// Until when the tree just written keeps its users updating, and what ends
// sooner than the vendor may think.
void ReportValidity(const boost::filesystem::path& tree) {
  const Validity validity = TreeValidity(tree);
  for (const auto& warning : validity.warnings) std::cerr << "updater-release: warning: " << warning << std::endl;
  if (const auto until = EarliestEnd(validity)) {
    std::cout << "Valid until " << Vintrel::Engine::ClaimDateText(*until) << std::endl;
  }
}

// Refuses a key `tree` is not signed with, unless --new-key says so.
void RequireKnownKey(const Arguments& arguments, const boost::filesystem::path& tree, const SigningKey& key) {
  if (Flag(arguments, "--new-key")) return;
  if (const auto fault = ForeignKeyFault(tree, key, Option(arguments, "--key"))) throw ReleaseError(*fault);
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
  return Vintrel::Engine::ClaimDateText(Vintrel::Engine::ClaimNow() + std::chrono::hours(24 * days));
}

// The share --rollout gives, when it gives one.
std::optional<std::string> Rollout(const Arguments& arguments) {
  const auto found = arguments.options.find("--rollout");
  if (found == arguments.options.end()) return std::nullopt;
  // The updater refuses a release whose rollout is no percentage.
  if (!Vintrel::Engine::RolloutShare(found->second)) {
    throw ReleaseError("--rollout: a percentage from 0 to 100 with at most two decimals");
  }
  return found->second;
}

// The key's public half as a trusted-keys line: new keys sign dated
// releases, so the updater may take nothing else from them.
void PrintPublicKey(const SigningKey& key) {
  const auto public_key = key.Public();
  std::cout << Vintrel::Engine::EncodeBase64({public_key.begin(), public_key.end()}) << " "
            << Vintrel::Engine::kRequiresV2Mark << std::endl;
}

int Keygen(const Arguments& arguments, bool generate) {
  if (arguments.files.size() != 1 || !arguments.options.empty()) throw std::invalid_argument("usage");
  PrintPublicKey(generate ? SigningKey::Generate(arguments.files[0]) : SigningKey::Load(arguments.files[0]));
  return 0;
}

// The delegation --delegation names, when it names one.
std::optional<Vintrel::Engine::Delegation> DelegationOption(const Arguments& arguments) {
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
  Vintrel::Engine::Delegation delegation{
      Vintrel::Engine::EncodeBase64({public_key.begin(), public_key.end()}), Expires(arguments), ""};
  delegation.signature =
      Vintrel::Engine::EncodeBase64(root.Sign(Vintrel::Engine::DelegationMessage(delegation)));
  std::cout << Vintrel::Engine::DelegationJson(delegation) << std::endl;
  // Standard output is the delegation's file.
  std::cerr << "updater-release: the delegation is valid until " << delegation.expires << std::endl;
  return 0;
}

int Refresh(const Arguments& arguments) {
  if (arguments.files.size() != 1 || Option(arguments, "--key").empty()) throw std::invalid_argument("usage");
  const SigningKey key = SigningKey::Load(Option(arguments, "--key"));
  const std::string expires = Expires(arguments);
  const auto delegation = DelegationOption(arguments);
  MirrorChange mirrors;
  mirrors.clear = Flag(arguments, "--no-mirrors");
  mirrors.add = Mirrors(arguments);
  const std::size_t replies = RefreshTree(arguments.files[0], key, expires, delegation, Rollout(arguments), mirrors,
                                         [&] { RequireKnownKey(arguments, arguments.files[0], key); });
  std::cout << replies << (replies == 1 ? " reply" : " replies") << " signed again, expiring " << expires << std::endl;
  ReportValidity(arguments.files[0]);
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
  options.platform = Option(arguments, "--platform", Vintrel::Engine::Platform::kPlatformName);
  options.channel = Option(arguments, "--channel");
  if (arguments.options.count("--channel") != 0 && !Vintrel::Engine::IsChannelName(options.channel)) {
    throw ReleaseError("--channel: 1 to 32 letters, digits, '-' and '_' (latest is the default channel)");
  }
  const auto arguments_given = arguments.options.find("--silent-arguments");
  if (arguments_given != arguments.options.end()) {
    // The updater refuses a release whose arguments span lines.
    if (Vintrel::Engine::HasControlCharacter(arguments_given->second)) {
      throw ReleaseError("--silent-arguments: no control characters (one command line)");
    }
    // The updater takes empty arguments for none: the installer would get
    // its default switch, not the nothing asked for.
    if (arguments_given->second.empty()) {
      throw ReleaseError("--silent-arguments: some arguments (without the option the installer gets /VERYSILENT)");
    }
    options.silent_arguments = arguments_given->second;
  }
  options.rollout = Rollout(arguments);
  options.mirrors = Mirrors(arguments);
  if (const std::string notes = Option(arguments, "--notes"); !notes.empty()) {
    options.release_notes_html = ReadFileText(notes);
  }
  options.expires = Expires(arguments);
  if (const auto delegation = DelegationOption(arguments)) options.delegations.push_back(*delegation);
  options.installer = arguments.files[0];
  // What static keeps of the same version already published.
  std::vector<std::string> kept;
  if (static_tree) {
    const boost::filesystem::path out = Option(arguments, "--out");
    RequireKnownKey(arguments, out, key);
    std::vector<std::string> given;
    for (const auto& [name, value] : arguments.options) given.push_back(name);
    if (!arguments.mirrors.empty()) given.push_back("--mirror");
    kept = KeepPublished(options, given, out);
  }
  const SignedRelease release = SignRelease(options, key);
  if (static_tree) {
    WriteStaticTree(release, options.installer, Option(arguments, "--base-url"), Option(arguments, "--out"));
    if (!kept.empty()) {
      std::string list;
      for (const auto& member : kept) list += (list.empty() ? "" : ", ") + member;
      std::cout << "Kept from the published " << options.sku << " " << options.version << ": " << list << std::endl;
    }
    ReportValidity(Option(arguments, "--out"));
  } else {
    std::cout << ManifestText(release);
  }
  return 0;
}

// Checks a tree or a manifest under the keys given; 0 when all holds.
int Verify(const Arguments& arguments) {
  if (arguments.files.size() != 1 || arguments.trusted_keys.empty()) throw std::invalid_argument("usage");
  std::vector<Vintrel::Engine::TrustedKey> keys;
  try {
    for (const auto& key : arguments.trusted_keys) {
      const auto read = Vintrel::Engine::ParseTrustedKeysFile(key, "--trusted-key");
      if (read.empty()) throw ReleaseError("--trusted-key: no key given");
      keys.insert(keys.end(), read.begin(), read.end());
    }
  } catch (const Vintrel::Engine::TrustedKeysError& e) {
    throw ReleaseError(e.what());
  }
  CheckResult result = CheckRelease(arguments.files[0], keys);
  if (boost::filesystem::is_directory(arguments.files[0])) {
    const std::vector<boost::filesystem::path> bases(arguments.bases.begin(), arguments.bases.end());
    for (auto& fault : DeltaFaults(arguments.files[0], bases)) result.faults.push_back(std::move(fault));
  } else if (!arguments.bases.empty()) {
    throw ReleaseError("--base: only a tree lists deltas");
  }
  for (const auto& fault : result.faults) std::cerr << "updater-release: " << fault << std::endl;
  if (!result.faults.empty()) return 1;
  std::cout << result.releases << (result.releases == 1 ? " release" : " releases") << " verified" << std::endl;
  // How long each product of a tree stays valid, and a warning when that
  // is soon: a scheduled refresh that stopped is found before users are.
  const Validity validity = TreeValidity(arguments.files[0]);
  for (const auto& warning : validity.warnings) std::cerr << "updater-release: warning: " << warning << std::endl;
  const auto soon = Vintrel::Engine::ClaimNow() + std::chrono::hours(24 * kSoonDays);
  for (const auto& [sku, until] : validity.until) {
    std::cout << sku << ": valid until " << Vintrel::Engine::ClaimDateText(until) << std::endl;
    if (until < soon) {
      std::cerr << "updater-release: warning: " << sku << " stops verifying within " << kSoonDays
                << " days; refresh the tree" << std::endl;
    }
  }
  return 0;
}

// Makes the deltas of a tree's product from earlier installers.
int Delta(const Arguments& arguments) {
  if (arguments.files.size() != 1 || arguments.from.empty()) throw std::invalid_argument("usage");
  int level = kDefaultPatchLevel;
  if (const auto given = arguments.options.find("--level"); given != arguments.options.end()) {
    try {
      std::size_t end = 0;
      level = std::stoi(given->second, &end);
      if (end != given->second.size() || level < 1 || level > 22) throw std::out_of_range("level");
    } catch (const std::exception&) {
      throw ReleaseError("--level: a whole number from 1 to 22, not " + given->second);
    }
  }
  const auto sku = arguments.options.find("--sku");
  const std::vector<boost::filesystem::path> from(arguments.from.begin(), arguments.from.end());
  const auto made = AddDeltas(arguments.files[0], from,
                              sku == arguments.options.end() ? std::nullopt : std::optional<std::string>(sku->second),
                              level);
  for (const MadeDelta& delta : made) {
    std::cout << "Made " << delta.patch.string() << " from " << delta.from.string() << ": " << delta.size
              << " bytes, " << (delta.size * 100 / std::max<std::int64_t>(delta.installer_size, 1))
              << "% of the installer" << std::endl;
  }
  return 0;
}

// Sets or clears the halt of a product's rollout in a tree.
int Halt(const Arguments& arguments, bool halted) {
  const auto sku = arguments.options.find("--sku");
  if (arguments.files.size() != 1 || sku == arguments.options.end()) throw std::invalid_argument("usage");
  const std::size_t replies = SetRolloutHalted(arguments.files[0], sku->second, halted);
  std::cout << (halted ? "Halted " : "Resumed ") << sku->second << " in " << replies
            << (replies == 1 ? " reply" : " replies") << std::endl;
  return 0;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Sends a tree to a bucket; progress on standard error, the sum on
// standard output.
int Publish(const Arguments& arguments) {
  if (arguments.files.size() != 2) throw std::invalid_argument("usage");
  std::string region = Option(arguments, "--region", Environment("AWS_REGION"));
  if (region.empty()) region = Environment("AWS_DEFAULT_REGION");
  if (region.empty()) region = "us-east-1";
  S3Credentials credentials{Environment("AWS_ACCESS_KEY_ID"), Environment("AWS_SECRET_ACCESS_KEY"),
                            Environment("AWS_SESSION_TOKEN")};
  if (credentials.access_key_id.empty() || credentials.secret_access_key.empty()) {
    throw ReleaseError("AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY must hold the store's credentials");
  }
  ObjectStore store(ParseStoreAddress(arguments.files[1], Option(arguments, "--endpoint"), region),
                    std::move(credentials));
  const bool dry_run = Flag(arguments, "--dry-run");
  const PublishCounts counts = PublishTree(arguments.files[0], store, dry_run, Flag(arguments, "--delete"), std::cerr);
  const auto plural = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::cout << (dry_run ? "Would publish to " : "Published to ") << arguments.files[1] << ": "
            << plural(counts.files, "file", "files") << " and " << plural(counts.replies, "reply", "replies")
            << (dry_run ? " to send, " : " sent, ") << counts.unchanged << " unchanged";
  if (Flag(arguments, "--delete")) {
    std::cout << ", " << counts.deleted << (dry_run ? " to delete, " : " deleted, ") << counts.kept
              << " kept as still named";
  }
  std::cout << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // verify reads replies with the updater's own code, whose log lines say
  // why a release is refused: they go to standard error, never into the
  // user's updater log, and standard output stays the tool's.
  Vintrel::Engine::SetLogBanners(Vintrel::Engine::LogBanners::None);
  Vintrel::Engine::SetLogFilePath(std::string());
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" && argc == 2) {
    std::cout << kUsage << kCommands;
    return 0;
  }
  if (command == "--version" && argc == 2) {
    std::cout << "updater-release " << UPDATER_VERSION << std::endl;
    return 0;
  }
  const std::vector<std::string> signing = {"--key",        "--sku",        "--version",  "--name",
                                            "--link",       "--product-id", "--platform", "--silent-arguments",
                                            "--expires-in", "--delegation", "--rollout",  "--mirror",
                                            "--notes",      "--channel"};
  std::vector<std::string> static_options = signing;
  static_options.insert(static_options.end(), {"--base-url", "--out", "--new-key"});
  try {
    if (command == "keygen" || command == "pubkey") {
      if (const auto arguments = Read(argc, argv, {})) return Keygen(*arguments, command == "keygen");
    } else if (command == "refresh") {
      if (const auto arguments =
              Read(argc, argv,
                   {"--key", "--expires-in", "--delegation", "--rollout", "--mirror", "--no-mirrors", "--new-key"})) {
        return Refresh(*arguments);
      }
    } else if (command == "verify") {
      if (const auto arguments = Read(argc, argv, {"--trusted-key", "--base"})) return Verify(*arguments);
    } else if (command == "halt" || command == "resume") {
      if (const auto arguments = Read(argc, argv, {"--sku"})) return Halt(*arguments, command == "halt");
    } else if (command == "publish") {
      if (const auto arguments = Read(argc, argv, {"--endpoint", "--region", "--dry-run", "--delete"})) {
        return Publish(*arguments);
      }
    } else if (command == "delta") {
      if (const auto arguments = Read(argc, argv, {"--from", "--sku", "--level"})) return Delta(*arguments);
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
