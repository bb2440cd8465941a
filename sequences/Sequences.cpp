#include "sequences/Sequences.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Messages.h"
#include "engine/Staging.h"
#include "engine/UninstallLog.h"
#include "package/ZipExtractor.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#ifndef _WIN32
#include "registry/GameLocator.h"
#endif

namespace sequences {
namespace {

namespace messages = engine::messages;

// The package folder: the current directory, now. False when it cannot be read or is too
// long for a path buffer.
bool PackageFolder(char* buffer) {
  const host::DWORD length = host::GetCurrentDirectoryA(host::kMaxPath, buffer);
  return length > 0 && length < host::kMaxPath;
}

// The fixed places in the package folder. False when the folder cannot be read or a path
// would not fit a path buffer.
bool PackageFolderPaths(engine::PackagePaths* paths) {
  char folder[host::kMaxPath];
  std::string tooLong;
  return PackageFolder(folder) && engine::MakePackagePaths(folder, paths, &tooLong);
}

bool FileOpensForReading(const char* path) {
  host::HANDLE file = host::CreateFileA(path, host::kGenericRead, host::kOpenExisting);
  if (file == host::kInvalidHandle) return false;
  host::CloseHandle(file);
  return true;
}

// The package's entries, or none when it cannot be listed (its extraction then says why).
std::optional<std::vector<engine::PackageEntry>> ListPackage(const char* archivePath) {
  package::ZipExtractor archive;
  if (!archive.Open(archivePath)) return std::nullopt;
  std::vector<engine::PackageEntry> entries;
  do {
    package::ZipEntryInfo info;
    if (!archive.ReadEntryInfo(info)) return std::nullopt;
    entries.push_back({info.name, info.isFolder});
  } while (archive.MoveToNextEntry());
  return entries;
}

// The folders a run works in, locked for as long as the object lives (the operating
// system releases them too when the process ends). A folder that is one of those already
// held is not locked twice.
class FolderLocks {
 public:
  FolderLocks() = default;
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;
  ~FolderLocks() {
    for (host::HANDLE lock : held_) host::UnlockFolder(lock);
  }

  // Locks `folder`. False, with the reason in `report`, when another run holds it or it
  // cannot be locked; a file system without locks is a warning.
  bool Take(const char* folder, bool exclusive, engine::Report* report) {
    for (const std::string& locked : folders_) {
      if (host::IsSameFolder(locked.c_str(), folder)) return true;
    }
    host::HANDLE lock = host::kInvalidHandle;
    switch (host::LockFolder(folder, exclusive, &lock)) {
      case host::LockOutcome::kLocked:
        held_.push_back(lock);
        folders_.emplace_back(folder);
        return true;
      case host::LockOutcome::kUnsupported:
        report->Warn(messages::NotLockable(folder));
        return true;
      case host::LockOutcome::kBusy:
        report->Fail(messages::AnotherRun(folder));
        return false;
      case host::LockOutcome::kFailed:
        break;
    }
    const host::DWORD error = host::GetLastError();
    report->Fail(messages::NotLocked(folder), error);
    return false;
  }

