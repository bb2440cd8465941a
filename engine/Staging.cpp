#include "engine/Staging.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/Messages.h"
#include "engine/UninstallLog.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/TextStream.h"

namespace engine {
namespace {

// Lines of the list: a kind mark, a space, the name relative to the staging folder.
constexpr char kFileMark[] = "F ";
constexpr char kFolderMark[] = "D ";

std::size_t Depth(const std::string& name) {
  return static_cast<std::size_t>(std::count_if(name.begin(), name.end(), host::IsSeparator));
}

// A name read from the list or the package is used only when it stays inside the staging
// folder and Windows would read it as written.
bool UsableName(const std::string& name) {
  return !name.empty() && host::CheckRelativeName(name) == host::NameProblem::kNone;
}

bool Exists(const std::string& path) {
  return host::GetFileAttributesA(path.c_str()) != host::kInvalidFileAttributes;
}

bool IsFolder(const std::string& path) {
  const host::DWORD attributes = host::GetFileAttributesA(path.c_str());
  return attributes != host::kInvalidFileAttributes &&
         (attributes & host::kAttributeDirectory) != 0;
}

// The staging folder: its prefix without the trailing separator.
std::string StagingFolderOf(const PackagePaths& paths) {
  return paths.stagingPrefix.substr(0, paths.stagingPrefix.size() - 1);
}

// What an extraction will write into the staging folder, kept in the list file.
class StagingList {
 public:
  StagingList(std::string staging, std::string listPath)
      : staging_(std::move(staging)), listPath_(std::move(listPath)) {}

  // Removes what a list left by an interrupted run names: its files, then its folders
  // (deepest first, when empty), then the staging folder when empty; then the list itself.
  // Without a list nothing happens. Nothing that cannot be removed is a failure here: an
  // install then finds it in the way.
  void RemoveLeftovers() const {
    host::TextReader reader;
    if (!reader.Open(listPath_.c_str())) return;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    char line[host::kMaxPath];
    while (reader.ReadLine(line)) {
      const std::string text = line;
      const std::string name = text.size() > 2 ? text.substr(2) : std::string();
      if (!UsableName(name)) continue;
      if (text.rfind(kFileMark, 0) == 0) files.push_back(name);
      if (text.rfind(kFolderMark, 0) == 0) folders.push_back(name);
    }
    reader.Close();
    for (const std::string& name : files) {
      const std::string path = staging_ + "\\" + name;
      const host::DWORD attributes = host::GetFileAttributesA(path.c_str());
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
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
      return Depth(a) > Depth(b);
    });
    for (const std::string& name : folders) {
      host::RemoveDirectoryA((staging_ + "\\" + name).c_str());
    }
    host::RemoveDirectoryA(staging_.c_str());
    host::DeleteFileA(listPath_.c_str());
  }

  // Takes what the package's entries will write; names the extraction refuses write
  // nothing and are left out.
  void SetEntries(const std::vector<PackageEntry>& entries) {
    files_.clear();
    folders_.clear();
    std::vector<std::string> folders;  // each once, as SamePath compares
    std::unordered_set<std::string> seen;
    const auto addFolder = [&](std::string name) {
      if (seen.insert(host::FoldedPathKey(name)).second) folders.push_back(std::move(name));
    };
    for (const PackageEntry& entry : entries) {
      std::string name = entry.name;
      while (!name.empty() && host::IsSeparator(name.back())) name.pop_back();
      if (!UsableName(name)) continue;
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (host::IsSeparator(name[i])) addFolder(name.substr(0, i));
      }
      if (entry.isFolder) {
        addFolder(name);
      } else {
        files_.push_back(name);
      }
    }
    // The folders that are not there yet, parents first.
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
      return Depth(a) < Depth(b);
    });
    for (const std::string& name : folders) {
      if (!Exists(staging_ + "\\" + name)) folders_.push_back(name);
    }
  }

  // The first file or folder that stands where an entry would be written, as a name
  // relative to the package folder with native separators ("Temp\ship0.dat"); empty when
  // nothing is in the way. Examines only.
  std::string FindInTheWay() const {
    const std::string_view last = host::LastComponent(staging_);
    auto shown = [&](const std::string& name) {
      std::string text = std::string(last) + (name.empty() ? "" : "\\" + name);
      if (!host::kIsWindows) std::replace(text.begin(), text.end(), '\\', '/');
      return text;
    };
    if (Exists(staging_) && !IsFolder(staging_)) return shown("");
    for (const std::string& name : files_) {
      if (Exists(staging_ + "\\" + name)) return shown(name);
    }
    // A file where the extraction needs a folder.
    for (const std::string& name : files_) {
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (!host::IsSeparator(name[i])) continue;
        const std::string folder = staging_ + "\\" + name.substr(0, i);
        if (Exists(folder) && !IsFolder(folder)) return shown(name.substr(0, i));
      }
    }
    return {};
  }

  // Writes the list durably (a temporary file, flushed, renamed over the list). False with
  // a failure in `report`.
  bool Write(Report* report) const {
    const std::string temporary = host::TemporaryPathFor(listPath_);
    host::TextWriter writer;
    bool written = writer.Create(temporary.c_str());
    for (const std::string& name : folders_) writer.WriteLine((kFolderMark + name).c_str());
    for (const std::string& name : files_) writer.WriteLine((kFileMark + name).c_str());
    written = written && writer.Sync();
    written = writer.Close() && written;
    written = written && host::MoveFileReplaceDurably(temporary.c_str(), listPath_.c_str());
    if (!written) {
      const host::DWORD error = host::GetLastError();
      host::DeleteFileA(temporary.c_str());
      report->Fail(messages::StagingListNotWritten(listPath_, error), error);
    }
    return written;
  }

 private:
  std::string staging_;
  std::string listPath_;
  std::vector<std::string> files_;    // relative to the staging folder, '\' separated
  std::vector<std::string> folders_;  // the folders the extraction will make, parents first
};

}  // namespace

