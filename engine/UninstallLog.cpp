#include "engine/UninstallLog.h"

#include "engine/InstallRecord.h"
#include "engine/Messages.h"
#include "engine/PathText.h"
#include "platform/Paths.h"
#include "platform/TextStream.h"

namespace engine {
namespace {

// A first line names a saved copy when it lies inside the backup folder as a plain
// relative name, as every pair the install writes does.
bool IsSavedCopy(const std::string& line, const std::string& backupFolder) {
  if (line.size() <= backupFolder.size() + 1) return false;
  if (!host::SamePath(std::string_view(line).substr(0, backupFolder.size()), backupFolder)) {
    return false;
  }
  if (!host::IsSeparator(line[backupFolder.size()])) return false;
  const std::string_view inside = std::string_view(line).substr(backupFolder.size() + 1);
  return host::CheckRelativeName(inside) == host::NameProblem::kNone;
}

// A second line belongs to its first when it ends in a separator and the saved copy's name.
bool EndsInName(const std::string& line, std::string_view name) {
  if (name.empty() || line.size() <= name.size()) return false;
  const std::size_t start = line.size() - name.size();
  return host::IsSeparator(line[start - 1]) &&
         host::SamePath(std::string_view(line).substr(start), name);
}

}  // namespace

bool MakePackagePaths(const char* packageFolder, PackagePaths* paths, std::string* tooLong) {
  const std::string_view folder = packageFolder;
  auto join = [&](std::initializer_list<std::string_view> pieces, std::string* path) {
    if (JoinPath(pieces, path)) return true;
    tooLong->clear();
    for (std::string_view piece : pieces) *tooLong += piece;
    return false;
  };
  if (!join({folder, "\\Temp\\"}, &paths->stagingPrefix) ||
      !join({folder, "\\Temp\\", "Install.cfg"}, &paths->scriptPath) ||
      !join({folder, "\\QUARN Backup"}, &paths->backupFolder) ||
      !join({folder, "\\QUARN Backup\\"}, &paths->backupPrefix) ||
      !join({folder, "\\QUARN Backup\\", "Uninstall.cfg"}, &paths->logPath) ||
      !join({folder, "\\QUARN Backup\\", kRecordName}, &paths->recordPath) ||
      !join({folder, "\\QUARN Backup\\", "Staging list.txt"}, &paths->stagingListPath)) {
    return false;
  }
  return true;
}

LogState ReadLogFile(const std::string& logPath, const std::string& backupFolder,
                     bool refuseDriveLetters, UninstallLog* log, std::string* problem) {
  *log = UninstallLog();
  const LogState state = ReadLogFile(
      logPath, backupFolder, refuseDriveLetters, &log->gameFolder,
      [log](LogPair&& pair) { log->pairs.push_back(std::move(pair)); }, problem);
  if (state != LogState::kReadable) *log = UninstallLog();
  return state;
}

LogState ReadLogFile(const std::string& logPath, const std::string& backupFolder,
                     bool refuseDriveLetters, std::string* gameFolder,
                     const std::function<void(LogPair&& pair)>& takePair,
                     std::string* problem) {
  gameFolder->clear();
  problem->clear();
  host::TextReader reader;
  if (!reader.Open(logPath.c_str())) return LogState::kAbsent;

  char buffer[host::kMaxPath];
  int line = 1;
  std::size_t taken = 0;  // pairs given to `takePair`
  auto malformed = [&](std::string text) {
    *problem = std::move(text);
    gameFolder->clear();
    return LogState::kMalformed;
  };
  // Reads the next line; false at the end of the log, or on an overlong line (`overlong`).
  auto next = [&](std::string* text, bool* overlong) {
    const bool stored = reader.ReadLine(buffer);
    *overlong = reader.Failed() && !reader.AtEnd();
    *text = buffer;
    return stored;
  };

  bool overlong = false;
  next(gameFolder, &overlong);
  if (overlong) return malformed(messages::LogLineTooLong(line));
  if (refuseDriveLetters && HasDrive(*gameFolder)) {
    return malformed(messages::LogFromWindows(line));
  }
  while (!reader.AtEnd()) {
    LogPair pair;
    const int first = ++line;
    if (!next(&pair.backupPath, &overlong)) {
      if (overlong) return malformed(messages::LogLineTooLong(first));
      break;  // the log ends after a complete pair
    }
    if (reader.AtEnd()) break;  // a first line without its second: an interrupted install
    const int second = ++line;
    if (!next(&pair.gameFilePath, &overlong)) {
      if (overlong) return malformed(messages::LogLineTooLong(second));
      break;  // the log ends right after a first line
    }
    const bool lastLine = reader.AtEnd();
    if (refuseDriveLetters) {
      if (HasDrive(pair.backupPath)) return malformed(messages::LogFromWindows(first));
      if (HasDrive(pair.gameFilePath)) return malformed(messages::LogFromWindows(second));
    }
    if (!IsSavedCopy(pair.backupPath, backupFolder)) {
      // The first saved copy in a backup folder of the same name elsewhere: the package
      // folder was moved since the install, and the log is sound. Once a pair lay in this
      // backup folder, one elsewhere is damage.
      const std::string_view savedIn = host::ParentOf(pair.backupPath);
      if (taken == 0 && host::SamePath(host::LastComponent(savedIn), host::LastComponent(backupFolder)) &&
          !host::ParentOf(savedIn).empty()) {
        return malformed(messages::PackageFolderMoved(host::ParentOf(savedIn)));
      }
      return malformed(messages::LogNotSavedCopy(first, pair.backupPath, backupFolder));
    }
    const std::string_view name = host::LastComponent(pair.backupPath);
    if (!EndsInName(pair.gameFilePath, name)) {
      if (lastLine) break;  // a second line cut short by an interruption
      return malformed(messages::LogNotMatching(second, pair.gameFilePath, name));
    }
    ++taken;
    takePair(std::move(pair));
  }
  if (reader.ReadError()) {
    return malformed(messages::LogUnreadable(logPath, host::GetLastError()));
  }
  return LogState::kReadable;
}

bool WriteLinesDurably(const std::string& path, const std::vector<std::string>& lines,
                       host::DWORD* error) {
  const std::string temporaryPath = host::TemporaryPathFor(path);
  const char* temporary = temporaryPath.c_str();
  host::TextWriter writer;
  bool written = writer.Create(temporary);
  if (written) {
    for (const std::string& line : lines) writer.WriteLine(line.c_str());
    written = writer.Sync();
  }
  if (!written) *error = host::GetLastError();
  if (!writer.Close() && written) {
    written = false;
    *error = host::GetLastError();
  }
  if (written && !host::MoveFileReplaceDurably(temporary, path.c_str())) {
    written = false;
    *error = host::GetLastError();
  }
  if (!written) host::DeleteFileA(temporary);
  return written;
}

bool WriteLogDurably(const std::string& logPath, const UninstallLog& log, host::DWORD* error) {
  std::vector<std::string> lines{log.gameFolder};
  for (const LogPair& pair : log.pairs) {
    lines.push_back(pair.backupPath);
    lines.push_back(pair.gameFilePath);
  }
  return WriteLinesDurably(logPath, lines, error);
}

}  // namespace engine
