#include "install/Installer.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "foundation/JsonDocument.h"
#include "foundation/FileDigest.h"
#include "install/DeltaBase.h"
#include "install/VersionNumber.h"
#include "install/ZipUnpack.h"
#include "log/Log.h"
#include "platform/FileMode.h"
#include "platform/HeldFile.h"
#include "platform/FileHolders.h"
#include "platform/Process.h"
#include "platform/RecordFile.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

constexpr char kConfirmSuffix[] = ".confirm";
constexpr char kZipExtension[] = ".zip";
constexpr char kSilentSwitch[] = "/VERYSILENT";
constexpr char kPackageExtension[] = ".msi";

// How an installer's end other than "installed" is logged: the level, and
// what its exit code means ("" for a plain failure).
std::pair<LogLevel, const char*> ExitLogLine(InstallOutcome outcome) {
  switch (outcome) {
    case InstallOutcome::RestartRequired:
      return {kLogNotice, ": installed, a restart completes it"};
    case InstallOutcome::Busy:
      return {kLogWarning, ": another installation is in progress"};
    case InstallOutcome::Cancelled:
      return {kLogWarning, ": cancelled by the user"};
    default:
      return {kLogError, ""};
  }
}

fs::path ConfirmPathFor(const fs::path& installer) { return fs::path(installer.string() + kConfirmSuffix); }

// The members of a confirm file or a release record; nothing when it is not
// a small regular file or cannot be parsed.
std::optional<pt::ptree> ReadRecord(const fs::path& record) {
  const auto text = Platform::ReadRecordFile(record.string());
  if (!text) return std::nullopt;
  try {
    return ParseJson(*text, record.string());
  } catch (const pt::ptree_error&) {
    return std::nullopt;
  }
}

// The size a confirm file vouches for; 0 when it cannot be read.
std::int64_t ConfirmedSize(const fs::path& confirm) {
  const auto text = Platform::ReadRecordFile(confirm.string());
  if (!text) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Error reading confirm file " << confirm.string());
    return 0;
  }
  try {
    return ParseJson(*text, confirm.string()).get_optional<std::int64_t>("size").value_or(0);
  } catch (const pt::ptree_error& e) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError,
                "Error reading confirm file " << confirm.string() << "(" << e.what() << ")");
    return 0;
  }
}

// Writes `record` to `path` as a new file of its own, whatever was there;
// throws std::runtime_error when it cannot.
void WriteRecord(const fs::path& path, const pt::ptree& record) {
  std::ostringstream text;
  pt::write_json(text, record);
  std::string error;
  if (!Platform::WriteRecordFile(path.string(), text.str(), error)) throw std::runtime_error(error);
}

// The confirm file's "extension" when it names one, else the file's own.
std::string ExtensionOf(const fs::path& installer, const std::optional<pt::ptree>& confirm) {
  const std::string recorded = confirm ? confirm->get<std::string>("extension", "") : "";
  return recorded.empty() ? installer.extension().string() : recorded;
}

}  // namespace

fs::path Installer::ConfirmPath() const { return ConfirmPathFor(file); }

fs::path Installer::ReleaseRecordPath() const { return fs::path(file.string() + ".release"); }

fs::path Installer::PatchPath() const { return fs::path(file.string() + ".patch"); }

fs::path Installer::PatchRecordPath() const { return fs::path(file.string() + ".patch.release"); }

namespace {

void WriteDownloadRecord(const fs::path& path, const std::string& permalink, std::int64_t size,
                         const std::string& checksum) {
  pt::ptree record;
  record.put("permalink", permalink);
  record.put("size", size);
  record.put("checksum", checksum);
  WriteRecord(path, record);
}

bool RecordsDownload(const fs::path& path, const std::string& permalink, std::int64_t size,
                     const std::string& checksum) {
  const auto record = ReadRecord(path);
  return record && record->get<std::string>("permalink", "") == permalink &&
         record->get_optional<std::int64_t>("size").value_or(-1) == size &&
         record->get<std::string>("checksum", "") == checksum;
}

}  // namespace

void Installer::WriteReleaseRecord(const std::string& permalink, std::int64_t size, const std::string& checksum) const {
  WriteDownloadRecord(ReleaseRecordPath(), permalink, size, checksum);
}

bool Installer::RecordsRelease(const std::string& permalink, std::int64_t size, const std::string& checksum) const {
  return RecordsDownload(ReleaseRecordPath(), permalink, size, checksum);
}

void Installer::WritePatchRecord(const std::string& permalink, std::int64_t size, const std::string& sha256) const {
  WriteDownloadRecord(PatchRecordPath(), permalink, size, sha256);
}

bool Installer::RecordsPatch(const std::string& permalink, std::int64_t size, const std::string& sha256) const {
  return RecordsDownload(PatchRecordPath(), permalink, size, sha256);
}