std::string GameFolderProblem(const char* gameFolder) {
  const std::string folder = gameFolder != nullptr ? gameFolder : "";
  if (folder.empty()) return messages::NoGameFolder();
  if (folder.size() >= host::kMaxPath) return messages::GameFolderTooLong(folder);
  const host::DWORD attributes = host::GetFileAttributesA(folder.c_str());
  if (attributes == host::kInvalidFileAttributes) return messages::GameFolderMissing(folder);
  if ((attributes & host::kAttributeDirectory) == 0) return messages::GameFolderIsFile(folder);
  return FolderNameProblem(folder, true);
}

void RemoveStagingLeftovers(const char* packageFolder) {
  PackagePaths paths;
  std::string tooLong;
  if (packageFolder == nullptr || !MakePackagePaths(packageFolder, &paths, &tooLong)) return;
  StagingList(StagingFolderOf(paths), paths.stagingListPath).RemoveLeftovers();
}

bool Staging::Prepare(const char* packageFolder, const std::vector<PackageEntry>* entries,
                      Report* report) {
  PackagePaths paths;
  std::string tooLong;
  if (packageFolder == nullptr || !MakePackagePaths(packageFolder, &paths, &tooLong)) {
    report->Fail(messages::PackageFolderTooLong());
    return false;
  }
  // A folder name that the uninstall log cannot hold is refused before the extraction.
  if (std::string problem = FolderNameProblem(packageFolder, false); !problem.empty()) {
    report->Fail(std::move(problem));
    return false;
  }
  folder_ = StagingFolderOf(paths);
  backupFolder_ = paths.backupFolder;
  listPath_ = paths.stagingListPath;

  // What a linked staging or backup folder leads to lies outside the package folder: nothing
  // is extracted or saved through it.
  for (const std::string& folder : {folder_, backupFolder_}) {
    const host::DWORD attributes = host::GetFileAttributesA(folder.c_str());
    if (attributes != host::kInvalidFileAttributes &&
        (attributes & host::kAttributeReparsePoint) != 0) {
      report->Fail(messages::StagingThroughLink(folder));
      return false;
    }
  }

  // A folder that was there already (an earlier install's) is kept whatever happens.
  backupMade_ = host::CreateDirectoryA(backupFolder_.c_str()) != 0;
  if (!backupMade_) {
    const host::DWORD error = host::GetLastError();
    if (!IsFolder(backupFolder_)) {
      report->Fail(messages::BackupFolderNotMade(backupFolder_, error), error);
      return false;
    }
  }

  // Before anything is extracted: what an interrupted run left in the staging folder goes,
  // the player's own files where the package would write stop the install, and the list of
  // what the extraction writes reaches the disk.
  StagingList list(folder_, listPath_);
  list.RemoveLeftovers();
  if (entries != nullptr) {
    list.SetEntries(*entries);
    if (const std::string inTheWay = list.FindInTheWay(); !inTheWay.empty()) {
      report->Fail(messages::InTheWay(inTheWay, folder_));
      Finish(false);
      return false;
    }
    if (!list.Write(report)) {
      Finish(false);
      return false;
    }
  }
  return true;
}

void Staging::Abandon(const StagedSet& staged, Report* report) {
  bool leftovers = false;
  for (const std::string& file : staged.files) {
    if (Exists(file) && !host::DeleteFileA(file.c_str())) leftovers = true;
  }
  for (auto folder = staged.folders.rbegin(); folder != staged.folders.rend(); ++folder) {
    if (Exists(*folder) && !host::RemoveDirectoryA(folder->c_str())) leftovers = true;
  }
  if (leftovers) {
    report->Warn(messages::ExtractedNotRemoved());
  }
  Finish(false);
}

void Staging::Finish(bool installed) {
  if (!listPath_.empty()) host::DeleteFileA(listPath_.c_str());
  // Removed only when empty: a refused install leaves no backup folder of its own behind.
  if (!installed && backupMade_) host::RemoveDirectoryA(backupFolder_.c_str());
  backupMade_ = false;
}

}  // namespace engine