 private:
  std::vector<host::HANDLE> held_;
  std::vector<std::string> folders_;
};

// Marks a run in progress for the interruption handlers of the front ends. The outermost
// run starts with no request pending: one noted for an earlier run is spent.
class RunInProgress {
 public:
  RunInProgress() {
    if (!host::RunInProgress()) host::ClearInterruption();
    host::BeginRun();
  }
  ~RunInProgress() { host::EndRun(); }
  RunInProgress(const RunInProgress&) = delete;
  RunInProgress& operator=(const RunInProgress&) = delete;
};

// The package folder as locks and messages name it: the current directory.
// What the extractor met, in a player's words.
std::string ExtractionText(const package::ExtractProblem& problem) {
  using Kind = package::ExtractProblem::Kind;
  const std::string& entry = problem.subject;
  switch (problem.kind) {
    case Kind::kNone: return messages::UnpackNoReason();
    case Kind::kNoArchiveNamed: return messages::UnpackNoArchiveNamed();
    case Kind::kNotOpen: return messages::UnpackNotOpen();
    case Kind::kNoDestination: return messages::UnpackNoDestination();
    case Kind::kNoFurtherEntry: return messages::UnpackNoFurtherEntry(problem.other);
    case Kind::kNotClosed: return messages::UnpackNotClosed();
    case Kind::kArchivePathInvalid: return messages::UnpackArchivePathInvalid();
    case Kind::kArchiveNotFound: return messages::UnpackArchiveNotFound();
    case Kind::kNotAZipArchive: return messages::UnpackNotAZipArchive();
    case Kind::kDamagedList: return messages::UnpackDamagedList();
    case Kind::kNoEntries: return messages::UnpackNoEntries();
    case Kind::kTooLarge: return messages::UnpackTooLarge(problem.number);
    case Kind::kOverlap: return messages::UnpackOverlap(entry, problem.other);
    case Kind::kDestinationInvalid: return messages::UnpackDestinationInvalid(entry);
    case Kind::kDestinationNotMade:
      return messages::UnpackDestinationNotMade(entry, problem.error);
    case Kind::kNameRefused: return messages::UnpackNameRefused(entry, problem.nameProblem);
    case Kind::kFileNamedAsFolder: return messages::UnpackFileNamedAsFolder(entry);
    case Kind::kThroughLink: return messages::UnpackThroughLink(entry, problem.other);
    case Kind::kPathTooLong: return messages::UnpackPathTooLong(entry);
    case Kind::kFolderNotMade: return messages::UnpackFolderNotMade(entry, problem.error);
    case Kind::kParentNotMade: return messages::UnpackParentNotMade(entry, problem.error);
    case Kind::kEntryTooLarge: return messages::UnpackEntryTooLarge(entry, problem.number);
    case Kind::kNotWritten: return messages::UnpackNotWritten(entry, problem.error);
    case Kind::kUnknownMethod: return messages::UnpackUnknownMethod(entry, problem.number);
    case Kind::kEncrypted: return messages::UnpackEncrypted(entry);
    case Kind::kUnreadable: return messages::UnpackUnreadable(entry);
    case Kind::kBeyondAnnounced: return messages::UnpackBeyondAnnounced(entry);
    case Kind::kNotUnpackable: return messages::UnpackNotUnpackable(entry);
    case Kind::kEndsEarly: return messages::UnpackEndsEarly(entry);
    case Kind::kChecksum: return messages::UnpackChecksum(entry);
  }
  return messages::UnpackNoReason();
}

// What the extraction wrote, as the install takes it: the contents it checked come along,
// so that the install need not read those files again.
engine::StagedSet StagedFrom(package::ExtractionRecord&& record) {
  engine::StagedSet staged{std::move(record.files), std::move(record.folders)};
  staged.contents.reserve(record.contents.size());
  for (const package::ExtractedContent& content : record.contents) {
    staged.contents.push_back({content.size, content.crc, content.checked});
  }
  return staged;
}

std::string CurrentFolder() {
  char buffer[host::kMaxPath];
  return PackageFolder(buffer) ? std::string(buffer) : std::string(".");
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The length of the root at the start of `path` ("C:\\", "/", "\\"), or 0.
std::size_t RootLength(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && host::IsSeparator(path[2])) return 3;
  return !path.empty() && host::IsSeparator(path[0]) ? 1 : 0;
}

#ifndef _WIN32
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

bool IsWindowsDrivePath(std::string_view path) {
  const char letter = path.size() >= 3 ? path[0] : '\0';
  return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
         path[1] == ':' && host::IsSeparator(path[2]);
}

// The Linux folder that the Windows path names in the prefix in use, or empty.
std::string MapThroughPrefix(std::string_view windowsPath, const std::string& winePrefix) {
  std::vector<std::string> prefixes;
  if (!winePrefix.empty()) {
    prefixes.push_back(winePrefix);
  } else {
    if (const char* variable = std::getenv("WINEPREFIX"); variable != nullptr && *variable) {
      prefixes.emplace_back(variable);
    }
    if (const std::string home = HomeFolder(); !home.empty()) prefixes.push_back(home + "/.wine");
  }
  for (const std::string& prefix : prefixes) {
    const registry::MappedPath mapped = registry::MapWindowsPath(prefix, windowsPath);
    if (mapped.problem == registry::MapProblem::kNone) return mapped.path;
  }
  return {};
}
#endif

}  // namespace

std::string CleanGameFolder(std::string_view typed, const std::string& winePrefix) {
  const auto trim = [&typed] {
    while (!typed.empty() && IsWhiteSpace(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && IsWhiteSpace(typed.back())) typed.remove_suffix(1);
  };
  trim();
  // A pasted path may carry a space inside its quotes ("C:\Games\XvT\ "): trimmed too.
  if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"') {
    typed = typed.substr(1, typed.size() - 2);
    trim();
  }
  std::string folder(typed);
#ifndef _WIN32
  if (folder == "~" || folder.rfind("~/", 0) == 0) {
    if (const std::string home = HomeFolder(); !home.empty()) folder = home + folder.substr(1);
  } else if (IsWindowsDrivePath(folder)) {
    if (std::string mapped = MapThroughPrefix(folder, winePrefix); !mapped.empty()) {
      folder = std::move(mapped);
    }
  }
#else
  (void)winePrefix;
#endif
  const std::size_t root = RootLength(folder);
  while (folder.size() > std::max<std::size_t>(root, 1) && host::IsSeparator(folder.back())) {
    folder.pop_back();
  }
  return folder;
}

InstallResult Install(const char* gameFolder, const ProgressFunction& progress) {
  InstallResult result;
  engine::Report& report = result.report;
  const RunInProgress run;

  FolderLocks locks;
  const std::string lockedPackage = CurrentFolder();
  report.SetFolders(gameFolder != nullptr ? gameFolder : "", lockedPackage);
  // Every refusal before the install script runs has changed no game file, and says so.
  auto refused = [&](InstallOutcome outcome) {
    result.outcome = outcome;
    report.Fail(messages::NothingChanged());
    return result;
  };
  if (!locks.Take(lockedPackage.c_str(), true, &report)) return refused(InstallOutcome::kFailed);

  if (!FileOpensForReading(kPackageName)) {
    result.outcome = InstallOutcome::kPackageMissing;
    report.Fail(kMissingPackageText, host::GetLastError());
    return result;
  }

  if (const std::string problem = engine::GameFolderProblem(gameFolder); !problem.empty()) {
    report.Fail(problem);
    return refused(InstallOutcome::kBadGameFolder);
  }
  if (!locks.Take(gameFolder, true, &report)) return refused(InstallOutcome::kFailed);

  char packageFolder[host::kMaxPath];
  if (!PackageFolder(packageFolder)) {
    report.Fail(messages::PackageFolderTooLong());
    return refused(InstallOutcome::kFailed);
  }
  engine::Staging staging;
  {
    // The list of entries is needed only here; a package may hold thousands.
    const std::optional<std::vector<engine::PackageEntry>> entries = ListPackage(kPackageName);
    if (!staging.Prepare(packageFolder, entries ? &*entries : nullptr, &report)) {
      return refused(InstallOutcome::kFailed);
    }
  }

  if (progress) progress({Stage::kExtracting, 0, 0});
  package::ZipExtractor extractor;
  const bool extracted =
      extractor.Open(kPackageName) && extractor.ExtractAll(staging.Folder().c_str(), false);
  package::ExtractionRecord record = extractor.TakeRecord();
  const std::string extractionProblem = ExtractionText(extractor.LastProblem());
  const host::DWORD extractionError = extractor.LastError();
  extractor.Close();
  const engine::StagedSet staged = StagedFrom(std::move(record));
  if (extracted && host::InterruptionRequested()) {
    staging.Abandon(staged, &report);
    report.Fail(messages::InstallInterrupted());
    return refused(InstallOutcome::kFailed);
  }
  if (!extracted) {
    staging.Abandon(staged, &report);
    if (extractionError != 0) {
      // The Temp folder refused what the package holds: the package is not to blame.
      report.Fail(messages::NotUnpacked(extractionProblem), extractionError);
      return refused(InstallOutcome::kFailed);
    }
    report.Fail(messages::PackageDamaged(extractionProblem));
    return refused(InstallOutcome::kPackageDamaged);
  }

  engine::ProgressFunction installed;
  if (progress) {
    installed = [&progress](std::size_t done, std::size_t total) {
      progress({Stage::kInstalling, done, total});
    };
  }
  const int status =
      engine::RunInstallScript(packageFolder, gameFolder, staged, &report, installed);
  staging.Finish(status == 0);
  // After a failure the engine has said what became of the game files.
  result.outcome = status == 0 ? InstallOutcome::kInstalled : InstallOutcome::kFailed;
  return result;
}

UninstallResult Uninstall(const ProgressFunction& progress, engine::ChangedFiles changed) {
  UninstallResult result;
  const RunInProgress run;
  char packageFolder[host::kMaxPath];
  if (!PackageFolder(packageFolder)) {
    result.report.Fail(messages::PackageFolderTooLong());
    return result;
  }
  FolderLocks locks;
  result.report.SetFolders({}, packageFolder);
  if (!locks.Take(packageFolder, true, &result.report)) return result;
  // The game folder the log names is locked too, when it is there to be locked. Only that
  // line is kept: the uninstall reads the log again, and it may name thousands of files.
  std::string gameFolder;
  {
    engine::UninstallLog log;
    std::string ignored;
    if (engine::ReadUninstallLog(packageFolder, &log, &ignored) == engine::LogState::kReadable) {
      gameFolder = std::move(log.gameFolder);
    }
  }
  if (!gameFolder.empty()) {
    result.report.SetFolders(gameFolder, packageFolder);
    const host::DWORD attributes = host::GetFileAttributesA(gameFolder.c_str());
    if (attributes != host::kInvalidFileAttributes &&
        (attributes & host::kAttributeDirectory) != 0 &&
        !locks.Take(gameFolder.c_str(), true, &result.report)) {
      return result;
    }
  }
  // What an interrupted install left in the staging folder goes.
  engine::RemoveStagingLeftovers(packageFolder);
  engine::PackagePaths paths;
  if (PackageFolderPaths(&paths) &&
      host::GetFileAttributesA(paths.recordPath.c_str()) == host::kInvalidFileAttributes &&
      host::GetFileAttributesA(paths.logPath.c_str()) == host::kInvalidFileAttributes) {
    const host::DWORD error = host::GetLastError();
    if (error == host::kErrorFileNotFound || error == host::kErrorPathNotFound) {
      result.nothingRecorded = true;
      result.report.Fail(kNothingToUninstallText);
      return result;
    }
  }
  engine::ProgressFunction restored;
  if (progress) {
    restored = [&progress](std::size_t done, std::size_t total) {
      progress({Stage::kUninstalling, done, total});
    };
  }
  result.succeeded = engine::RunUninstall(packageFolder, &result.report, restored, changed,
                                          &result.changedFiles) == 0;
  // Refused for changed files alone: nothing was touched, and the player hears so.
  if (!result.succeeded && !result.changedFiles.empty()) {
    result.report.Fail(messages::NothingUninstalled());
  }
  return result;
}

Status ReadStatus() {
  Status status;
  char packageFolder[host::kMaxPath];
  if (!PackageFolder(packageFolder)) {
    status.readable = false;
    status.problem = messages::PackageFolderTooLong();
    return status;
  }
  FolderLocks locks;
  engine::Report lockReport;
  lockReport.SetFolders({}, packageFolder);
  if (!locks.Take(packageFolder, false, &lockReport)) {
    status.busy = true;
    status.problem = lockReport.Describe(engine::Severity::kFailure);
    return status;
  }
  status.interrupted = engine::LastRunInterrupted(packageFolder);
  engine::UninstallLog log;
  const engine::LogState logState =
      engine::ReadUninstallLog(packageFolder, &log, &status.problem);
  if (logState == engine::LogState::kMalformed) {
    status.installed = true;
    status.readable = false;
    return status;
  }
  engine::InstallJudgement judgement;
  switch (engine::JudgeInstall(packageFolder, &judgement, &status.problem)) {
    case engine::JudgeState::kRecordUnusable:
      status.installed = true;
      status.readable = false;
      status.problem = messages::Shown(status.problem, {{}, packageFolder});
      return status;
    case engine::JudgeState::kJudged:
      // The record names every file, also those that a cut log lacks.
      status.installed = true;
      status.recorded = true;
      status.gameFolder = judgement.gameFolder;
      for (const engine::FileJudgement& file : judgement.files) {
        status.pairs.push_back({file.backupPath, file.gameFilePath,
                                file.savedCopy != engine::SavedCopyVerdict::kMissing &&
                                    !file.added,
                                file.added, file.verdict, file.savedCopy, file.error});
      }
      return status;
    case engine::JudgeState::kNoRecord:
      break;
  }
  if (logState == engine::LogState::kAbsent) return status;
  status.installed = true;
  status.gameFolder = log.gameFolder;
  for (const engine::LogPair& pair : log.pairs) {
    const host::DWORD attributes = host::GetFileAttributesA(pair.backupPath.c_str());
    const bool saved = attributes != host::kInvalidFileAttributes &&
                       (attributes & host::kAttributeDirectory) == 0;
    status.pairs.push_back({pair.backupPath, pair.gameFilePath, saved, !saved});
  }
  return status;
}

bool InstallRecorded() {
  engine::PackagePaths paths;
  return PackageFolderPaths(&paths) &&
         (FileOpensForReading(paths.logPath.c_str()) || FileOpensForReading(paths.recordPath.c_str()));
}

PreviewResult Preview(const char* gameFolder,
                      const std::function<void(const std::string& folder,
                                               engine::Report& report)>& inspect) {
  PreviewResult result;
  engine::Report& report = result.report;
  FolderLocks locks;
  const std::string lockedPackage = CurrentFolder();
  report.SetFolders(gameFolder != nullptr ? gameFolder : "", lockedPackage);
  if (!locks.Take(lockedPackage.c_str(), false, &report)) return result;
  if (!FileOpensForReading(kPackageName)) {
    result.outcome = InstallOutcome::kPackageMissing;
    report.Fail(kMissingPackageText, host::GetLastError());
    return result;
  }
  if (gameFolder != nullptr) {
    if (const std::string problem = engine::GameFolderProblem(gameFolder); !problem.empty()) {
      result.outcome = InstallOutcome::kBadGameFolder;
      report.Fail(problem);
      return result;
    }
    if (!locks.Take(gameFolder, false, &report)) return result;
  }
  char packageFolder[host::kMaxPath];
  if (!PackageFolder(packageFolder)) {
    report.Fail(messages::PackageFolderTooLong());
    return result;
  }

  // A folder of our own in the system's temporary folder, outside the package and the game.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  fs::path staging;
  for (unsigned attempt = 0; !error && staging.empty() && attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("kyrpatch-check-" + std::to_string(std::random_device{}() % 1000000u));
    if (fs::create_directory(candidate, error)) staging = candidate;
  }
  if (staging.empty()) {
    report.Fail(messages::NoTemporaryFolder());
    return result;
  }
  const std::string stagingFolder = staging.string();
  // The package's files are named as they are in the package, not by the temporary folder.
  report.SetFolders(gameFolder != nullptr ? gameFolder : "", stagingFolder);
  package::ZipExtractor extractor;
  const bool extracted =
      extractor.Open(kPackageName) && extractor.ExtractAll(stagingFolder.c_str(), false);
  package::ExtractionRecord record = extractor.TakeRecord();
  const std::string extractionProblem = ExtractionText(extractor.LastProblem());
  extractor.Close();
  if (!extracted) {
    result.outcome = InstallOutcome::kPackageDamaged;
    report.Fail(messages::PackageDamaged(extractionProblem));
  } else {
    inspect(stagingFolder, report);
    if (gameFolder != nullptr) {
      const engine::StagedSet staged = StagedFrom(std::move(record));
      result.planned = engine::PlanInstallScript(packageFolder, gameFolder, stagingFolder.c_str(),
                                                 staged, &result.plan, &report) == 0;
      result.outcome = result.planned && report.Succeeded() ? InstallOutcome::kInstalled
                                                            : InstallOutcome::kFailed;
    } else if (report.Succeeded()) {
      result.outcome = InstallOutcome::kInstalled;
    }
  }
  fs::remove_all(staging, error);
  return result;
}

}  // namespace sequences