std::string Installer::ConfirmedSha256() const {
  const auto confirm = ReadRecord(ConfirmPath());
  return confirm ? confirm->get<std::string>("sha256", "") : "";
}

void Installer::ComputeStatus(const std::string& local_version, const std::string& latest_version) {
  partial_bytes = 0;
  // The file is being fetched, or is about to run or running: what is on
  // disk says nothing new, and reading it as available would let the same
  // installer be started twice.
  if (status == ProductStatus::DownloadInProgress || status == ProductStatus::InstallerStart ||
      status == ProductStatus::InstallInProgress) {
    return;
  }

  const std::uint64_t local = ParseVersion(local_version);
  const std::uint64_t latest = ParseVersion(latest_version);
  if (latest == 0) {
    status = ProductStatus::Unknown;
    return;
  }
  if (local >= latest) {
    status = ProductStatus::UpToDate;
    return;
  }

  const fs::path confirm = ConfirmPath();
  bool file_exists = false;
  bool confirm_exists = false;
  try {
    file_exists = fs::exists(file);
    confirm_exists = fs::exists(confirm);
  } catch (const fs::filesystem_error& e) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning, "Failed to check file existence. (" << e.what() << ")");
  }

  if (!file_exists) {
    partial_bytes = 0;
    status = ProductStatus::UpdateNeeded;
    return;
  }
  if (confirm_exists) {
    const auto size = static_cast<std::int64_t>(FileSize(file));
    const std::int64_t confirmed = ConfirmedSize(confirm);
    if (size != 0 && confirmed == size) {
      status = ProductStatus::InstallerAvailable;
      return;
    }
    boost::system::error_code error;
    fs::remove(confirm, error);
    if (error) {
      UPDATER_LOG(kCategoryUpdateManager, kLogError,
                  "Failed to remove " << confirm.string() << "(" << error.message() << ")");
    }
  }
  partial_bytes = static_cast<std::int64_t>(FileSize(file));
  status = ProductStatus::DownloadPaused;
}

void Installer::WriteConfirmFile(const std::string& checksum, const std::string& sha256, const std::string& extension) {
  // A file that cannot be read gets empty digests, which nothing matches.
  FileDigests digests;
  const bool read = (checksum.empty() || sha256.empty()) && AddFile(file, digests);
  pt::ptree confirm;
  confirm.put("size", static_cast<std::int64_t>(FileSize(file)));
  confirm.put("checksum", !checksum.empty() ? checksum : read ? digests.Md5Hex() : "");
  confirm.put("sha256", !sha256.empty() ? sha256 : read ? digests.Sha256Hex() : "");
  confirm.put("extension", extension.empty() ? file.extension().string() : extension);
  WriteRecord(ConfirmPath(), confirm);
}

void Installer::KeepOrDropDeltaBase() const {
  if (!keep_delta_base) {
    RemoveDeltaBase(file.parent_path());
    return;
  }
  std::string error;
  bool kept = false;
  try {
    kept = KeepDeltaBase(file, ConfirmedSha256(), error);
  } catch (const std::exception& e) {
    // The install is done whatever becomes of its copy.
    error = e.what();
  }
  if (!kept) {
    UPDATER_LOG(kCategoryInstall, kLogWarning, "The installed " << file.string() << " is not kept as a delta base: " << error);
    return;
  }
  UPDATER_LOG(kCategoryInstall, kLogInfo, "Kept " << file.string() << " as the delta base");
}

void Installer::EndRun(ProductStatus ended) {
  run_status = ended;
  status = ended;
}

void Installer::Install() {
  progress = -1.0;
  UPDATER_LOG(kCategoryInstall, kLogInfo, "Run " << file.string() << " " << extra_argument);
  try {
    if (!fs::exists(file)) {
      // A path written to a stream comes out quoted, as the log line wants.
      UPDATER_LOG(kCategoryInstall, kLogError, file << " does not exist");
      EndRun(ProductStatus::UpdateNeeded);
      return;
    }
    // Checked once more right before use, through the very file that is then
    // run or unpacked: since the download, another file of the same size may
    // have taken the verified one's name.
    const Platform::HeldFile held(file.string());
    if (!held.IsOpen()) {
      UPDATER_LOG(kCategoryInstall, kLogError, "Failed to run installer: cannot open " << file.string());
      EndRun(ProductStatus::Error);
      return;
    }
    // SHA-256 is both the stronger digest and, where the processor has it
    // built in, the faster one.
    const std::optional<pt::ptree> confirm = ReadRecord(ConfirmPath());
    const std::string sha256 = confirm ? confirm->get<std::string>("sha256", "") : "";
    const std::string md5 = confirm ? confirm->get<std::string>("checksum", "") : "";
    const bool matches =
        sha256.empty() ? !md5.empty() && FileMd5(held.Path()) == md5 : FileSha256(held.Path()) == sha256;
    if (!matches) {
      UPDATER_LOG(kCategoryInstall, kLogWarning,
                  "Installer " << file.string() << " does not match its confirm file; it is not run");
      boost::system::error_code ignored;
      fs::remove(ConfirmPath(), ignored);
      EndRun(ProductStatus::UpdateNeeded);
      return;
    }
    InstallOutcome result = InstallOutcome::Failed;
    if (ExtensionOf(file, confirm) == kZipExtension) {
      exit_code = 0;
      result = Unzip(file, held.Path()) ? InstallOutcome::Installed : InstallOutcome::Failed;
    } else {
      result = RunInstaller(file.string(), silent, &held);
    }
    outcome = result;
    if (Installed(result)) KeepOrDropDeltaBase();
    if (result != InstallOutcome::Busy) {
      EndRun(Installed(result) ? ProductStatus::InstallComplete : ProductStatus::Error);
    }
  } catch (const fs::filesystem_error& e) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Failed to run installer: " << e.what());
    // Left in "install in progress", the product would wait for a run that
    // never comes.
    outcome = InstallOutcome::Failed;
    EndRun(ProductStatus::Error);
  }
}

