// Every text of the engine that a player reads, in one place. Each function returns one
// line; paths are quoted, since they may hold spaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"
#include "platform/Paths.h"

namespace engine::messages {

// The flag file's content: exactly these 30 characters, no line end.
inline constexpr char kFlagFileText[] = "This is a flag, do not delete.";

// A host error in a player's words ("access denied", "the disk is full").
std::string ErrorText(host::DWORD error);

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

}  // namespace engine::messages
