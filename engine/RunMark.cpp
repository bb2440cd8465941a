/*
 * The mark is a text file whose first line is the kind of run, followed by one folder per line.
 * WriteRunMark writes it durably, and ReadRunMark reads the folders back, skipping the kind line.
 * ClearInterruptedRun removes temporary files from those folders and the backup folder before it
 * removes the mark. LastRunInterrupted checks only whether a mark can be read.
 */
#include "engine/RunMark.h"

#include "engine/Messages.h"
#include "engine/PathText.h"
#include "platform/Paths.h"
#include "platform/TextStream.h"

namespace engine {

std::string RunMarkPath(const PackagePaths& paths) { return paths.backupPrefix + kRunMarkName; }

bool WriteRunMark(const PackagePaths& paths, const char* kind,
                  const std::vector<std::string>& folders, host::DWORD* error) {
  // The kind goes on the first line, which ReadRunMark skips.
  std::vector<std::string> lines{kind};
  lines.insert(lines.end(), folders.begin(), folders.end());
  return WriteLinesDurably(RunMarkPath(paths), lines, error);
}

bool ReadRunMark(const PackagePaths& paths, std::vector<std::string>* folders) {
  folders->clear();
  host::TextReader reader;
  if (!reader.Open(RunMarkPath(paths).c_str())) return false;
  char buffer[host::kMaxPath];
  bool first = true;
  while (reader.ReadLine(buffer)) {
    // The first line is always skipped, and empty lines after it are dropped.
    if (!first && buffer[0] != '\0') folders->emplace_back(buffer);
    first = false;
  }
  // The result is true once the file opens, even when it lists no folders, so the mark's presence
  // alone signals an interrupted run.
  return true;
}

bool ClearInterruptedRun(const PackagePaths& paths, Report& report) {
  std::vector<std::string> folders;
  if (!ReadRunMark(paths, &folders)) return false;
  report.Warn(messages::InterruptedRunCleared());
  // The backup folder is always cleared too, even when the mark lists nothing.
  folders.push_back(paths.backupFolder);
  for (const std::string& folder : folders) {
    if (Probe(folder) != Found::kFolder) continue;
    std::string link;
    if (host::GoesThroughLink(folder, host::ParentOf(folder).size(), &link)) continue;
    if (!host::RemoveTemporaryFiles(folder.c_str())) {
      report.Warn(messages::TemporaryFilesLeft(folder), host::GetLastError());
    }
  }
  // The mark goes only after the cleanup, so a run that dies while cleaning leaves the mark for
  // the next run to retry.
  RemoveRunMark(paths, report);
  return true;
}

void RemoveRunMark(const PackagePaths& paths, Report& report) {
  const std::string mark = RunMarkPath(paths);
  if (!DeleteIfPresent(mark)) report.Warn(messages::RunMarkLeft(mark), host::GetLastError());
}

bool LastRunInterrupted(const char* packageFolder) {
  PackagePaths paths;
  std::string tooLong;
  std::vector<std::string> folders;
  // A null folder, or one whose paths are too long, gives false without reading anything.
  return packageFolder != nullptr && MakePackagePaths(packageFolder, &paths, &tooLong) &&
         ReadRunMark(paths, &folders);
}

}  // namespace engine
