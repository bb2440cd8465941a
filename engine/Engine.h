// The patch engine: runs a package's install script against the game folder, applies byte
// patches, keeps the uninstall log, and undoes an install from that log.
//
// Promise: an install either completes or leaves every game file as it was; an uninstall
// never deletes the only saved copy of a file; every outcome is reported truthfully.
//
// Folders, relative to the package folder P (the current directory of the program):
//   P\Temp                          staging folder: the extracted package
//   P\QUARN Backup                  backup folder: saved game files
//   P\QUARN Backup\Uninstall.cfg    uninstall log: game folder line, then pairs of lines
//                                   (saved copy, game file), CR LF after every line
//   P\QUARN Backup\Install.rec     install record (below)
//   P\QUARN Backup\Staging list.txt  what an install's extraction writes (engine/Staging.h)
//   <game folder>\JXPatch\Back.JX   flag file: "This is a flag, do not delete."
//
// The install record tells an uninstall what each game file held before the install and
// every content the install may leave in it, so that a file changed since (by a later
// patch, the player, the game) is never overwritten unasked and a missing saved copy is
// never taken for an added file. Text, CR LF after every line, one fact per line; lines
// are only ever appended (and flushed) by an install, so a last line without its line end
// (or one that does not parse) is an interrupted append and is ignored:
//   Kyr Ship Patch install record 1          the format and its version
//   game <game folder>                       as the log's first line
//   flag existed | flag new                  the flag file was there before the install
//   entry <kind> <size> <crc> <n>:<saved copy> <m>:<game file>
//       kind: replaced or patched (first changed by "copyfile" or "patchfile"), with the
//       size and CRC-32 (8 hex digits) of the original; or added, with "- -": the file
//       did not exist. The paths are as the log has them, each after its length.
//   state <entry> <size> <crc>               a content the install may leave in the file of
//                                            entry number <entry> (from 0, in entry order)
//
// All paths are 8-bit texts of at most 259 characters; nothing here builds a longer one.
// Results are 0 for full success and non-zero otherwise; the report says what happened.
// Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Report.h"