InstallOutcome Installer::RunInstaller(const std::string& path, bool run_silent, const Platform::HeldFile* checked) {
  UPDATER_LOG(kCategoryInstall, kLogInfo, "Open" << (run_silent ? " silent" : "") << " installer " << path);
  // A Windows Installer package is not a program: the system's installer
  // opens it, silent without any switch of the package's own.
  std::string program = path;
  std::vector<std::string> arguments;
  bool package = false;
  if (boost::algorithm::iequals(InstallerExtension(path), kPackageExtension)) {
    if (auto command = Platform::PackageInstallCommand(path)) {
      program = command->program;
      arguments = command->arguments;
      package = true;
      if (run_silent) arguments.insert(arguments.end(), {"/qn", "/norestart"});
      UPDATER_LOG(kCategoryInstall, kLogInfo, "Package " << path << " is opened by " << program);
    }
  }
  if (run_silent && silent_arguments) {
    const auto given = Platform::SplitArguments(*silent_arguments);
    arguments.insert(arguments.end(), given.begin(), given.end());
  } else if (run_silent && !package) {
    arguments.push_back(kSilentSwitch);
  }
  if (!extra_argument.empty()) arguments.push_back(extra_argument);

  // A download does not keep its execute bit; the installer was verified
  // before it got here. Started by its own name, so that it can find itself.
  Platform::MakeExecutable(checked != nullptr ? checked->Path() : path);
  if (checked != nullptr && !checked->IsNamedBy(path)) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Installer " << path << " was replaced after its check; it is not run");
    extra_argument.clear();
    exit_code = Platform::kNotStarted;
    return InstallOutcome::Failed;
  }
  std::string error;
  int system_error = 0;
  const int code = Platform::SpawnAndWait(program, arguments, &error, &system_error);
  extra_argument.clear();
  exit_code = code;
  if (code == Platform::kNotStarted) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Installer " << path << " could not be started: " << error);
    // Held open by another program (being written, or scanned).
    if (Platform::IsFileInUse(system_error)) {
      if (auto sentence = InUseSentence(path)) in_use = *sentence;
    }
    return InstallOutcome::Failed;
  }
  const InstallOutcome result = OutcomeOfExitCode(code);
  if (result != InstallOutcome::Installed) {
    const auto [level, meaning] = ExitLogLine(result);
    UPDATER_LOG(kCategoryInstall, level, "Installer " << path << " ended with exit code " << code << meaning);
  }
  return result;
}

bool Installer::Unzip(const fs::path& archive, const std::string& held) {
  const fs::path destination = unzip_dir.empty() ? archive.parent_path() : fs::path(unzip_dir);
  fs::path busy;
  const bool unpacked = UnpackZip(held.empty() ? archive : fs::path(held), destination, &busy);
  if (!busy.empty()) {
    if (auto sentence = InUseSentence(busy)) in_use = *sentence;
  }
  return unpacked;
}

std::optional<std::string> InUseSentence(const fs::path& path) {
  const std::vector<Platform::FileHolder> holders = Platform::FileHolders(path.string());
  if (holders.empty()) return std::nullopt;
  std::string sentence = path.filename().string() + " is in use by ";
  for (std::size_t i = 0; i < holders.size(); ++i) {
    sentence += (i == 0 ? "" : ", ") + holders[i].name + " (" + std::to_string(holders[i].pid) + ")";
  }
  UPDATER_LOG(kCategoryInstall, kLogError, sentence << " (" << path.string() << ")");
  return sentence + ".";
}

std::string InstallerExtension(const fs::path& installer) {
  return ExtensionOf(installer, ReadRecord(ConfirmPathFor(installer)));
}

}  // namespace Vintrel::Engine
