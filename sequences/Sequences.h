// The install and uninstall as a player starts them, for every front end (the dialogs, the
// command line). The package folder is the current directory at the moment of the call.
// These functions show nothing: they return what happened, and the front end shows it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/Messages.h"
#include "engine/Report.h"

namespace sequences {

// The system's own texts, and the other first lines (all texts live in engine/Messages.h).
using engine::messages::kAnotherRunText;
using engine::messages::kInstalledText;
using engine::messages::kMissingPackageText;
using engine::messages::kNothingToUninstallText;
using engine::messages::kNotInstalledText;
using engine::messages::kNotUninstalledText;
using engine::messages::kPackageName;
using engine::messages::kUninstalledText;

// The game folder as a player types or pastes it, made into the folder to use, for every
// front end: surrounding white space, one pair of surrounding double quotes and the white
// space just inside them go, and trailing separators (never those of a root: "C:\", "/").
// On Linux a leading "~" is the home folder, and a Windows path ("C:\Games\XvT") is the
// Linux folder it names in the Wine prefix `winePrefix` (empty: the one in WINEPREFIX, else
// ~/.wine) when it exists there. Whether the folder exists is not checked here; Install says so.
std::string CleanGameFolder(std::string_view typed, const std::string& winePrefix = {});

enum class InstallOutcome {
  kInstalled,       // every command did what it says (the report may hold warnings)
  kPackageMissing,  // "Kyr.jxf" does not open in the package folder; nothing changed
  kBadGameFolder,   // the game folder is empty, too long, missing, a file, or has a
                    // control character in its name; nothing changed
  kPackageDamaged,  // the package could not be extracted; no game file changed
  kFailed,          // the install failed; the report says what, and what was put back
};

// How far a run is, for a front end that shows it while the run works.
enum class Stage {
  kExtracting,    // the package is being extracted (no counts)
  kInstalling,    // `done` of `total` game files installed
  kUninstalling,  // `done` of `total` game files put back
};
struct Progress {
  Stage stage = Stage::kExtracting;
  std::size_t done = 0;
  std::size_t total = 0;
};
// Called on the thread that runs Install or Uninstall, between file operations. A front end
// that runs them on a thread of its own passes what it hears to its user interface thread.
using ProgressFunction = std::function<void(const Progress&)>;

struct InstallResult {
  InstallOutcome outcome = InstallOutcome::kFailed;
  engine::Report report;
};

// Package check, extraction into the staging folder, backup folder, install script.
InstallResult Install(const char* gameFolder, const ProgressFunction& progress = {});

struct UninstallResult {
  bool succeeded = false;
  bool nothingRecorded = false;  // no uninstall log: the report holds only kNothingToUninstallText
  // Refused only because these files (relative to the game folder) changed since the
  // install: the uninstall with engine::ChangedFiles::kKeepAndRestore would go on.
  std::vector<std::string> changedFiles;
  engine::Report report;
};

// Replays the uninstall log of the package folder.
// `changed` says what becomes of game files changed since the install.
UninstallResult Uninstall(const ProgressFunction& progress = {},
                          engine::ChangedFiles changed = engine::ChangedFiles::kRefuse);

struct PairStatus {
  std::string backupPath;
  std::string gameFilePath;
  bool savedCopyExists = false;  // without a record, false: the install added the game file
  // With an install record (Status::recorded), what the file and its saved copy hold now.
  bool added = false;  // the game file did not exist before the install
  engine::FileVerdict verdict = engine::FileVerdict::kAsInstalled;
  engine::SavedCopyVerdict savedCopy = engine::SavedCopyVerdict::kNotNeeded;
  host::DWORD error = 0;  // why the file or its saved copy could not be examined
};

struct Status {
  bool installed = false;   // an uninstall log or an install record opens
  bool interrupted = false;  // the last install or uninstall was killed half way
  bool busy = false;        // an install or uninstall is running (`problem` says so)
  bool readable = true;     // false: the log or the record cannot be used (`problem` says why)
  bool recorded = false;    // an install record exists: `pairs` lists its files, each judged
  std::string problem;
  std::string gameFolder;   // the game folder the log (or the record) names
  std::vector<PairStatus> pairs;
};

// What the uninstall log of the package folder records; with an install record, every file
// it lists judged as the uninstall judges it. Changes nothing.
Status ReadStatus();

struct PreviewResult {
  InstallOutcome outcome = InstallOutcome::kFailed;  // kInstalled: the install would succeed
  bool planned = false;      // a game folder was given and `plan` says what would happen
  engine::InstallPlan plan;
  engine::Report report;
};

// Looks at the package without changing anything: it is extracted into a temporary folder
// of the system's (every entry's data checked), which `inspect` may look at, and which is
// removed afterwards. With a game folder (else null), every check of the install is made
// and `plan` says what it would do.
PreviewResult Preview(const char* gameFolder,
                      const std::function<void(const std::string& folder,
                                               engine::Report& report)>& inspect);

// Whether an uninstall log or an install record exists in the package folder (what
// enables Uninstall).
bool InstallRecorded();

}  // namespace sequences
