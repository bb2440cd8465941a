/*
 * Builds the texts the engine gives a player (failures, warnings, progress lines, command-line
 * help and status lines) and turns a Report into what a message box or a terminal shows. Message
 * functions wrap each path between two control-character marks through Path, and some put a cause
 * tag in front of their text through Tagged. Show later removes the tags, replaces each marked
 * path through ShownPath with a name relative to the game or package folder, merges problems that
 * differ only in their paths, and takes advice from the first failure that has a cause. BoxText
 * then joins headline, failures, warnings and advice. Texts built here are meant to pass through
 * Shown before a player reads them, since the raw marks are still in them.
 */
#include "engine/Messages.h"

#include <algorithm>
#include <map>

#include "engine/PathText.h"

namespace engine::messages {
namespace {

// Marks in message texts, taken out when a report is shown. No path can hold them: they
// are control characters, which Path replaces.
constexpr char kPathBegin = '\x01';
// Closes a path that kPathBegin opened; Shown, FirstPath and Pattern look for an end mark only
// after a begin mark.
constexpr char kPathEnd = '\x02';
// Followed by exactly one character, '0' plus the cause's value; TakeCause reads that character
// back and subtracts '0'.
constexpr char kCauseTag = '\x05';

// A name as the script or the log wrote it, in quotes.
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// A name or a path as it is (relative to a folder already, or another system's path), in
// quotes when it holds a space, as every path a player reads is.
std::string Named(std::string_view name) {
  const std::string text(name);
  // Only a space makes the name quoted: "QUARN Backup" becomes "\"QUARN Backup\"", while
  // "Data\\a.lfd" is returned bare. Unlike Path, no marks are added, so Show leaves this text
  // alone and does not rewrite it relative to a folder.
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

// 1234567 as "1,234,567".
std::string Thousands(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Commas go in from the right, three digits at a time, so positions still to the left do not
  // shift. For "1234567" (size 7): at 7 a comma goes before index 4, giving "1234,567"; at 4 one
  // goes before index 1, giving "1,234,567"; at 1 the loop stops. Numbers of three digits or fewer
  // are returned unchanged.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

std::string Tagged(Cause cause, std::string text) {
  // The tag and the cause character go first, so the tagged text begins with two invisible
  // characters that TakeCause later erases. A caller may still put words in front of the result.
  std::string tagged{kCauseTag, static_cast<char>('0' + static_cast<int>(cause))};
  return tagged + text;
}

std::string WithError(std::string text, host::DWORD error) {
  // An error of 0 adds nothing. Otherwise the host's text follows a colon: "X could not be read"
  // with access denied becomes "X could not be read: access denied". The callers add the full stop
  // afterwards, so it lands after the error text.
  if (error != 0) {
    text += ": ";
    text += ErrorText(error);
  }
  return text;
}

std::string Command(int command, std::string_view word) {
  // Command 4 with "copyfile" gives "Install.cfg, command 4 (copyfile)", the prefix used by every
  // script problem below.
  return "Install.cfg, command " + std::to_string(command) + " (" + std::string(word) + ")";
}

std::string Line(int line) { return "Uninstall.cfg, line " + std::to_string(line); }

}  // namespace

// Maps the host error codes a player is likely to meet onto short clauses that fit after a colon.
// Any code not listed gets the generic text; the number itself appears only in verbose reports,
// added by Lines.
std::string ErrorText(host::DWORD error) {
  switch (error) {
    case host::kErrorFileNotFound: return "the file does not exist";
    case host::kErrorPathNotFound: return "its folder does not exist";
    case host::kErrorAccessDenied: return "access denied";
    case host::kErrorSharingViolation: return "the file is in use by another program";
    // Both disk-full codes read the same to a player.
    case host::kErrorDiskFull:
    case host::kErrorHandleDiskFull: return "the disk is full";
    case host::kErrorWriteFault: return "writing to the disk failed";
    // Both "already there" codes share one text.
    case host::kErrorFileExists:
    case host::kErrorAlreadyExists: return "something of that name is already there";
    case host::kErrorInvalidName: return "the name is not valid";
    case host::kErrorDirNotEmpty: return "the folder is not empty";
    case host::kErrorFilenameExcedRange: return "the path is too long";
    case host::kErrorAmbiguousName: return "several names there differ only in case";
    // The code that simulated faults raise; it is named as such so it cannot be mistaken for a
    // real failure.
    case host::kErrorInjectedFault: return "the operation failed (simulated fault)";
    default: return "the system reported an error";
  }
}

// The plural follows the count, so one file reads "version" and "original", and several read
// "versions" and "originals". It builds on ChangedAfterInstall's list of names and then asks the
// yes/no question.
std::string ChangedFilesQuestion(const std::vector<std::string>& gameFiles) {
  const std::string plural = gameFiles.size() == 1 ? "" : "s";
  // ChangedAfterInstall already names at most five files and counts the rest.
  std::string text = ChangedAfterInstall(gameFiles);
  text += "\n\nUninstall anyway? Yes keeps the changed version" + plural + " in ";
  text += Named(kChangedFilesFolder);
  text += ", then puts the original" + plural + " back. No changes nothing.";
  return text;
}

std::string Unpacking() { return "Unpacking the patch..."; }

// Installing(1234, 5000) gives "Installing... 1,234 of 5,000 files".
std::string Installing(std::size_t done, std::size_t total) {
  return "Installing... " + Thousands(done) + " of " + Thousands(total) + " files";
}

// The same shape as Installing, so both progress lines read alike.
std::string Uninstalling(std::size_t done, std::size_t total) {
  return "Uninstalling... " + Thousands(done) + " of " + Thousands(total) + " files";
}

// The folder is marked, so Show displays it as ShownPath decides; the limit of 259 is part of the
// wording only.
std::string GameFolderTooLong(std::string_view folder) {
  return "The game folder name " + Path(folder) + " is too long (at most 259 characters).";
}

std::string GameFolderMissing(std::string_view folder) {
  // Tagged kNotGameFolder, so when this is the first tagged failure, Show's advice asks the player
  // to choose the folder where the game is installed.
  return Tagged(Cause::kNotGameFolder, "The game folder " + Path(folder) + " does not exist.");
}

std::string GameFolderIsFile(std::string_view folder) {
  // Same cause as GameFolderMissing: a file where the game folder should be gets the same advice.
  return Tagged(Cause::kNotGameFolder, Path(folder) + " is a file, not a folder.");
}

std::string PackageFolderTooLong() {
  return "The package folder's name is too long to work in: move the patch to a folder "
         "with a shorter name.";
}

std::string AnotherRun(std::string_view folder) {
  // kAnotherRunText supplies the opening words, and the marked folder follows after a space.
  return std::string(kAnotherRunText) + " " + Path(folder) + ". Try again when it has ended.";
}

std::string NotLocked(std::string_view folder) {
  // Not tagged, so Show gives no advice for it.
  return Path(folder) + " could not be locked against other installs and uninstalls.";
}

std::string NotLockable(std::string_view folder) {
  return Path(folder) +
         " cannot be locked on its file system: make sure that no other install or uninstall "
         "runs for it at the same time.";
}

std::string StagingThroughLink(std::string_view folder) {
  // kPackageName is inserted as it stands, not marked, so Show does not rewrite it.
  return std::string("The package ") + kPackageName + " was not unpacked: " + Path(folder) +
         " is a link to another place, and nothing is written through it.";
}

std::string InTheWay(std::string_view path, std::string_view stagingFolder) {
  // Both names go through Named, not Path, so they stay as given and become part of the message's
  // pattern: two such problems with different names keep separate lines in Lines. Only the last
  // component of the staging folder is named.
  return Named(path) + " is in the way: move it out of the " +
         Named(host::LastComponent(stagingFolder)) + " folder and try again.";
}

std::string StagingListNotWritten(std::string_view path, host::DWORD error) {
  // WithError is applied before the full stop, so the error clause sits inside the sentence.
  return WithError("The list of what the package unpacks, " + Path(path) +
                       ", could not be written",
                   error) +
         ".";
}

std::string PackageDamaged(std::string_view why) {
  // `why` is one of the lower-case clauses below (such as UnpackDamagedList). This wraps it into a
  // full sentence tagged kDamagedPackage, so the advice is to download the package again.
  return Tagged(Cause::kDamagedPackage, std::string("The package ") + kPackageName +
                                            " is damaged or incomplete: " + std::string(why) +
                                            ".");
}

namespace {

// An entry's name as a player reads it: this system's separators, quoted when it holds a
// space.
std::string Entry(std::string_view entry) {
  std::string name(entry);
  // Names inside the package use backslashes; on other systems they are turned into '/'. The
  // result goes through Named, not Path, so ShownPath never makes it relative to a folder.
  if (!host::kIsWindows) std::replace(name.begin(), name.end(), '\\', '/');
  return Named(name);
}

// 4294967296 as "4096 MiB"; other sizes in bytes.
std::string Size(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1ull << 20;
  // Only whole mebibytes are shown in MiB: 4294967296 is 4096 × 1048576, so it gives "4096 MiB".
  // 1500000 is not a multiple, so it gives "1500000 bytes", and any size below 1 MiB, 0 included,
  // is given in bytes.
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// The Unpack texts are clauses without a capital or a full stop, to follow "The package ... could
// not be unpacked ...: " in NotUnpacked or "is damaged or incomplete: " in PackageDamaged.
std::string UnpackNoArchiveNamed() { return "no package was named"; }
std::string UnpackNotOpen() { return "no package is open"; }
std::string UnpackNoDestination() { return "no destination folder was given"; }

std::string UnpackNoFurtherEntry(std::string_view extension) {
  // An empty extension means any file at all, so the clause does not name one.
  if (extension.empty()) return "no further file in the package";
  return "no further file ending in ." + std::string(extension) + " in the package";
}

std::string UnpackNotClosed() { return "the package could not be closed"; }
std::string UnpackArchivePathInvalid() { return "its path is not valid or too long"; }
std::string UnpackArchiveNotFound() { return "it was not found"; }
std::string UnpackNotAZipArchive() { return "not a ZIP archive"; }
std::string UnpackDamagedList() { return "the list of files inside the package is damaged"; }
std::string UnpackNoEntries() { return "the package holds no files"; }

std::string UnpackTooLarge(std::uint64_t limit) {
  // A limit of 4294967296 gives "... more than the 4096 MiB allowed".
  return "the package's files add up to more than the " + Size(limit) + " allowed";
}

// Both entries go through Entry, so each is shown with this system's separators and quoted when it
// holds a space.
std::string UnpackOverlap(std::string_view entry, std::string_view otherEntry) {
  return Entry(entry) + ": its data overlap those of " + Entry(otherEntry);
}

std::string UnpackDestinationInvalid(std::string_view folder) {
  // The folder is marked, unlike the entries around it, so Show can shorten it relative to the
  // package or game folder.
  return Path(folder) + ": the folder name is not valid or too long";
}

std::string UnpackDestinationNotMade(std::string_view folder, host::DWORD error) {
  return WithError(Path(folder) + ": the folder cannot be made", error);
}

std::string UnpackNameRefused(std::string_view entry, host::NameProblem problem) {
  // The problem's text completes the sentence: an entry "Data\\a:b" gives "Data/a:b: refused, the
  // name contains a ':'" on Linux.
  return Entry(entry) + ": refused, the name " + NameProblemText(problem);
}

std::string UnpackFileNamedAsFolder(std::string_view entry) {
  return Entry(entry) + ": refused, the name ends in a separator but the entry is a file";
}

std::string UnpackThroughLink(std::string_view entry, std::string_view link) {
  // The entry is shown as the package names it, while the link is a marked path on the disk.
  return Entry(entry) + ": " + Path(link) +
         " is a link to another place, and nothing is extracted through it";
}

std::string UnpackPathTooLong(std::string_view entry) {
  return Entry(entry) + ": the path is too long";
}

std::string UnpackFolderNotMade(std::string_view entry, host::DWORD error) {
  return WithError(Entry(entry) + ": the folder cannot be made", error);
}

std::string UnpackParentNotMade(std::string_view entry, host::DWORD error) {
  return WithError(Entry(entry) + ": its folder cannot be made", error);
}

std::string UnpackEntryTooLarge(std::string_view entry, std::uint64_t limit) {
  // The same Size rule applies, so a whole number of MiB is written in MiB.
  return Entry(entry) + ": more data than the " + Size(limit) + " the package may expand to";
}

std::string UnpackNotWritten(std::string_view entry, host::DWORD error) {
  return WithError(Entry(entry) + ": cannot be written", error);
}

std::string UnpackUnknownMethod(std::string_view entry, std::uint64_t method) {
  // The method number from the archive is written in decimal.
  return Entry(entry) + ": compressed with a method this program cannot read (" +
         std::to_string(method) + ")";
}

std::string UnpackEncrypted(std::string_view entry) {
  return Entry(entry) + ": encrypted, which this program cannot read";
}

std::string UnpackUnreadable(std::string_view entry) { return Entry(entry) + ": cannot be read"; }

std::string UnpackBeyondAnnounced(std::string_view entry) {
  return Entry(entry) + ": expands beyond its announced size";
}

std::string UnpackNotUnpackable(std::string_view entry) {
  return Entry(entry) + ": its data cannot be unpacked";
}

std::string UnpackEndsEarly(std::string_view entry) {
  return Entry(entry) + ": its data end before their announced size";
}

std::string UnpackChecksum(std::string_view entry) {
  return Entry(entry) + ": its data do not match their checksum";
}

std::string UnpackNoReason() { return "it is no readable ZIP archive"; }

std::string NotUnpacked(std::string_view why) {
  // Ends the reason clause with a full stop and names the Temp folder where unpacking happens.
  return std::string("The package ") + kPackageName + " could not be unpacked into the Temp " +
         "folder: " + std::string(why) + ".";
}

std::string ExtractedNotRemoved() {
  return "Some unpacked files could not be removed from the Temp folder.";
}

std::string NoTemporaryFolder() {
  return "No temporary folder could be made to look into the package.";
}

std::string NoPackageFolder() { return "No package folder was given."; }

std::string NoGameFolder() { return "No game folder was given."; }

std::string FolderMissing(std::string_view folder) {
  return "The folder " + Path(folder) + " does not exist.";
}

std::string NotTheGameFolder(std::string_view gameFolder, std::string_view subfolder) {
  // The subfolder is written with this system's separators and goes through Named, so it stays
  // part of the pattern. Only the game folder is marked and shown relative.
  std::string shown(subfolder);
  for (char& c : shown) {
    if (host::IsSeparator(c)) c = host::kIsWindows ? '\\' : '/';
  }
  return Tagged(Cause::kNotGameFolder,
                Path(gameFolder) + " is not the game folder: it has no " + Named(shown) +
                    " folder.");
}

std::string ThroughLink(std::string_view path) {
  return Path(path) + " is a link to another place: nothing is written through it.";
}

std::string PathTooLong(std::string_view path) {
  return "The path " + Path(path) + " would be longer than a path may be (259 characters).";
}

std::string ScriptMissing() {
  return Tagged(Cause::kDamagedPackage,
                "The package has no install script (Install.cfg): it is damaged.");
}

std::string ScriptUnreadable(std::string_view path, host::DWORD error) {
  return WithError("The install script " + Path(path) + " could not be read", error) + ".";
}

std::string UnknownCommand(int command, std::string_view word) {
  return Command(command, word) + ": unknown command; it was skipped with its two names.";
}

std::string OutsideGameFolder(int command, std::string_view word, std::string_view token,
                              std::string_view folder) {
  // The folder token is quoted as the script wrote it; the folder it resolves to is marked, and
  // the whole text is tagged as a damaged package.
  return Tagged(Cause::kDamagedPackage,
                Command(command, word) + ": the folder " + Quote(token) + " leads to " +
                    Path(folder) + ", outside the game folder; the package may be damaged.");
}

std::string ControlCharacterInFolder(std::string_view folder, bool isGameFolder) {
  // Bytes below 0x20 and the DEL byte become '?', so a line break in the folder name cannot split
  // the message or land in the log line it describes.
  std::string shown;
  for (char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return std::string(isGameFolder ? "The game folder " : "The package folder ") +
         Path(shown) +
         " has a line break or another control character in its name, which the uninstall "
         "log cannot hold: rename the folder and try again.";
}

std::string TextAfterEndMark() {
  // 1A is the end-of-file byte that ends the script text; the warning says so in hex as the player
  // might see it in an editor.
  return "Install.cfg holds text after an end-of-file mark (byte 1A); that text was ignored.";
}

std::string CommandCutShort(std::string_view word) {
  return "Install.cfg ends in the middle of a command (" + std::string(word) +
         "); it was skipped.";
}

// Each text is a predicate that follows "the name", as in BadName and UnpackNameRefused. kNone
// reads "is acceptable" for completeness.
std::string NameProblemText(host::NameProblem problem) {
  switch (problem) {
    case host::NameProblem::kNone: return "is acceptable";
    case host::NameProblem::kEmpty: return "is empty or has an empty part";
    case host::NameProblem::kAbsolute: return "starts with a separator, outside its folder";
    case host::NameProblem::kUncPrefix: return "names a network or device path";
    case host::NameProblem::kDrive: return "names a drive";
    case host::NameProblem::kParentComponent: return "climbs out of its folder with \"..\"";
    case host::NameProblem::kColon: return "contains a ':'";
    case host::NameProblem::kReservedDevice: return "uses a name Windows keeps for a device";
    case host::NameProblem::kTrailingDotOrSpace: return "has a part that ends in a dot or a space";
    case host::NameProblem::kControlCharacter: return "contains a control character";
    case host::NameProblem::kTooLong: return "is too long for a path";
    case host::NameProblem::kWildcardOrReserved:
      return "contains a character Windows does not allow in names";
    case host::NameProblem::kTemporaryName: return "is a name kept for temporary files";
  }
  // Reached only for a value outside the listed enumerators.
  return "is not acceptable";
}

std::string BadName(int command, std::string_view word, std::string_view name,
                    host::NameProblem problem) {
  // Command 3 "copyfile" with name "a:b" gives "Install.cfg, command 3 (copyfile): the name
  // \"a:b\" contains a ':'." It is not tagged, so it brings no advice.
  return Command(command, word) + ": the name " + Quote(name) + " " +
         NameProblemText(problem) + ".";
}

std::string NotInPackage(int command, std::string_view word, std::string_view path) {
  // Tagged kDamagedPackage: a file the script names but the package lacks points to a damaged
  // download.
  return Tagged(Cause::kDamagedPackage,
                Command(command, word) + ": " + Path(path) + " is not part of the package.");
}

std::string AmbiguousInPackage(int command, std::string_view word, std::string_view path) {
  // Case-only differences in the package are treated as damage too, with the same advice.
  return Tagged(Cause::kDamagedPackage, Command(command, word) +
                                            ": the package holds several files named " +
                                            Path(path) + ", differing only in case.");
}

std::string IsAFolder(std::string_view path) {
  return Path(path) + " is a folder, not a file.";
}

std::string Ambiguous(std::string_view path) {
  return "Several files match " + Path(path) + ", differing only in case.";
}

std::string ReadOnly(std::string_view path) {
  // Tagged kReadOnly, so the advice explains how to clear the read-only attribute on this system.
  return Tagged(Cause::kReadOnly, Path(path) + " is read-only, so it cannot be replaced.");
}

std::string CannotExamine(std::string_view path, host::DWORD error) {
  return WithError(Path(path) + " could not be examined", error) + ".";
}

std::string TargetMissing(std::string_view path) {
  return "The file to patch, " + Path(path) + ", does not exist.";
}

std::string BackupTaken(std::string_view backupPath, std::string_view otherGameFile) {
  // Both paths are marked; Lines groups by the first one, the saved copy.
  return "The saved copy " + Path(backupPath) + " is needed for " + Path(otherGameFile) +
         "; saving another file there would lose it.";
}

std::string BackupOccupied(std::string_view backupPath) {
  // Tells the player how to recover without the program deleting the unrecorded file, since it may
  // be an original the game still needs.
  return Path(backupPath) +
         " is already in the backup folder, but no install recorded it (an older version or "
         "an interrupted uninstall may have left it); it is kept, so no file can be saved "
         "there: if it is an original the game still needs, copy it back into the game "
         "folder, then move it out of the backup folder and try again.";
}

std::string BackupIsLog(std::string_view backupPath) {
  return "Saving a game file to " + Path(backupPath) + " would overwrite the uninstall log.";
}

std::string EarlierLogUnusable(std::string_view problem) {
  // `problem` is a full sentence from the log reader, appended as it is.
  return "The uninstall log of an earlier install cannot be used: " + std::string(problem);
}

std::string EarlierLogUnreadable(std::string_view path, host::DWORD error) {
  return WithError("The uninstall log " + Path(path) + " of an earlier install could not be read",
                   error) +
         ".";
}

std::string PatchCannotOpen(std::string_view path, host::DWORD error) {
  return WithError("The byte patch " + Path(path) + " could not be opened", error) + ".";
}

std::string PatchReadError(std::string_view path, host::DWORD error) {
  return WithError("The byte patch " + Path(path) + " could not be read", error) + ".";
}

std::string PatchHeaderCutShort(std::string_view path) {
  // Tagged kDamagedPackage like the other damaged-patch texts, so the advice is to download again.
  return Tagged(Cause::kDamagedPackage,
                "The byte patch " + Path(path) + " is cut short: it ends inside its header.");
}

std::string PatchCutShort(std::string_view path, std::uint32_t record, std::uint32_t count) {
  // Record and count are 1-based or 0-based as the caller gives them; both are written in plain
  // decimal, with no thousands separators.
  return Tagged(Cause::kDamagedPackage, "The byte patch " + Path(path) +
                                            " is cut short: record " + std::to_string(record) +
                                            " of " + std::to_string(count) + " is incomplete.");
}

std::string PatchOffsetTooLarge(std::string_view path, std::uint32_t record,
                                std::uint32_t offset) {
  // The offset is written as a plain number beside the fixed 2 GiB wording.
  return Tagged(Cause::kDamagedPackage,
                "The byte patch " + Path(path) + " is damaged: record " + std::to_string(record) +
                    " writes at position " + std::to_string(offset) + ", beyond 2 GiB.");
}

namespace {

// A name relative to the game folder, with this system's separators.
std::string GameRelative(std::string_view name) {
  std::string text(name);
  while (!text.empty() && (text.front() == '\\' || text.front() == '/')) text.erase(0, 1);
  if (!host::kIsWindows) std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

std::string PatchNewerFormat(std::string_view path) {
  return "The byte patch " + Path(path) +
         " was made by a newer version of this program; use that version to install it.";
}

std::string PatchWrongTarget(std::string_view name) {
  // Goes through Named, not Path: the name is already relative to the game folder, so ShownPath
  // must not treat it as a whole path.
  return Named(GameRelative(name)) +
         " is not the version this patch was made for (it has been changed, or the game is "
         "another version).";
}

std::string PatchAlreadyApplied(std::string_view name) {
  // A warning rather than a failure in its wording: the file is left untouched.
  return Named(GameRelative(name)) + " is already patched; it was left as it is.";
}

std::string FlagNotWritten(std::string_view path, host::DWORD error) {
  return WithError("The flag file " + Path(path) + " could not be written", error) + ".";
}

std::string LogNotWritten(std::string_view path, host::DWORD error) {
  return WithError("The uninstall log " + Path(path) + " could not be written", error) + ".";
}

std::string NotSaved(std::string_view gameFile, std::string_view backupPath,
                     host::DWORD error) {
  return WithError(Path(gameFile) + " could not be saved to " + Path(backupPath), error) +
         ".";
}

std::string NotSetAside(std::string_view gameFile, host::DWORD error) {
  return WithError(Path(gameFile) + " could not be copied aside before changing it", error) +
         ".";
}

std::string BackupFolderNotMade(std::string_view folder, host::DWORD error) {
  return WithError("The folder " + Path(folder) + " could not be made", error) + ".";
}

std::string NotReplaced(std::string_view gameFile, host::DWORD error) {
  return WithError(Path(gameFile) + " could not be replaced", error) + ".";
}

std::string NotPatched(std::string_view target, host::DWORD error) {
  return WithError(Path(target) + " could not be patched", error) + ".";
}

std::string NothingChanged() {
  return "Nothing was installed: the game files are unchanged.";
}

std::string NothingUninstalled() {
  return "Nothing was uninstalled: the game files are unchanged.";
}

std::string InstallUndone() {
  return "The install was undone: the game files are unchanged.";
}

std::string NotPutBack(std::string_view gameFile, host::DWORD error) {
  // Points the player to Uninstall because the log entry is kept for this file.
  return WithError(Path(gameFile) + " could not be put back as it was", error) +
         "; the uninstall log still lists it, so Uninstall can finish the job.";
}

std::string LogNotPutBack(std::string_view path, host::DWORD error) {
  return WithError("The uninstall log " + Path(path) + " could not be put back as it was",
                   error) +
         ".";
}

std::string FlagNotPutBack(std::string_view path, host::DWORD error) {
  return WithError("The flag file " + Path(path) + " could not be put back as it was", error) +
         ".";
}

std::string LeftInBackup(std::string_view path) {
  return Path(path) + " could not be removed from the backup folder.";
}

std::string LeftInStaging(std::string_view path) {
  return Path(path) + " could not be removed from the staging folder.";
}

std::string NoInstallToUndo() { return "There is no install to undo (no uninstall log)."; }

std::string LogUnreadable(std::string_view path, host::DWORD error) {
  return WithError("The uninstall log " + Path(path) + " could not be read", error) + ".";
}

std::string LogLineTooLong(int line) {
  // The same 259-character limit as paths: a longer log line is taken as damage.
  return Line(line) + ": the line is longer than 259 characters; the log is damaged.";
}

std::string LogFromWindows(int line) {
  // A drive letter in a log read on another system shows that the log came from the Windows
  // program.
  return Line(line) +
         ": the path starts with a drive letter, so the log was written by the Windows "
         "program; run Uninstall there.";
}

std::string LogNotSavedCopy(int line, std::string_view text, std::string_view backupFolder) {
  // `text` is the log line as read, quoted rather than marked, so it is shown exactly as the log
  // holds it.
  return Line(line) + ": " + Quote(text) + " is not a saved copy in " + Path(backupFolder) +
         "; the log is damaged.";
}

std::string PackageFolderMoved(std::string_view otherPackageFolder) {
  // The saved copies' actual place is marked so the player can move the package folder back there.
  return "The package folder was moved since the install: the saved game files are in " +
         Path(otherPackageFolder) +
         ". Move the package folder back there and run Uninstall again.";
}

std::string LogNotMatching(int line, std::string_view text, std::string_view name) {
  // Both the log line and the expected name are quoted as read, not marked.
  return Line(line) + ": " + Quote(text) + " does not end in the name " + Quote(name) +
         " of its saved copy; the log is damaged.";
}

std::string NotRestoredThroughLink(std::string_view gameFile, std::string_view link) {
  // The saved copy is kept, so a later run can still restore this file.
  return Path(gameFile) + " was not restored: " + Path(link) +
         " is a link to another place, and nothing is written through it; the saved copy is "
         "kept.";
}

std::string NotRestored(std::string_view gameFile, std::string_view backupPath,
                        host::DWORD error) {
  return WithError(Path(gameFile) + " could not be restored from " + Path(backupPath), error) +
         "; the saved copy is kept.";
}

std::string UninstallCanRunAgain() {
  // Tells the player that the saved copies stay on the disk after a partial uninstall.
  return "The saved copies of the files not restored are kept: Uninstall can be run again "
         "once the problem is solved.";
}

std::string LogNotUpdated(std::string_view path, host::DWORD error) {
  // Nothing saved is deleted once the log cannot record progress.
  return WithError("The uninstall log " + Path(path) + " could not be updated", error) +
         "; all saved copies are kept.";
}

std::string SavedCopyNotDeleted(std::string_view path, host::DWORD error) {
  return WithError("The saved copy " + Path(path) + " could not be deleted", error) + ".";
}

std::string FlagNotDeleted(std::string_view path, host::DWORD error) {
  return WithError("The flag file " + Path(path) + " could not be deleted", error) + ".";
}

std::string BackupFolderKept(std::string_view folder) {
  return "The backup folder " + Path(folder) +
         " still holds files that no install recorded; it was kept.";
}

std::string RecordUnreadable(std::string_view path, host::DWORD error) {
  return WithError("The install record " + Path(path) + " could not be read", error) + ".";
}

std::string RecordUnknownFormat(std::string_view path, std::string_view firstLine) {
  // `firstLine` is the record's first line as read, quoted so the player sees exactly what the
  // file starts with.
  return "The install record " + Path(path) + " starts with " + Quote(firstLine) +
         ", which this version does not read; use the version that installed the patch.";
}

std::string RecordBadLine(std::string_view path, int line) {
  // The line number is written as it is given.
  return "The install record " + Path(path) + " is damaged at line " + std::to_string(line) +
         ".";
}

std::string EarlierRecordUnusable(std::string_view problem) {
  return "The install record of an earlier install cannot be used: " + std::string(problem);
}

std::string RecordMissesLogPair(std::string_view gameFile) {
  // Raised when the log names a game file the record lacks.
  return "The install record does not list " + Path(gameFile) +
         ", which the uninstall log names; the record is damaged.";
}

std::string RecordNotWritten(std::string_view path, host::DWORD error) {
  return WithError("The install record " + Path(path) + " could not be written", error) + ".";
}

std::string RecordNotPutBack(std::string_view path, host::DWORD error) {
  return WithError("The install record " + Path(path) + " could not be put back", error) + ".";
}

std::string BackupIsRecord(std::string_view backupPath) {
  // Mirrors BackupIsLog for the install record's own file name.
  return "Saving a game file to " + Path(backupPath) + " would overwrite the install record.";
}

std::string RecordNotDeleted(std::string_view path, host::DWORD error) {
  // Saved copies are kept whenever the record could not be deleted.
  return WithError("The install record " + Path(path) + " could not be deleted", error) +
         "; all saved copies are kept.";
}

std::string InstalledElsewhere(std::string_view gameFolder) {
  // The install is refused when the recorded game folder is another one.
  return "The patch is installed in " + Path(gameFolder) + "; uninstall it there first.";
}

std::string ChangedBeforeReinstall(std::string_view gameFile) {
  // Uses Named, so the game file is shown as given, relative to the game folder.
  return Named(gameFile) +
         " was changed after the patch was installed (by an update?). Uninstall the patch "
         "first, then install it again.";
}

std::string SavedCopyMissing(std::string_view gameFile) {
  // The backup folder is named literally here, not marked, because the game file name is already
  // relative.
  return "The saved copy of " + Named(gameFile) +
         " is missing from \"QUARN Backup\"; nothing was changed.";
}

std::string SavedCopyNotOriginal(std::string_view gameFile) {
  // Reported when the saved copy is present but is not the original the install saved.
  return "The saved copy of " + Named(gameFile) +
         " in \"QUARN Backup\" is not the original the install saved; nothing was changed.";
}

std::string RecordOtherGameFolder(std::string_view recordFolder, std::string_view logFolder) {
  // Both folders are marked, so each is shown relative where possible.
  return "The install record names the game folder " + Path(recordFolder) +
         ", the uninstall log " + Path(logFolder) + "; nothing was changed.";
}

std::string ChangedAfterInstall(const std::vector<std::string>& gameFiles) {
  // At most five names are written; any beyond that are only counted.
  constexpr std::size_t kNamed = 5;
  std::string names;
  const std::size_t shown = std::min(gameFiles.size(), kNamed);
  for (std::size_t i = 0; i < shown; ++i) {
    // " and " goes before the last name only when every file is named. For a, b, c: ", " before b,
    // then " and " before c, giving "a, b and c". For seven files every separator is ", " and the
    // tail " and 2 more" follows.
    if (i > 0) names += i + 1 == shown && gameFiles.size() <= kNamed ? " and " : ", ";
    names += Named(gameFiles[i]);
  }
  if (gameFiles.size() > kNamed) {
    names += " and " + std::to_string(gameFiles.size() - kNamed) + " more";
  }
  // The verb follows the count: one file "was", two or more "were".
  return names + (gameFiles.size() == 1 ? " was" : " were") +
         " changed after this patch was installed. If you installed another patch after this "
         "one, uninstall that one first.";
}

std::string WorkedFromRecord() {
  // A warning: an incomplete log was made up for from the install record.
  return "The uninstall log was incomplete; the files it lacked were taken from the install "
         "record.";
}

std::string ChangedNotKept(std::string_view gameFile, host::DWORD error) {
  // Nothing is restored once a changed file could not be kept aside.
  return WithError("The changed " + Named(gameFile) + " could not be kept aside", error) +
         "; nothing was restored.";
}

std::string ChangedKept(std::string_view folder) {
  // The folder goes through Named, so it is shown as given and quoted when it holds a space.
  return "The files changed since the install were kept in " + Named(folder) +
         " before their originals were restored.";
}

std::string ChangedStillKept(std::string_view folder) {
  return "The versions changed since the install that an earlier uninstall kept aside are "
         "still in " + Named(folder) + "; the backup folder was kept for them.";
}

std::string UninstallAnyway() {
  // kChangedFilesFolder is the same folder the question in ChangedFilesQuestion names.
  return "To keep the changed versions in " + Named(kChangedFilesFolder) +
         " and put the originals back anyway: kyrpatch uninstall --force";
}

std::string AddedNotDeleted(std::string_view gameFile, host::DWORD error) {
  // Marked path of a file the install added, for a failed delete during uninstall.
  return WithError(Path(gameFile) + ", which the install added, could not be deleted", error) +
         ".";
}

std::string GameName(std::string_view gameFolder, std::string_view path) {
  // Strips the game folder and one separator from the front, when the path holds more than that.
  // With folder "C:\\XvT" and path "C:\\XvT\\Data\\a.lfd" it keeps "Data\\a.lfd". A path equal to
  // the folder, or the folder plus a separator, is kept whole, and an empty folder strips nothing.
  std::string name(path);
  if (!gameFolder.empty() && path.size() > gameFolder.size() + 1 &&
      host::SamePath(path.substr(0, gameFolder.size()), gameFolder) &&
      host::IsSeparator(path[gameFolder.size()])) {
    name = std::string(path.substr(gameFolder.size() + 1));
  }
  // Whatever was kept gets this system's separators.
  for (char& c : name) {
    if (host::IsSeparator(c)) c = host::kIsWindows ? '\\' : '/';
  }
  return name;
}

// The interruption texts are short sentences without a path, so Lines never groups them.
std::string InstallInterrupted() { return "The install was interrupted."; }

std::string UninstallInterrupted() {
  // Tells the player that restored files stay restored and Uninstall can finish the rest.
  return "The uninstall was interrupted: the files restored so far stay restored, the others "
         "keep their saved copies. Uninstall can be run again to finish it.";
}

std::string LastRunInterrupted() {
  // Shown when a run mark is found at the start of a run.
  return "The last install or uninstall was interrupted: run Uninstall to go back to the "
         "original game, or Install to complete it.";
}

std::string InterruptedRunCleared() {
  // Shown once the temporary files an interrupted run left have been removed.
  return "The last install or uninstall had been interrupted; the temporary files it left "
         "were removed.";
}

std::string TemporaryFilesLeft(std::string_view folder) {
  // The folder is marked, so Show can shorten it relative to the game or package folder.
  return "Temporary files of an interrupted run could not all be removed from " +
         Path(folder) + ".";
}

std::string RunMarkNotWritten(std::string_view path, host::DWORD error) {
  // The mark file's path is marked; the error follows through WithError before the full stop.
  return WithError("The run could not be marked in progress in " + Path(path), error) + ".";
}

std::string RunMarkLeft(std::string_view path) {
  // Warns that the next run will take this one for an interrupted run.
  return Path(path) + " could not be removed: the next run will say that this one was "
         "interrupted.";
}

// ---- kyrpatch, the command line -----------------------------------------------------------

namespace {

// A whole path as a player reads it outside a report: quoted when it holds a space.
std::string Whole(std::string_view path) { return ShownPath(path, View{}); }

}  // namespace

// The overall help printed for --help; each command's own text is in kCommandHelps below.
const char kHelpText[] =
    "Usage: kyrpatch [-C DIR] COMMAND [OPTIONS]\n"
    "\n"
    "Installs and uninstalls the Kyr Ship Patch for X-Wing vs. TIE Fighter 2.0.\n"
    "The package folder is the current directory: it holds the package \"Kyr.jxf\",\n"
    "and the install keeps the saved game files and the uninstall log there, in\n"
    "\"QUARN Backup\".\n"
    "\n"
    "Commands:\n"
    "  install              install the patch into the game folder\n"
    "  uninstall            undo the recorded install: put the saved game files back\n"
    "  status               show whether an install is recorded, and what it changed\n"
    "  find-game            list every installed copy of the game that can be found\n"
    "\n"
    "For patch authors:\n"
    "  make-patch ORIGINAL MODIFIED OUT\n"
    "                       write the byte patch that turns ORIGINAL into MODIFIED\n"
    "  pack FOLDER [-o FILE] [--force]\n"
    "                       pack FOLDER (Install.cfg and its files) into a package\n"
    "  check                check the package, and show what an install would do\n"
    "\n"
    "Options:\n"
    "  -C DIR               work as if started in DIR\n"
    "  -v, --verbose        name files by their full paths, and give the system's error\n"
    "                       numbers\n"
    "  --game DIR           the game folder (install)\n"
    "  --prefix DIR         the Wine prefix that holds the game (install, check, Linux)\n"
    "  --dry-run            show what install would do, and change nothing (as check)\n"
    "  -h, --help           show this help and exit (after a command: that command's help)\n"
    "  --version            show the version and exit\n"
    "\n"
    "Without --game, install takes the folder that the game's installer recorded in the\n"
    "registry. On Linux that registry is a Wine prefix's: the one given with --prefix,\n"
    "else WINEPREFIX, else ~/.wine, else the only copy found in Steam's Proton prefixes,\n"
    "Lutris' ~/Games or Bottles (several copies: choose one with --game).\n"
    "\n"
    "Exit status: 0 success, 1 the command failed (the reason is on standard error),\n"
    "2 a usage error, or several copies of the game and no --game.\n";

namespace {

// Pairs of command word and help text; kCommandHelp exposes them in this order, for "COMMAND
// --help" to look up by word.
constexpr CommandHelp kCommandHelps[] = {
    {"install",
     "Usage: kyrpatch [-C DIR] install [--game DIR | --prefix DIR] [--dry-run]\n"
     "\n"
     "Installs the patch of the package folder into the game folder.\n"
     "\n"
     "  --game DIR           the game folder\n"
     "  --prefix DIR         the Wine prefix that holds the game (Linux)\n"
     "  --dry-run            show what the install would do, and change nothing\n"
     "\n"
     "Without either, the game folder is the one the game's installer recorded in the\n"
     "registry (see kyrpatch --help).\n"},
    {"uninstall",
     "Usage: kyrpatch [-C DIR] uninstall [--force]\n"
     "\n"
     "Undoes the install recorded in the package folder: puts the saved game files back.\n"
     "\n"
     "  --force              also when game files were changed since the install: each\n"
     "                       changed file is kept in \"QUARN Backup\\Changed files\",\n"
     "                       then its original is put back\n"},
    {"status",
     "Usage: kyrpatch [-C DIR] status\n"
     "\n"
     "Shows whether an install is recorded in the package folder, and what it changed:\n"
     "each game file as installed, changed since the install, back to its original, or\n"
     "missing, and whether its saved copy is there to put the original back.\n"},
    {"find-game",
     "Usage: kyrpatch find-game\n"
     "\n"
     "Lists every installed copy of the game that can be found, and where it was found.\n"},
    {"make-patch",
     "Usage: kyrpatch make-patch ORIGINAL MODIFIED OUT\n"
     "\n"
     "Writes to OUT the byte patch that turns the file ORIGINAL into the file MODIFIED.\n"
     "Its header records the CRC-32 of both, so that the install patches only the file\n"
     "it was made for. MODIFIED may be longer than ORIGINAL, not shorter.\n"},
    {"check",
     "Usage: kyrpatch [-C DIR] check [--game DIR | --prefix DIR]\n"
     "\n"
     "Checks the package in the package folder without changing anything: the archive,\n"
     "the names, the script and the byte patches. With the game folder (given, or found\n"
     "as install finds it) it shows what an install would do to each game file, what\n"
     "would stop it, and the space it needs. Exit status 0 when an install would succeed.\n"},
    {"pack",
     "Usage: kyrpatch pack FOLDER [-o FILE] [--force]\n"
     "\n"
     "Packs FOLDER into a package: its \"Install.cfg\" and the files the script names,\n"
     "after checking them as the install will. Files the script does not name are left\n"
     "out, with a warning. The same folder always gives the same bytes.\n"
     "\n"
     "  -o FILE              the package to write (default: Kyr.jxf)\n"
     "  --force              replace FILE if it exists\n"},
};

}  // namespace

// A view over the whole table, without copying it.
const std::span<const CommandHelp> kCommandHelp{kCommandHelps};

// An empty `closest` means no near word was found, and the suggestion is left out.
std::string UnknownCommandWord(std::string_view word, std::string_view closest) {
  std::string text = "unknown command " + std::string(word);
  if (!closest.empty()) text += "; did you mean " + std::string(closest) + "?";
  return text;
}

std::string OptionOfInstallAndCheck(std::string_view option) {
  // For --game or --prefix given to another command.
  return std::string(option) + " belongs to install and check";
}

std::string UnknownOption(std::string_view option) {
  return "unknown option " + std::string(option);
}

// With `suggestGame`, a stray argument is offered as the value of --game, e.g. "unexpected
// argument D:\\XvT; did you mean --game D:\\XvT?".
std::string UnexpectedArgument(std::string_view word, bool suggestGame) {
  std::string text = "unexpected argument " + std::string(word);
  if (suggestGame) text += "; did you mean --game " + std::string(word) + "?";
  return text;
}

std::string OptionNeedsValue(std::string_view option) {
  return "option " + std::string(option) + " needs a value";
}

std::string OptionGivenTwice(std::string_view option) {
  return "option " + std::string(option) + " is given more than once";
}

std::string CannotWorkIn(std::string_view folder) {
  // Whole shows the folder with this system's separators, quoted when it holds a space, without
  // any relative shortening.
  return "cannot work in " + Whole(folder) + ": no such folder";
}

// ---- Finding the game ---------------------------------------------------------------------

std::string FoundGame(std::string_view folder, std::string_view windowsPath,
                      std::string_view prefix, std::string_view source) {
  // Two lines: the host folder, then, indented, the Windows path it was recorded as.
  std::string text = Whole(folder) + "\n    " + Named(windowsPath);
  // An empty prefix means the path came from this system's own registry.
  if (prefix.empty()) return text + " in the registry";
  // Otherwise the prefix and where it was found (such as SourceSteam's text) follow.
  return text + " in the Wine prefix " + Whole(prefix) + " (" + std::string(source) + ")";
}

std::string GameFolderFound(std::string_view foundGame) {
  return "Game folder: " + std::string(foundGame);
}

// `app` is the Steam app id as a string, written as it is.
std::string SourceSteam(std::string_view app) { return "Steam (Proton), app " + std::string(app); }

std::string NoGameFound() {
  // The text depends on where the search looked: the registry on Windows, the Wine prefixes
  // elsewhere.
  return host::kIsWindows
             ? "the registry does not name an existing folder of X-Wing vs. TIE Fighter 2.0"
             : "no installed X-Wing vs. TIE Fighter 2.0 was found in the Wine prefixes searched "
               "(WINEPREFIX, ~/.wine, Steam's Proton prefixes, Lutris' ~/Games, Bottles)";
}

std::string RegistryFolderMissing(std::string_view folder) {
  // The registry's folder is shown whole: there is no game folder yet to make it relative to.
  return "the registry names the game folder " + Whole(folder) + ", which does not exist";
}

std::string PrefixWithoutGame(std::string_view prefix, std::string_view why) {
  // `why` is one of the Prefix clauses below, each beginning with RegistryNames.
  return "the Wine prefix " + Whole(prefix) + " does not hold the game: " + std::string(why);
}

namespace {

std::string RegistryNames(std::string_view windowsPath) {
  // The shared opening of the Prefix clauses; the Windows path is shown as the registry holds it.
  return "its registry names the game folder " + Named(windowsPath);
}

}  // namespace

std::string PrefixPathNotOnDrive(std::string_view windowsPath) {
  // For a registry path that does not begin with a drive.
  return RegistryNames(windowsPath) + ", which is not a path on a drive";
}

std::string PrefixPathNoDrive(std::string_view windowsPath) {
  // The first two characters are the drive letter and colon: "D:\\Games\\XvT" gives "no drive D:".
  return RegistryNames(windowsPath) + ", but the prefix has no drive " +
         std::string(windowsPath.substr(0, 2)) + " (no link in dosdevices)";
}

std::string PrefixPathMissing(std::string_view windowsPath) {
  return RegistryNames(windowsPath) + ", which does not exist";
}

std::string PrefixPathAmbiguous(std::string_view windowsPath) {
  // Case-only matches are refused rather than guessed between.
  return RegistryNames(windowsPath) +
         ", which matches several folders whose names differ only in case";
}

std::string PrefixPathNotAFolder(std::string_view windowsPath) {
  // The registry names a file, not a folder.
  return RegistryNames(windowsPath) + ", which is not a folder";
}

// ---- kyrpatch status ---------------------------------------------------------------------

std::string RecordedInstallUnusable(std::string_view problem) {
  // `problem` is a full sentence, appended after the colon as it is.
  return "The recorded install cannot be used: " + std::string(problem);
}

std::string InstalledInto(std::string_view gameFolder) {
  // The recorded game folder, shown whole.
  return "Installed into: " + Whole(gameFolder);
}

std::string StatusLine(std::string_view name, bool added, std::string_view state) {
  // Both prefixes are twelve characters wide, so the names of added and replaced files start in
  // the same column.
  return std::string(added ? "  added     " : "  replaced  ") + std::string(name) + ": " +
         std::string(state);
}

std::string StatusReplaced(std::string_view name, std::string_view savedAs) {
  // The second line is indented to the name column, under the file it belongs to.
  return "  replaced  " + std::string(name) + "\n            original saved as " +
         std::string(savedAs);
}

std::string StatusAdded(std::string_view name) {
  // An added file has no saved copy, so Uninstall leaves it where it is.
  return "  added     " + std::string(name) + " (no original: stays after uninstall)";
}

std::string StateOriginal(bool added) {
  // For an added file, its original state is its absence.
  return added ? "back to its original: not there, as before the install"
               : "back to its original";
}

std::string StateAsInstalled(bool added) {
  // For an added file, "as installed" means Uninstall would remove it.
  return added ? "as installed (no original: Uninstall removes it)" : "as installed";
}

// Missing is not treated as changed: Uninstall puts the original back.
std::string StateGone() { return "missing (Uninstall puts the original back)"; }

std::string StateChanged(bool added) {
  // The --force hint differs for added files, which are kept aside and then removed rather than
  // restored.
  return added ? "changed since the install (uninstall --force keeps it aside, then removes it)"
               : "changed since the install (uninstall --force keeps it aside, then puts the "
                 "original back)";
}

// Only the error's text is shown, without its number.
std::string StateUnreadable(host::DWORD error) { return "could not be read: " + ErrorText(error); }

// These begin with "; " because they are appended to a status line's state.
std::string SavedCopyStateMissing() { return "; its saved copy is missing from \"QUARN Backup\""; }

std::string SavedCopyStateNotOriginal() {
  return "; its saved copy in \"QUARN Backup\" is not the original";
}

std::string SavedCopyStateUnreadable(host::DWORD error) {
  return "; its saved copy could not be read: " + ErrorText(error);
}

// ---- For patch authors ------------------------------------------------------------------

std::string NotReadNoPatch(std::string_view path) {
  // The texts for patch authors name whole paths through Whole, not marks, since they are printed
  // directly.
  return Whole(path) + " cannot be read; no patch was written.";
}

std::string PatchWouldShorten(std::string_view modified, std::string_view original) {
  // A byte patch can only lengthen a file, so no patch is written.
  return Whole(modified) + " is shorter than " + Whole(original) +
         ", and a byte patch cannot shorten a file; no patch was written.";
}

std::string PatchTooManyRecords(std::uint64_t records) {
  // The record count is written with thousands separators; the limit 65,535 is part of the text.
  return "the files differ in too many places: the patch would need " + Thousands(records) +
         " records, and a byte patch holds at most 65,535; no patch was written.";
}

// Differences at or beyond 2 GiB cannot be written by a byte patch.
std::string PatchBeyondLimit() {
  return "the files differ at 2 GiB or beyond, where a byte patch cannot write; no patch was "
         "written.";
}

std::string PatchNotVerified(std::string_view original, std::string_view modified) {
  // Written after a check that the patch made does not turn ORIGINAL into MODIFIED.
  return "the patch made does not turn " + Whole(original) + " into " + Whole(modified) +
         "; no patch was written.";
}

std::string NotWritten(std::string_view path) { return Whole(path) + " cannot be written."; }

std::string WrotePatch(std::string_view path, std::uint64_t records, std::uint64_t bytes) {
  // One record reads "record", any other count "records", e.g. "Wrote out.bp: 1,024 records, 8,192
  // bytes."
  return "Wrote " + Whole(path) + ": " + Thousands(records) +
         (records == 1 ? " record, " : " records, ") + Thousands(bytes) + " bytes.";
}

std::string NoScriptNothingPacked(std::string_view folder) {
  return Whole(folder) + " has no Install.cfg; nothing was packed.";
}

std::string OutputExists(std::string_view path) {
  return Whole(path) + " already exists; add --force to replace it.";
}

std::string NotReadNothingPacked(std::string_view path) {
  return Whole(path) + " cannot be read; nothing was packed.";
}

std::string PackageNotWritten(std::string_view path, std::string_view problem) {
  std::string text = Whole(path) + " was not written";
  // An empty `problem` ends the sentence right after "was not written".
  if (!problem.empty()) text += ": " + std::string(problem);
  return text + ".";
}

std::string WrotePackage(std::string_view path, std::uint64_t files, std::uint64_t bytes) {
  // The same singular rule as WrotePatch, for files.
  return "Wrote " + Whole(path) + ": " + Thousands(files) + (files == 1 ? " file, " : " files, ") +
         Thousands(bytes) + " bytes.";
}

std::string NotInFolder(int command, std::string_view word, std::string_view name,
                        std::string_view folder) {
  // The name is marked and may be shortened by Show, while the folder is written whole.
  return Command(command, word) + ": " + Path(name) + " is not in " + Whole(folder) + ".";
}

std::string NoScriptIn(std::string_view folder) { return Whole(folder) + " has no Install.cfg."; }

std::string NotNamedByScript(std::string_view name, bool packing) {
  // `packing` chooses between the pack command's wording and the check command's.
  return Path(name) + " is not named by Install.cfg" +
         (packing ? "; it was left out." : "; the install does not use it.");
}

std::string WouldDoIn(std::string_view gameFolder) {
  // The header line for the check command's list of planned actions.
  return "What the install would do in " + Whole(gameFolder) + ":";
}

std::string PlannedLine(std::string_view action, std::string_view name) {
  // Pads the action to seventeen characters so the names line up. "copy" gets thirteen spaces and
  // its name starts nineteen characters in; an action of seventeen characters or more gets just
  // one space.
  constexpr std::size_t kColumn = 17;
  std::string line = "  " + std::string(action);
  line.append(action.size() < kColumn ? kColumn - action.size() : 1, ' ');
  return line + std::string(name);
}

std::string SpaceNeeded(std::uint64_t savedBytes, std::uint64_t writtenBytes) {
  // Both counts are written with thousands separators.
  return "Space needed: " + Thousands(savedBytes) + " bytes for the saved originals, " +
         Thousands(writtenBytes) + " bytes in the game folder while installing.";
}

// ---- How a report is shown ------------------------------------------------------------

std::string Path(std::string_view path) {
  // Any control byte, and DEL, becomes '?', so neither mark can occur inside the path itself and
  // Shown always finds the right end mark.
  std::string marked(1, kPathBegin);
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    marked += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  marked += kPathEnd;
  return marked;
}

Cause TakeCause(std::string* text) {
  // A caller may have put words before a tagged text ("Install.cfg, command 4: ...").
  const std::size_t at = text->find(kCauseTag);
  // A tag as the text's last character has no cause after it: kNone is returned and the tag stays.
  if (at == std::string::npos || at + 1 >= text->size()) return Cause::kNone;
  const auto cause = static_cast<Cause>((*text)[at + 1] - '0');
  // Removes the tag and its cause character, so each call takes out one tag.
  text->erase(at, 2);
  return cause;
}

std::string FirstPath(std::string_view text) {
  // Returns the raw path between the first begin mark and the next end mark, not shortened; empty
  // when the text marks no path or its mark is not closed.
  const std::size_t begin = text.find(kPathBegin);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find(kPathEnd, begin);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(begin + 1, end - begin - 1));
}

namespace {

// The part of `path` below `folder` (compared as the file system does), or empty when it
// does not lie below it.
std::string Below(std::string_view path, std::string_view folder) {
  // An empty folder contains nothing, so ShownPath falls through to the next folder or the whole
  // path.
  if (folder.empty()) return {};
  const std::vector<std::string_view> inFolder = Components(folder);
  const std::vector<std::string_view> inPath = Components(path);
  // The path must have more components than the folder and lie inside it, so the folder itself
  // gives empty, and the caller shows the whole path instead.
  if (inPath.size() <= inFolder.size() || !LiesInside(path, folder)) return {};
  std::string rest;
  // The remaining components are joined with this system's separator: folder "C:\\XvT" and path
  // "C:\\XvT\\Data\\a.lfd" give "Data\\a.lfd".
  for (std::size_t i = inFolder.size(); i < inPath.size(); ++i) {
    if (!rest.empty()) rest += host::kIsWindows ? '\\' : '/';
    rest += inPath[i];
  }
  return rest;
}

// A whole path with this system's separators, a run of them as one (but for the two that
// begin a network path on Windows).
std::string NativeSeparators(std::string_view path) {
  const char separator = host::kIsWindows ? '\\' : '/';
  std::string shown;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!host::IsSeparator(path[i])) {
      shown += path[i];
    } else if (shown.empty() || shown.back() != separator || (host::kIsWindows && i == 1)) {
      shown += separator;
    }
  }
  return shown;
}

std::string Quoted(std::string text) {
  // The same rule as Named, taking an owned string so that ShownPath can move its results in.
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

// `text` with its marked paths taken out: problems that differ only in the files they
// name have the same pattern.
std::string Pattern(std::string_view text) {
  std::string pattern;
  bool inPath = false;
  for (char c : text) {
    // The begin mark is seen before copying and the end mark is cleared after, so both marks and
    // everything between them are dropped. "\x01a\x02 could not be read" and "\x01b\x02 could not
    // be read" both give " could not be read".
    if (c == kPathBegin) inPath = true;
    if (!inPath) pattern += c;
    if (c == kPathEnd) inPath = false;
  }
  return pattern;
}

}  // namespace

// The whole path with native separators, runs folded, and no quotes.
std::string NativePath(std::string_view path) { return NativeSeparators(path); }

std::string ShownPath(std::string_view path, const View& view) {
  // The verbose view names every path in full.
  if (!view.verbose && !view.packageFolder.empty()) {
    // The package's files are named as the package names them, also where they lie
    // unpacked in the staging folder.
    if (std::string staged = Below(path, view.packageFolder + "\\Temp"); !staged.empty()) {
      return Quoted(std::move(staged));
    }
  }
  if (!view.verbose) {
    // The deeper of the two folders wins: a package folder may lie inside the game folder.
    const bool packageDeeper = view.packageFolder.size() > view.gameFolder.size();
    const std::string* folders[] = {&view.gameFolder, &view.packageFolder};
    if (packageDeeper) std::swap(folders[0], folders[1]);
    for (const std::string* folder : folders) {
      if (std::string rest = Below(path, *folder); !rest.empty()) return Quoted(std::move(rest));
    }
  }
  // Verbose, or outside both folders: the whole path, with native separators and quoted when it
  // holds a space.
  return Quoted(NativeSeparators(path));
}

std::string Shown(std::string_view text, const View& view) {
  std::string untagged(text);
  // Removes every cause tag, one per call, until TakeCause finds none; `text` then views the
  // untagged copy, which lives until the function returns.
  while (TakeCause(&untagged) != Cause::kNone) {
  }
  text = untagged;
  std::string shown;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find(kPathBegin, at);
    const std::size_t end =
        begin == std::string_view::npos ? std::string_view::npos : text.find(kPathEnd, begin);
    // With no begin mark, or a begin mark that is never closed, the rest of the text is copied as
    // it stands.
    if (end == std::string_view::npos) {
      shown += text.substr(at);
      break;
    }
    shown += text.substr(at, begin - at);
    // Each marked path is replaced by its shown form, and the search goes on after its end mark.
    shown += ShownPath(text.substr(begin + 1, end - begin - 1), view);
    at = end + 1;
  }
  return shown;
}

std::string Advice(Cause cause, std::string_view path, const View& view) {
  // Gives one sentence of advice for a failure's cause; kNone gives none. `path` is only used for
  // kDiskFull.
  switch (cause) {
    case Cause::kNone: return {};
    case Cause::kReadOnly:
      // The wording depends on the system, since the read-only setting is cleared differently on
      // each.
      return host::kIsWindows
                 ? "Clear the file's Read-only box (right-click it in Explorer, Properties), "
                   "then try again."
                 : "Make the file writable (chmod u+w), then try again.";
    case Cause::kAccessDenied:
      return host::kIsWindows
                 ? "Run Kyr Ship Patch as administrator (right-click it, Run as "
                   "administrator) and try again."
                 : "Run it as the user who owns the files, or have the owner give you write "
                   "access, then try again.";
    case Cause::kInUse:
      return "Close the game and every program that may have its files open, then try again.";
    case Cause::kDiskFull: {
      // On Windows a path with a drive names that drive. Otherwise it names the game folder when
      // the path lies inside it, else the package folder, and "the disk" when that folder is
      // empty.
      std::string where;
      if (host::kIsWindows && HasDrive(path)) {
        where = "drive " + std::string(path.substr(0, 2));
      } else {
        const bool inGame = !view.gameFolder.empty() && LiesInside(path, view.gameFolder);
        const std::string& folder = inGame ? view.gameFolder : view.packageFolder;
        where = folder.empty() ? std::string("the disk")
                               : "the disk that holds " + Quoted(NativeSeparators(folder));
      }
      std::string advice = "Free some space on " + where;
      // With 5000000 bytes needed on drive C: the advice reads "Free some space on drive C: (the
      // install needs 5,000,000 bytes), then try again."
      if (view.bytesNeeded > 0) {
        advice += " (the install needs " + Thousands(view.bytesNeeded) + " bytes)";
      }
      return advice + ", then try again.";
    }
    case Cause::kNotGameFolder:
      return "Choose the folder where X-Wing vs. TIE Fighter is installed.";
    case Cause::kDamagedPackage:
      return "Download the patch again, unpack it, and try again.";
  }
  // Reached only for a cause value outside the listed ones.
  return {};
}

namespace {

// The problems of one severity, one line each; problems that differ only in the files they
// name share a line that names at most five of them.
std::vector<std::string> Lines(const Report& report, Severity severity, const View& view) {
  constexpr std::size_t kNamed = 5;
  struct Group {
    std::string first;                 // the first problem's text as shown
    std::vector<std::string> others;   // the files of the others
  };
  std::vector<Group> groups;
  std::map<std::string, std::size_t> byPattern;
  for (const Problem& problem : report.Problems()) {
    // Each call handles one severity; Show calls it once for failures and once for warnings.
    if (problem.severity != severity) continue;
    std::string line = Shown(problem.text, view);
    // In verbose reports the system's error number is added after the shown text.
    if (view.verbose && problem.error != 0) {
      line += " (system error " + std::to_string(problem.error) + ")";
    }
    const std::string path = FirstPath(problem.text);
    const std::string pattern = Pattern(problem.text);
    // In the non-verbose view a problem that marks a path is grouped with earlier ones of the same
    // pattern. Verbose or pathless problems are only checked for exact duplicates.
    if (!path.empty() && !view.verbose) {
      const auto found = byPattern.find(pattern);
      if (found != byPattern.end()) {
        Group& group = groups[found->second];
        const std::string file = ShownPath(path, view);
        // A later problem of the group adds its first file to the group's list, unless its shown
        // line is the group's first line or the file is listed already, so repeats name nothing
        // twice.
        if (line != group.first &&
            std::find(group.others.begin(), group.others.end(), file) == group.others.end()) {
          group.others.push_back(file);
        }
        continue;
      }
      // The group's index is recorded before the group is pushed, since it will land at the
      // current end.
      byPattern.emplace(pattern, groups.size());
    }
    // Drops a problem whose shown line equals an existing group's first line.
    if (std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
          return g.first == line;
        }) != groups.end()) {
      continue;
    }
    groups.push_back({std::move(line), {}});
  }
  // A message box grows with its text: past this many lines the rest are counted.
  constexpr std::size_t kMaxLines = 15;
  std::vector<std::string> lines;
  // Past fifteen groups the rest are cut and counted: twenty groups give fifteen lines and "(and 5
  // more)".
  if (groups.size() > kMaxLines) {
    const std::size_t more = groups.size() - kMaxLines;
    groups.resize(kMaxLines);
    groups.push_back({"(and " + std::to_string(more) + " more)", {}});
  }
  for (Group& group : groups) {
    std::string line = std::move(group.first);
    if (!group.others.empty()) {
      // The line already names one file, so at most four others are listed, for five in all.
      const std::size_t named = std::min(group.others.size(), kNamed - 1);
      std::string also;
      for (std::size_t i = 0; i < named; ++i) {
        // " and " goes before the last listed name only when every other file is listed. Others b,
        // c give "(also b and c)"; six others give "(also b, c, d, e and 2 more)".
        if (i > 0) also += i + 1 == named && group.others.size() == named ? " and " : ", ";
        also += group.others[i];
      }
      if (group.others.size() > named) {
        also += " and " + std::to_string(group.others.size() - named) + " more";
      }
      // The line's own full stop goes after the list.
      const bool stop = !line.empty() && line.back() == '.';
      if (stop) line.pop_back();
      line += " (also " + also + ")";
      if (stop) line += '.';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

ShownReport Show(std::string_view headline, const Report& report, bool verbose,
                 std::uint64_t bytesNeeded) {
  // A nonzero `bytesNeeded` from the caller takes the place of the report's own figure, which the
  // disk-full advice quotes.
  const View view{report.GameFolder(), report.PackageFolder(), verbose,
                  bytesNeeded != 0 ? bytesNeeded : report.BytesNeeded()};
  ShownReport shown;
  shown.headline = std::string(headline);
  shown.failures = Lines(report, Severity::kFailure, view);
  shown.warnings = Lines(report, Severity::kWarning, view);
  // Advice comes from the first failure, in report order, that carries a cause; its first marked
  // path tells the disk-full advice which disk to name. Warnings never give advice.
  for (const Problem& problem : report.Problems()) {
    if (problem.severity != Severity::kFailure || problem.cause == Cause::kNone) continue;
    shown.advice = Advice(problem.cause, FirstPath(problem.text), view);
    break;
  }
  return shown;
}

std::string BoxText(const ShownReport& shown) {
  std::string text = shown.headline;
  std::string body;
  // Failures come before warnings in one block, one line each.
  for (const auto* lines : {&shown.failures, &shown.warnings}) {
    for (const std::string& line : *lines) {
      if (!body.empty()) body += '\n';
      body += line;
    }
  }
  // A blank line separates headline, body and advice; empty parts are left out with their
  // separators, so a report with only advice is just the advice.
  if (!body.empty()) text += (text.empty() ? "" : "\n\n") + body;
  if (!shown.advice.empty()) text += (text.empty() ? "" : "\n\n") + shown.advice;
  return text;
}

}  // namespace engine::messages