namespace engine {

// What the package extraction wrote into the staging folder, as full paths in the order
// written: the files, and the folders it created (parents before children). The install
// accepts only staged files listed here and cleans up exactly these.
// `contents`, when not empty, has one element per file (same position): the size and
// CRC-32 that the extraction checked the file to hold, or `checked` false when it knows
// none. The install records a checked content without reading the file again; an empty
// list means that every staged file is read.
struct StagedContent {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool checked = false;
};
struct StagedSet {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::vector<StagedContent> contents = {};
};

// Told how far a run is: `done` of `total` game files handled. Called on the thread that
// runs the install or the uninstall, between file operations; it must not call the engine.
using ProgressFunction = std::function<void(std::size_t done, std::size_t total)>;

// Runs "Install.cfg" of the staging folder against `gameFolder` (used exactly as given):
// checks the whole script first, then writes the flag file and the uninstall log, saves
// and replaces game files ("copyfile"), saves and byte-patches game files ("patchfile"),
// and finally, whatever the outcome, removes what `staged` lists from the staging folder.
// A problem found while checking changes nothing; a failure while acting puts the game
// folder, the log and the flag file back as they were.
// `progress`, when set, hears of every game file handled while acting.
// Returns 0 on success (warnings possible), non-zero on failure.
int RunInstallScript(const char* packageFolder, const char* gameFolder,
                     const StagedSet& staged, Report* report,
                     const ProgressFunction& progress = {});

// Why the uninstall log could not hold `folder`, the game folder (`isGameFolder`) or the
// package folder of an install, or an empty text when it can: a line break or another
// control character in its name. Callers refuse such a folder before anything changes.
std::string FolderNameProblem(std::string_view folder, bool isGameFolder);

// What an install would do to a game file, command by command.
// kRefused: the command that stops the install (the report says why).
enum class PlannedAction { kReplace, kAdd, kPatch, kAlreadyPatched, kRefused };
struct PlannedFile {
  std::string gameFile;  // relative to the game folder, as the script names it
  PlannedAction action;
};
struct InstallPlan {
  std::vector<PlannedFile> files;  // in script order
  std::uint64_t savedBytes = 0;    // the originals saved in the backup folder
  std::uint64_t writtenBytes = 0;  // new game file contents, written beside the old ones
};

// Makes every check that RunInstallScript makes before it changes anything, on a package
// extracted into `stagingFolder` (a folder of its own, anywhere; `staged` lists what is in
// it), and fills `plan` with what the install would do. Changes nothing, and leaves the
// staging folder to the caller. Returns 0 when the install would start.
int PlanInstallScript(const char* packageFolder, const char* gameFolder,
                      const char* stagingFolder, const StagedSet& staged, InstallPlan* plan,
                      Report* report);

// What an uninstall does with game files changed since the install (by a later patch, the
// player, the game).
enum class ChangedFiles {
  kRefuse,          // change nothing and fail, naming them
  kKeepAndRestore,  // keep each in "QUARN Backup\Changed files", then restore the original
};

// Replays the uninstall log of `packageFolder`: every saved copy goes back over its game
// file and is deleted once restored; then the flag file, the log and the backup folder go.
// Pairs that could not be restored stay in a rewritten log with their saved copies.
// With an install record, every file is judged first, before anything changes: one that
// holds its original is done; one the install left (or that is missing) gets its original
// back, an added one is deleted; a changed one is handled as `changed` says; a saved copy
// that is needed but missing or not the recorded original fails the uninstall.
// `progress`, when set, hears of every pair handled. When the uninstall is refused only
// because files changed since the install, `changedFiles` (when set) receives their names
// relative to the game folder: a run with kKeepAndRestore would go on.
// Returns 0 when every pair was restored or had nothing to restore.
int RunUninstall(const char* packageFolder, Report* report, const ProgressFunction& progress = {},
                 ChangedFiles changed = ChangedFiles::kRefuse,
                 std::vector<std::string>* changedFiles = nullptr);

// Writes the records of the byte patch file into `targetPath`, durably (a patched copy
// replaces the target). The patch file is checked whole first; a bad one, or a missing
// target, writes nothing. Returns 0 on success.
int ApplyBytePatch(const char* bytePatchPath, const char* targetPath, Report* report);

// The uninstall log as read back, for showing the installed state.
struct LogPair {
  std::string backupPath;    // the saved copy
  std::string gameFilePath;  // where it belongs
};
struct UninstallLog {
  std::string gameFolder;
  std::vector<LogPair> pairs;  // complete pairs, in order
};

enum class LogState {
  kAbsent,     // no log opens: no install is recorded
  kReadable,   // `log` holds it
  kMalformed,  // a log exists but cannot be trusted; `problem` says why
};

// What a game file that the install record lists holds now.
enum class FileVerdict {
  kOriginal,     // its original (for a file the install added: nothing): nothing to undo
  kAsInstalled,  // a content the install may have left: the uninstall puts the original
                 // back (a file the install added: deletes it)
  kGone,         // missing although it existed before: the uninstall puts the original back
  kChanged,      // anything else: changed after the install (a later patch, the player)
  kUnexamined,   // it could not be read (`error` says why)
};
// Whether the saved copy can give the original back, for a file that still needs it.
enum class SavedCopyVerdict {
  kNotNeeded,    // the file holds its original, or the install added it
  kWhole,        // there, and the original as recorded
  kMissing,
  kNotOriginal,  // another size or CRC-32 than the record holds
  kUnexamined,   // it could not be read (`error` says why)
};
struct FileJudgement {
  std::string backupPath;    // as the log names it
  std::string gameFilePath;  // as the log names it
  bool added = false;        // the game file did not exist before the install
  FileVerdict verdict = FileVerdict::kUnexamined;
  SavedCopyVerdict savedCopy = SavedCopyVerdict::kNotNeeded;
  host::DWORD error = 0;
};
struct InstallJudgement {
  std::string gameFolder;            // as the record names it
  std::vector<FileJudgement> files;  // in the record's order
};
enum class JudgeState {
  kNoRecord,        // the install kept no record (an older log): nothing can be judged
  kJudged,          // `judgement` holds every file of the record
  kRecordUnusable,  // a record exists but cannot be read or trusted; `problem` says why
};

// Judges every file that the install record of `packageFolder` lists by what the file and
// its saved copy hold now, as the uninstall judges them before it changes anything.
// Changes nothing.
JudgeState JudgeInstall(const char* packageFolder, InstallJudgement* judgement,
                        std::string* problem);

// True when an install or uninstall in `packageFolder` was killed half way (its
// run-in-progress mark is still there): the game may be half patched.
bool LastRunInterrupted(const char* packageFolder);

// Reads the uninstall log of `packageFolder` with the checks the uninstall applies.
LogState ReadUninstallLog(const char* packageFolder, UninstallLog* log, std::string* problem);

}  // namespace engine
