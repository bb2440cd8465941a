// Every text of the engine that a player reads, in one place. Each function returns one
// line. The paths in it are marked (Path), and shown as a player reads them only when the
// report is shown (Show): relative to the game folder or the package folder, with this
// system's separators; whole, and with the system's error numbers, in the verbose form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Report.h"
#include "platform/Host.h"
#include "platform/Paths.h"

namespace engine::messages {

// The flag file's content: exactly these 30 characters, no line end.
inline constexpr char kFlagFileText[] = "This is a flag, do not delete.";

// ---- The system's own texts, and what a run says first --------------------------------
inline constexpr char kPackageName[] = "Kyr.jxf";
inline constexpr char kMissingPackageText[] = "Can't find installion package!  Aborting install!";
inline constexpr char kInstalledText[] = "Patch Installed!";
inline constexpr char kUninstalledText[] = "Patch Uninstalled!";
inline constexpr char kNotInstalledText[] = "Patch not installed.";
inline constexpr char kNotUninstalledText[] = "Patch not fully uninstalled.";
// An uninstall with no uninstall log in the package folder: nothing was done, nothing is
// half done. The only line said.
inline constexpr char kNothingToUninstallText[] =
    "No install is recorded in this folder: there is nothing to uninstall.";
// Begins the message of a run refused because another holds its folder; the folder follows.
inline constexpr char kAnotherRunText[] = "Another install or uninstall is running for";

// ---- The dialogs' own texts, for both programs ------------------------------------------
inline constexpr char kSuccessCaption[] = "Success";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kBrowseTitle[] = "Current folder is:";
// The GTK folder chooser's window title (kBrowseTitle is the text inside it).
inline constexpr char kChooserTitle[] = "Choose the X-Wing vs. TIE Fighter folder";
// What the empty game folder box of the GTK program shows when it has nothing to propose.
inline constexpr char kGameFolderHint[] =
    "Type the X-Wing vs. TIE Fighter folder, or choose it with \"...\"";
// Why the session should not end yet, while an install or an uninstall runs.
inline constexpr char kInstallingReason[] = "Installing the patch...";
inline constexpr char kUninstallingReason[] = "Uninstalling the patch...";
// The Yes/No question after Uninstall when game files changed since the install: its
// caption, and where Yes keeps the changed versions (relative to the package folder).
inline constexpr char kQuestionCaption[] = "Uninstall";
inline constexpr const char* kChangedFilesFolder =
    host::kIsWindows ? "QUARN Backup\\Changed files" : "QUARN Backup/Changed files";
// Said when a failed run's report carries no description of its own.
inline constexpr char kBadGameFolderText[] =
    "The game folder must be an existing folder of at most 259 characters.";
inline constexpr char kDamagedPackageText[] =
    "The installation package is damaged. The game files are unchanged.";
inline constexpr char kUnknownFailureText[] = "The reason is unknown.";
// The Yes/No question: which files changed (ChangedAfterInstall), then what Yes and No do.
std::string ChangedFilesQuestion(const std::vector<std::string>& gameFiles);
// The line a dialog shows while it works: "Installing... 120 of 2,000 files".
std::string Unpacking();
std::string Installing(std::size_t done, std::size_t total);
std::string Uninstalling(std::size_t done, std::size_t total);

// A host error in a player's words ("access denied", "the disk is full").
std::string ErrorText(host::DWORD error);

// ---- Install and uninstall as a player starts them -------------------------------------
std::string GameFolderTooLong(std::string_view folder);
std::string GameFolderMissing(std::string_view folder);
std::string GameFolderIsFile(std::string_view folder);
std::string PackageFolderTooLong();
// Another run holds `folder` locked.
std::string AnotherRun(std::string_view folder);
std::string NotLocked(std::string_view folder);
std::string NotLockable(std::string_view folder);
std::string StagingThroughLink(std::string_view folder);
// A file or folder of the player's stands where the package would write in `stagingFolder`;
// `name` is relative to the package folder, as shown.
std::string InTheWay(std::string_view name, std::string_view stagingFolder);
std::string StagingListNotWritten(std::string_view path, host::DWORD error);
// The package could not be unpacked; `why` says what the unpacking met.
std::string PackageDamaged(std::string_view why);
// The package could not be unpacked into the staging folder (a folder or a file there could
// not be made); `why` names it.
std::string NotUnpacked(std::string_view why);
std::string ExtractedNotRemoved();
std::string NoTemporaryFolder();

// ---- Unpacking the package: what the extractor met ----------------------------------------
// Each says what went wrong without a final stop, to follow PackageDamaged or NotUnpacked.
// `entry` is an entry's name as the package holds it.
// The extractor used out of order (a fault of this program, not of the package).
std::string UnpackNoArchiveNamed();
std::string UnpackNotOpen();
std::string UnpackNoDestination();
std::string UnpackNoFurtherEntry(std::string_view extension);  // extension empty: any
std::string UnpackNotClosed();
// The package as a whole.
std::string UnpackArchivePathInvalid();
std::string UnpackArchiveNotFound();
std::string UnpackNotAZipArchive();
std::string UnpackDamagedList();
std::string UnpackNoEntries();
std::string UnpackTooLarge(std::uint64_t limit);
std::string UnpackOverlap(std::string_view entry, std::string_view otherEntry);
// The folder it is unpacked into.
std::string UnpackDestinationInvalid(std::string_view folder);
std::string UnpackDestinationNotMade(std::string_view folder, host::DWORD error);
// One entry.
std::string UnpackNameRefused(std::string_view entry, host::NameProblem problem);
std::string UnpackFileNamedAsFolder(std::string_view entry);
std::string UnpackThroughLink(std::string_view entry, std::string_view link);
std::string UnpackPathTooLong(std::string_view entry);
std::string UnpackFolderNotMade(std::string_view entry, host::DWORD error);
std::string UnpackParentNotMade(std::string_view entry, host::DWORD error);
std::string UnpackEntryTooLarge(std::string_view entry, std::uint64_t limit);
std::string UnpackNotWritten(std::string_view entry, host::DWORD error);
std::string UnpackUnknownMethod(std::string_view entry, std::uint64_t method);
std::string UnpackEncrypted(std::string_view entry);
std::string UnpackUnreadable(std::string_view entry);
std::string UnpackBeyondAnnounced(std::string_view entry);
std::string UnpackNotUnpackable(std::string_view entry);
std::string UnpackEndsEarly(std::string_view entry);
std::string UnpackChecksum(std::string_view entry);
// Said when the extractor gave no reason.
std::string UnpackNoReason();

// ---- Install: checking the package, the script and the game folder --------------------
std::string NoPackageFolder();
std::string NoGameFolder();
std::string FolderMissing(std::string_view folder);
// The game folder lacks `subfolder` (relative to it), which the install script writes into.
std::string NotTheGameFolder(std::string_view gameFolder, std::string_view subfolder);
std::string ThroughLink(std::string_view path);
std::string PathTooLong(std::string_view path);
std::string ScriptMissing();
std::string ScriptUnreadable(std::string_view path, host::DWORD error);
std::string UnknownCommand(int command, std::string_view word);
std::string CommandCutShort(std::string_view word);
std::string TextAfterEndMark();
std::string OutsideGameFolder(int command, std::string_view word, std::string_view token,
                              std::string_view folder);
std::string ControlCharacterInFolder(std::string_view folder, bool isGameFolder);
// What is wrong with a name, a phrase to follow "the name ...": "climbs out of its folder
// with \"..\"", ...
std::string NameProblemText(host::NameProblem problem);
std::string BadName(int command, std::string_view word, std::string_view name,
                    host::NameProblem problem);
std::string NotInPackage(int command, std::string_view word, std::string_view path);
std::string AmbiguousInPackage(int command, std::string_view word, std::string_view path);
std::string IsAFolder(std::string_view path);
std::string Ambiguous(std::string_view path);
std::string ReadOnly(std::string_view path);
std::string CannotExamine(std::string_view path, host::DWORD error);
std::string TargetMissing(std::string_view path);
std::string BackupTaken(std::string_view backupPath, std::string_view otherGameFile);
std::string BackupOccupied(std::string_view backupPath);
std::string BackupIsLog(std::string_view backupPath);
std::string EarlierLogUnusable(std::string_view problem);
std::string EarlierLogUnreadable(std::string_view path, host::DWORD error);

// ---- Byte patch files --------------------------------------------------------------
std::string PatchCannotOpen(std::string_view path, host::DWORD error);
std::string PatchReadError(std::string_view path, host::DWORD error);
std::string PatchHeaderCutShort(std::string_view path);
std::string PatchCutShort(std::string_view path, std::uint32_t record, std::uint32_t count);
std::string PatchOffsetTooLarge(std::string_view path, std::uint32_t record,
                                std::uint32_t offset);
// Byte patches that carry the CRC-32 of their target; `name` is relative to the game folder.
std::string PatchNewerFormat(std::string_view path);
std::string PatchWrongTarget(std::string_view name);
std::string PatchAlreadyApplied(std::string_view name);

// ---- Install: doing it, and putting things back -----------------------------------
std::string FlagNotWritten(std::string_view path, host::DWORD error);
std::string LogNotWritten(std::string_view path, host::DWORD error);
std::string NotSaved(std::string_view gameFile, std::string_view backupPath,
                     host::DWORD error);
std::string NotSetAside(std::string_view gameFile, host::DWORD error);
std::string BackupFolderNotMade(std::string_view folder, host::DWORD error);
std::string NotReplaced(std::string_view gameFile, host::DWORD error);
std::string NotPatched(std::string_view target, host::DWORD error);
std::string NothingChanged();
// An uninstall that was refused before it changed anything.
std::string NothingUninstalled();
std::string InstallUndone();
std::string NotPutBack(std::string_view gameFile, host::DWORD error);
std::string LogNotPutBack(std::string_view path, host::DWORD error);
std::string FlagNotPutBack(std::string_view path, host::DWORD error);
std::string LeftInBackup(std::string_view path);
std::string LeftInStaging(std::string_view path);

// ---- Uninstall log and uninstall -----------------------------------------------------
std::string NoInstallToUndo();
std::string LogUnreadable(std::string_view path, host::DWORD error);
std::string LogLineTooLong(int line);
std::string LogFromWindows(int line);
std::string LogNotSavedCopy(int line, std::string_view text, std::string_view backupFolder);
// The log's saved copies lie in the backup folder of `otherPackageFolder`: the package
// folder was moved (or renamed) since the install.
std::string PackageFolderMoved(std::string_view otherPackageFolder);
std::string LogNotMatching(int line, std::string_view text, std::string_view name);
std::string NotRestoredThroughLink(std::string_view gameFile, std::string_view link);
std::string NotRestored(std::string_view gameFile, std::string_view backupPath,
                        host::DWORD error);
std::string UninstallCanRunAgain();
std::string LogNotUpdated(std::string_view path, host::DWORD error);
std::string SavedCopyNotDeleted(std::string_view path, host::DWORD error);
std::string FlagNotDeleted(std::string_view path, host::DWORD error);
std::string BackupFolderKept(std::string_view folder);

// ---- Install record --------------------------------------------------------------------
std::string RecordUnreadable(std::string_view path, host::DWORD error);
std::string RecordUnknownFormat(std::string_view path, std::string_view firstLine);
std::string RecordBadLine(std::string_view path, int line);
std::string EarlierRecordUnusable(std::string_view problem);
std::string RecordMissesLogPair(std::string_view gameFile);
std::string RecordNotWritten(std::string_view path, host::DWORD error);
std::string RecordNotPutBack(std::string_view path, host::DWORD error);
std::string BackupIsRecord(std::string_view backupPath);
std::string RecordNotDeleted(std::string_view path, host::DWORD error);
// `gameFile` below is a name relative to the game folder (GameName).
std::string InstalledElsewhere(std::string_view gameFolder);
std::string ChangedBeforeReinstall(std::string_view gameFile);
std::string SavedCopyMissing(std::string_view gameFile);
std::string SavedCopyNotOriginal(std::string_view gameFile);
std::string RecordOtherGameFolder(std::string_view recordFolder, std::string_view logFolder);
// At most five names, then how many more.
std::string ChangedAfterInstall(const std::vector<std::string>& gameFiles);
std::string WorkedFromRecord();
std::string ChangedNotKept(std::string_view gameFile, host::DWORD error);
// An uninstall that removed everything else, while versions kept aside by an earlier
// uninstall with kKeepAndRestore still lie in `folder`.
std::string ChangedStillKept(std::string_view folder);
// What kyrpatch adds when an uninstall was refused because files changed since the install.
std::string UninstallAnyway();
std::string ChangedKept(std::string_view folder);
std::string AddedNotDeleted(std::string_view gameFile, host::DWORD error);

// `path` relative to `gameFolder` with the platform's own separators, for messages; the
// whole path when it does not lie inside.
std::string GameName(std::string_view gameFolder, std::string_view path);

// ---- Interruptions ------------------------------------------------------------------
std::string InstallInterrupted();
std::string UninstallInterrupted();
std::string LastRunInterrupted();
std::string InterruptedRunCleared();
std::string TemporaryFilesLeft(std::string_view folder);
std::string RunMarkNotWritten(std::string_view path, host::DWORD error);
std::string RunMarkLeft(std::string_view path);

// ---- kyrpatch, the command line -----------------------------------------------------------
// Put before a line that kyrpatch says alone on standard error, and before a warning.
inline constexpr char kCommandLinePrefix[] = "kyrpatch: ";
inline constexpr char kWarningPrefix[] = "warning: ";
// After a usage error: the short usage, then where the help is.
inline constexpr char kUsageText[] =
    "usage: kyrpatch [-C DIR] install [--game DIR | --prefix DIR] [--dry-run]\n"
    "       kyrpatch [-C DIR] check [--game DIR | --prefix DIR] | uninstall | status\n"
    "       kyrpatch find-game\n"
    "       kyrpatch make-patch ORIGINAL MODIFIED OUT | pack FOLDER [-o FILE] [--force]";
inline constexpr char kTryHelpText[] = "Try 'kyrpatch --help'.";
// kyrpatch --help.
extern const char kHelpText[];
// kyrpatch COMMAND --help, for each command; the names are the commands kyrpatch knows.
struct CommandHelp {
  const char* name;
  const char* text;
};
extern const std::span<const CommandHelp> kCommandHelp;

// Usage errors: each the line after "kyrpatch: ", without a final stop.
// `closest` is the known command it was probably meant to be, or empty.
std::string UnknownCommandWord(std::string_view word, std::string_view closest);
std::string OptionOfInstallAndCheck(std::string_view option);  // --game, --prefix elsewhere
std::string UnknownOption(std::string_view option);
// `suggestGame`: the word is probably the game folder, given without --game.
std::string UnexpectedArgument(std::string_view word, bool suggestGame);
std::string OptionNeedsValue(std::string_view option);
std::string OptionGivenTwice(std::string_view option);
inline constexpr char kNoCommandText[] = "no command given";
inline constexpr char kMakePatchArgumentsText[] =
    "make-patch needs three files: ORIGINAL MODIFIED OUT";
inline constexpr char kPackArgumentsText[] =
    "pack needs one folder: the one that holds Install.cfg";
inline constexpr char kGameOrPrefixText[] =
    "give either the game folder (--game) or its Wine prefix (--prefix), not both";
inline constexpr char kPrefixOnWindowsText[] =
    "--prefix names a Wine prefix; on Windows the game is found in the registry";
inline constexpr char kPrefixNeedsFolderText[] = "--prefix needs a folder";
// -C names no folder.
std::string CannotWorkIn(std::string_view folder);

// ---- Finding the game (find-game, and install or check without --game) ------------------
inline constexpr char kGiveGameFolderText[] =
    "Give the game folder with: kyrpatch install --game DIR";
inline constexpr char kSeveralGamesText[] =
    "several copies of the game were found; choose one with --game DIR:";
inline constexpr char kPackageOnlyText[] = "No game folder was found: only the package is checked.";
// Where a copy of the game was found: `folder` on this system, then on the next line the
// registry value `windowsPath` and the place it was read (`prefix` empty: the system's own
// registry; else that Wine prefix, found as `source` says).
std::string FoundGame(std::string_view folder, std::string_view windowsPath,
                      std::string_view prefix, std::string_view source);
// The game folder install and check use, found as FoundGame says.
std::string GameFolderFound(std::string_view foundGame);
// Where a Wine prefix was found, for FoundGame.
inline constexpr char kSourceRegistry[] = "the registry";
inline constexpr char kSourceWinePrefix[] = "WINEPREFIX";
inline constexpr char kSourceHomeWine[] = "~/.wine";
inline constexpr char kSourceGivenPrefix[] = "--prefix";
inline constexpr char kSourceLutris[] = "Lutris";
inline constexpr char kSourceBottles[] = "Bottles";
inline constexpr char kSourceBottlesFlatpak[] = "Bottles (Flatpak)";
std::string SourceSteam(std::string_view app);
// Why no game folder was found; each without a final stop.
std::string NoGameFound();  // nowhere searched names an existing game folder
std::string RegistryFolderMissing(std::string_view folder);
inline constexpr char kPrefixesOnlyOnLinuxText[] =
    "Wine prefixes exist only on Linux; Windows keeps the game in its registry";
// The prefix the player named does not hold the game; `why` is one of the texts below.
std::string PrefixWithoutGame(std::string_view prefix, std::string_view why);
inline constexpr char kNotAPrefixText[] = "it is not a Wine prefix (it has no system.reg)";
inline constexpr char kNoInstallPathText[] =
    "its registry does not name the game folder (no usable \"Install Path\" for X-Wing vs. "
    "TIE Fighter 2.0)";
// The prefix's registry names `windowsPath`, which does not lead to a folder there.
std::string PrefixPathNotOnDrive(std::string_view windowsPath);
std::string PrefixPathNoDrive(std::string_view windowsPath);
std::string PrefixPathMissing(std::string_view windowsPath);
std::string PrefixPathAmbiguous(std::string_view windowsPath);
std::string PrefixPathNotAFolder(std::string_view windowsPath);

// ---- kyrpatch status ---------------------------------------------------------------------
inline constexpr char kNoInstallRecordedText[] = "No install is recorded in this package folder.";
inline constexpr char kNoFileReplacedText[] = "No game file was replaced.";
std::string RecordedInstallUnusable(std::string_view problem);
std::string InstalledInto(std::string_view gameFolder);
// One game file of the install record: `name` as shown, whether the install added it, and
// its state (one of the texts below, with a saved-copy text after it when one applies).
std::string StatusLine(std::string_view name, bool added, std::string_view state);
// One pair of a log without a record: a file replaced, with where its original is saved,
// or a file added.
std::string StatusReplaced(std::string_view name, std::string_view savedAs);
std::string StatusAdded(std::string_view name);
std::string StateOriginal(bool added);
std::string StateAsInstalled(bool added);
std::string StateGone();
std::string StateChanged(bool added);
std::string StateUnreadable(host::DWORD error);
std::string SavedCopyStateMissing();
std::string SavedCopyStateNotOriginal();
std::string SavedCopyStateUnreadable(host::DWORD error);

// ---- For patch authors: make-patch, pack, check -----------------------------------------
// Lines kyrpatch says alone (see kCommandLinePrefix).
std::string NotReadNoPatch(std::string_view path);
std::string PatchWouldShorten(std::string_view modified, std::string_view original);
std::string PatchTooManyRecords(std::uint64_t records);
std::string PatchBeyondLimit();
std::string PatchNotVerified(std::string_view original, std::string_view modified);
std::string NotWritten(std::string_view path);
std::string WrotePatch(std::string_view path, std::uint64_t records, std::uint64_t bytes);
std::string NoScriptNothingPacked(std::string_view folder);
std::string OutputExists(std::string_view path);
std::string NotReadNothingPacked(std::string_view path);
inline constexpr char kNothingPackedText[] = "nothing was packed.";
// `problem` says what went wrong while writing the package (empty: nothing; else one of
// the two texts below).
std::string PackageNotWritten(std::string_view path, std::string_view problem);
inline constexpr char kPackageNotCreatedText[] = "it cannot be created";
inline constexpr char kPackageNotWholeText[] = "it could not be written whole";
std::string WrotePackage(std::string_view path, std::uint64_t files, std::uint64_t bytes);
// A file of an author's folder that the script names, missing there; `folder` as shown.
std::string NotInFolder(int command, std::string_view word, std::string_view name,
                        std::string_view folder);
std::string NoScriptIn(std::string_view folder);
// A file of the package (or of the folder packed) that the script does not name.
std::string NotNamedByScript(std::string_view name, bool packing);
// check: what an install would do in `gameFolder`, one line per game file, the space.
std::string WouldDoIn(std::string_view gameFolder);
// `action` is one of the words below; `name` relative to the game folder.
std::string PlannedLine(std::string_view action, std::string_view name);
inline constexpr char kActionReplace[] = "replace";
inline constexpr char kActionAdd[] = "add";
inline constexpr char kActionPatch[] = "patch";
inline constexpr char kActionAlreadyPatched[] = "already patched";
inline constexpr char kActionRefused[] = "refused";
std::string SpaceNeeded(std::uint64_t savedBytes, std::uint64_t writtenBytes);
inline constexpr char kPackageSoundText[] = "The package is sound.";
inline constexpr char kWouldSucceedText[] = "The install would succeed.";
inline constexpr char kWouldFailText[] = "The install would fail; nothing was changed.";

// ---- The GTK program's buttons and the names its icons give to screen readers -----------
inline constexpr char kYesButton[] = "Yes";
inline constexpr char kNoButton[] = "No";
inline constexpr char kOkButton[] = "OK";
inline constexpr char kWarningIconName[] = "Warning";
inline constexpr char kQuestionIconName[] = "Question";
// Said on standard error when the GTK program finds no display to open its dialogs on.
inline constexpr char kNoDisplayText[] =
    "kyr-ship-patch: cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)";

// ---- How a report is shown ------------------------------------------------------------

// `path` marked for a message text: shown by Shown/Show relative to the game or the package
// folder. Control characters in it are shown as '?'.
std::string Path(std::string_view path);
// Takes the cause tag out of a message text, if it has one (Report does).
Cause TakeCause(std::string* text);
// The first path marked in a message text (as given to Path), or empty.
std::string FirstPath(std::string_view text);

// What a report is shown against.
struct View {
  std::string gameFolder;     // files below it are named relative to it
  std::string packageFolder;  // ... and below this one relative to this one
  bool verbose = false;       // whole paths and error numbers (kyrpatch -v)
  std::uint64_t bytesNeeded = 0;  // the space an install needs, when known (else 0)
};
// A message text with its marked paths as a player reads them.
std::string Shown(std::string_view text, const View& view);
// One path as a player reads it: in quotes when it holds a space.
std::string ShownPath(std::string_view path, const View& view);
// A whole path with this system's separators, a run of them as one; no quotes.
std::string NativePath(std::string_view path);
// The one line of advice for a cause, or empty; `path` is the file concerned (for the
// drive that is full).
std::string Advice(Cause cause, std::string_view path, const View& view);

// A report as every front end shows it: what was or was not done, each problem a line
// (problems that differ only in their files share a line naming at most five), the
// warnings, and the advice that fits the cause of the first failure that has one.
struct ShownReport {
  std::string headline;
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
  std::string advice;
};
ShownReport Show(std::string_view headline, const Report& report, bool verbose = false,
                 std::uint64_t bytesNeeded = 0);
// The text of a message box: the headline, then after an empty line the problems, then
// after another the advice.
std::string BoxText(const ShownReport& shown);

}  // namespace engine::messages
