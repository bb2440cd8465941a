/*
 * Lists what a package's extraction will write into the staging folder and keeps that list on
 * disk, so that an interrupted run's leftovers can be found and removed. Read fills files_ and
 * folders_ from the archive entries, and FindInTheWay and Write use those two vectors afterwards,
 * so Read must come first. Write saves them as marked lines through a temporary file and a durable
 * rename. RemoveLeftovers reads such a file back on a later run, deletes what it names, then
 * deletes the file; Drop only deletes the file.
 */
#include "sequences/StagingList.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/Messages.h"
#include "package/ZipExtractor.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/TextStream.h"

namespace sequences {
namespace {

// Lines of the list: a kind mark, a space, the name relative to the staging folder.
constexpr char kFileMark[] = "F ";
constexpr char kFolderMark[] = "D ";

// Counts separators, so "Data\Art\hud2.dat" has depth 2 and "Data" depth 0; this is the sort key
// that orders folders.
std::size_t Depth(const std::string& name) {
  return static_cast<std::size_t>(std::count_if(name.begin(), name.end(), host::IsSeparator));
}

// A name read from the list or the package is used only when it stays inside the staging
// folder and Windows would read it as written.
bool UsableName(const std::string& name) {
  // The empty test comes first: an empty name would make paths that name the staging folder
  // itself.
  return !name.empty() && host::CheckRelativeName(name) == host::NameProblem::kNone;
}

}  // namespace

StagingList::StagingList(std::string staging, std::string listPath)
    : staging_(std::move(staging)), listPath_(std::move(listPath)) {}

void StagingList::RemoveLeftovers() {
  host::TextReader reader;
  // A missing list means no run was interrupted, so there is nothing to remove.
  if (!reader.Open(listPath_.c_str())) return;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  char line[host::kMaxPath];
  while (reader.ReadLine(line)) {
    const std::string text = line;
    // A line of two characters or fewer gives an empty name, which UsableName refuses. A line with
    // neither mark passes this test but is then dropped, because neither prefix test below
    // matches.
    const std::string name = text.size() > 2 ? text.substr(2) : std::string();
    if (!UsableName(name)) continue;
    // rfind with position 0 can only match at the start, so this is a prefix test for "F ".
    if (text.rfind(kFileMark, 0) == 0) files.push_back(name);
    if (text.rfind(kFolderMark, 0) == 0) folders.push_back(name);
  }
  reader.Close();
  for (const std::string& name : files) {
    const std::string path = staging_ + "\\" + name;
    const host::DWORD attributes = host::GetFileAttributesA(path.c_str());
    // Only files are deleted: a missing entry is skipped, and so is a folder standing where the
    // list names a file.
    if (attributes == host::kInvalidFileAttributes ||
        (attributes & host::kAttributeDirectory) != 0) {
      continue;
    }
    // The extraction may have written a read-only entry.
    if (attributes & host::kAttributeReadOnly) {
      host::SetFileAttributesA(path.c_str(), host::kAttributeNormal);
    }
    host::DeleteFileA(path.c_str());
  }
  // Deepest first, so "Data\Art" (depth 1) is tried before "Data" (depth 0). RemoveDirectoryA
  // removes only empty folders, so a folder still holding anything of the player's stays. The
  // stable sort keeps the list's order among names of equal depth.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
  for (const std::string& name : folders) host::RemoveDirectoryA((staging_ + "\\" + name).c_str());
  host::RemoveDirectoryA(staging_.c_str());
  // The list is deleted even when some removals failed; whatever stays is then reported as in the
  // way by FindInTheWay.
  host::DeleteFileA(listPath_.c_str());
}

bool StagingList::Read(const char* archivePath) {
  // Cleared first, so a Read that fails midway leaves both lists empty.
  files_.clear();
  folders_.clear();
  package::ZipExtractor archive;
  if (!archive.Open(archivePath)) return false;
  std::vector<std::string> files;
  std::vector<std::string> folders;  // each once, as SamePath compares
  // Holds host::FoldedPathKey values, so two names with the same key are added once, and the first
  // spelling seen is kept.
  std::unordered_set<std::string> seen;
  const auto addFolder = [&](std::string name) {
    if (seen.insert(host::FoldedPathKey(name)).second) folders.push_back(std::move(name));
  };
  do {
    package::ZipEntryInfo info;
    // One unreadable entry fails the whole Read, with nothing stored in the members.
    if (!archive.ReadEntryInfo(info)) return false;
    std::string name = info.name;
    while (!name.empty() && host::IsSeparator(name.back())) name.pop_back();
    // A name the extraction refuses writes nothing.
    if (!UsableName(name)) continue;
    // Adds each parent prefix: "Data\Art\hud2.dat" adds "Data", then "Data\Art". Trailing
    // separators were stripped above, so a folder entry "Data\Art\" adds "Data" here and itself at
    // the line below.
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (host::IsSeparator(name[i])) addFolder(name.substr(0, i));
    }
    if (info.isFolder) {
      addFolder(name);
    } else {
      // Files are not deduplicated, unlike folders.
      files.push_back(name);
    }
  } while (archive.MoveToNextEntry());
  files_ = std::move(files);
  // The folders that are not there yet, each once, parents first.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return Depth(a) < Depth(b); });
  // Only folders missing now are kept. The list then never names a folder that was already there,
  // so RemoveLeftovers never tries to remove one. Because of the sort above, the kept ones stay
  // parents first.
  for (const std::string& name : folders) {
    if (host::GetFileAttributesA((staging_ + "\\" + name).c_str()) ==
        host::kInvalidFileAttributes) {
      folders_.push_back(name);
    }
  }
  return true;
}

std::string StagingList::FindInTheWay() const {
  // Names are shown relative to the package folder by prefixing the staging folder's own last
  // component, e.g. "Temp".
  const std::string_view last = host::LastComponent(staging_);
  auto shown = [&](const std::string& name) {
    std::string text = std::string(last) + (name.empty() ? "" : "\\" + name);
    if (!host::kIsWindows) std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  };
  const host::DWORD stagingAttributes = host::GetFileAttributesA(staging_.c_str());
  // A file where the staging folder itself should be blocks everything; only "Temp" is returned.
  if (stagingAttributes != host::kInvalidFileAttributes &&
      (stagingAttributes & host::kAttributeDirectory) == 0) {
    return shown("");
  }
  // Anything at a file's path, file or folder, is in the way.
  for (const std::string& name : files_) {
    if (host::GetFileAttributesA((staging_ + "\\" + name).c_str()) !=
        host::kInvalidFileAttributes) {
      return shown(name);
    }
  }
  // A file where the extraction needs a folder.
  for (const std::string& name : files_) {
    // Each separator ends a parent prefix. For "Data\ship1.dat" with a file at "Temp\Data", the
    // prefix "Data" fails the folder test and "Temp\Data" is returned.
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (!host::IsSeparator(name[i])) continue;
      const host::DWORD attributes =
          host::GetFileAttributesA((staging_ + "\\" + name.substr(0, i)).c_str());
      if (attributes != host::kInvalidFileAttributes &&
          (attributes & host::kAttributeDirectory) == 0) {
        return shown(name.substr(0, i));
      }
    }
  }
  return {};
}

bool StagingList::Write(engine::Report* report) const {
  const std::string temporary = host::TemporaryPathFor(listPath_);
  host::TextWriter writer;
  bool written = writer.Create(temporary.c_str());
  // Folders go before files. RemoveLeftovers splits the lines by mark and re-sorts the folders, so
  // the order here does not govern removal.
  for (const std::string& name : folders_) writer.WriteLine((kFolderMark + name).c_str());
  for (const std::string& name : files_) writer.WriteLine((kFileMark + name).c_str());
  // Sync comes before Close and the rename, so the data reach the disk before the list takes the
  // final name.
  written = written && writer.Sync();
  // Close runs even after a failure, because it stands first in the expression.
  written = writer.Close() && written;
  // The old list is replaced only by a complete, synced one.
  written = written && host::MoveFileReplaceDurably(temporary.c_str(), listPath_.c_str());
  if (!written) {
    // The error is taken before DeleteFileA, which may set a new last error.
    const host::DWORD error = host::GetLastError();
    host::DeleteFileA(temporary.c_str());
    report->Fail(engine::messages::StagingListNotWritten(listPath_, error), error);
  }
  return written;
}

void StagingList::Drop() const { host::DeleteFileA(listPath_.c_str()); }

}  // namespace sequences
