// The uninstaller: replays the uninstall log. Nothing is deleted before everything that
// depends on it is safe, and no saved copy is ever left without a pair that names it:
// every pair is restored first; then the saved copies of the pairs restored (their
// restores are on the disk) are deleted, while the log still names them; then the flag
// file goes, and last the log is rewritten to hold only the pairs still to do, or deleted.
// A pair whose saved copy is gone restores nothing, so an uninstall interrupted at any
// point is finished by the next one.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/Engine.h"
#include "engine/InstallRecord.h"
#include "engine/Messages.h"
#include "engine/PathText.h"
#include "engine/RunMark.h"
#include "engine/UninstallLog.h"
#include "platform/Host.h"
#include "platform/Paths.h"

namespace engine {
namespace {

constexpr char kFlagPiece[] = "\\JXPatch\\Back.JX";
constexpr char kChangedFolder[] = "Changed files";
constexpr std::size_t kChangedFolderLength = sizeof kChangedFolder - 1;

std::size_t Depth(std::string_view path) {
  return static_cast<std::size_t>(std::count_if(path.begin(), path.end(), host::IsSeparator));
}

class Uninstaller {
 public:
  Uninstaller(const char* packageFolder, Report& report, const ProgressFunction& progress,
              ChangedFiles changed, std::vector<std::string>* refusedFiles)
      : packageFolder_(packageFolder ? packageFolder : ""), report_(report), progress_(progress),
        changed_(changed), refusedFiles_(refusedFiles) {}

  bool Run() {
    if (!ReadLog()) {
      // A run killed after it had undone everything leaves its mark and no log.
      if (!paths_.backupFolder.empty() && Probe(paths_.logPath) == Found::kMissing &&
          ClearInterruptedRun(paths_, report_)) {
        host::RemoveDirectoryA(paths_.backupFolder.c_str());
      }
      return false;
    }
    NoteSharedSavedCopies();
    if (hasRecord_ && !JudgeEntries()) return false;
    if (!hasRecord_) {
      for (const LogPair& pair : log_.pairs) work_.push_back(&pair);
    }
    ClearInterruptedRun(paths_, report_);
    const std::vector<std::string> folders = SweepTemporaryFiles();
    if (host::InterruptionRequested()) {
      report_.Fail(messages::UninstallInterrupted());
      return false;
    }
    host::DWORD error = 0;
    if (!WriteRunMark(paths_, "uninstall", folders, &error)) {
      DeleteIfPresent(RunMarkPath(paths_));  // renamed into place, yet not confirmed
      report_.Fail(messages::RunMarkNotWritten(RunMarkPath(paths_), error), error);
      return false;
    }
    if (!KeepChangedVersions()) {
      RemoveRunMark(paths_, report_);
      return false;
    }

    // Pairs not restored (failed, or not reached before an interruption) stay in the log.
    std::vector<const LogPair*> restored;
    std::vector<LogPair> kept;
    RestoreAll(&restored, &kept);
    DeleteAddedFiles(&kept);
    for (const LogPair* pair : done_) restored.push_back(pair);
    DeleteSavedCopies(restored, kept);
    if (kept.empty()) DeleteFlagFile();
    if (!UpdateLog(kept)) {
      RemoveRunMark(paths_, report_);
      report_.Fail(messages::UninstallCanRunAgain());
      return false;
    }
    RemoveRunMark(paths_, report_);
    RemoveBackupFolders(kept.empty());
    if (interrupted_) {
      report_.Fail(messages::UninstallInterrupted());
      return false;
    }
    if (!kept.empty()) {
      report_.Fail(messages::UninstallCanRunAgain());
      return false;
    }
    return true;
  }

 private:
  enum class Outcome { kRestored, kMoved, kNothingSaved, kFailed, kNotReached };

  // True once the player asked the program to stop: the pairs not begun yet are left for
  // the next uninstall; those begun are finished.
  bool Interrupted() {
    if (host::InterruptionRequested()) interrupted_ = true;
    return interrupted_;
  }

  bool ReadLog() {
    if (packageFolder_.empty()) {
      report_.Fail(messages::NoPackageFolder());
      return false;
    }
    std::string problem;
    if (!MakePackagePaths(packageFolder_.c_str(), &paths_, &problem)) {
      report_.Fail(messages::PathTooLong(problem));
      return false;
    }
    // The record is read first, so that the log's pairs that name what its entries name
    // are held as positions of those entries: a log of thousands of files is not held twice.
    // What the record holds counts only once the log is known to be sound.
    recordPath_ = paths_.recordPath;
    std::string recordProblem;
    const RecordState recordState = ReadInstallRecordFile(recordPath_, &record_, &recordProblem);
    const std::vector<RecordEntry>& entries = record_.entries;
    PathIndex recorded{
        [&entries](std::size_t i) { return std::string_view(entries[i].gameFilePath); }};
    for (std::size_t i = 0; i < entries.size(); ++i) recorded.Add(entries[i].gameFilePath, i);
    const auto takePair = [&](LogPair&& pair) {
      const Match match = recorded.Find(pair.gameFilePath);
      if (match.found && pair.gameFilePath == entries[match.index].gameFilePath &&
          pair.backupPath == entries[match.index].backupPath) {
        logged_.push_back(match.index);
      } else {
        logged_.push_back(entries.size() + log_.pairs.size());
        log_.pairs.push_back(std::move(pair));
      }
    };
    const LogState state = ReadLogFile(paths_.logPath, paths_.backupFolder, !host::kIsWindows,
                                       &log_.gameFolder, takePair, &problem);
    recorded = PathIndex();
    switch (state) {
      case LogState::kReadable: return UseRecord(recordState, recordProblem);
      case LogState::kMalformed: report_.Fail(problem); return false;
      case LogState::kAbsent: break;
    }
    logged_.clear();
    log_.pairs.clear();
    host::DWORD error = 0;
    if (Probe(paths_.logPath, &error) == Found::kMissing) {
      // A log gone beside a record: the record names every file.
      if (!UseRecord(recordState, recordProblem)) return false;
      if (hasRecord_) return true;
      report_.Fail(messages::NoInstallToUndo());
    } else {
      report_.Fail(messages::LogUnreadable(paths_.logPath, error), error);
    }
    return false;
  }

  // The install record beside the log, when the install kept one, as it was read.
  bool UseRecord(RecordState state, const std::string& problem) {
    switch (state) {
      case RecordState::kReadable: hasRecord_ = true; return true;
      case RecordState::kMalformed: report_.Fail(problem); return false;
      case RecordState::kAbsent: break;
    }
    host::DWORD error = 0;
    if (Probe(recordPath_, &error) != Found::kMissing) {
      report_.Fail(messages::RecordUnreadable(recordPath_, error), error);
      return false;
    }
    return true;
  }

  // A saved copy that the log names twice (logs of the earlier program can hold such), or
  // that the record gives to another game file, is copied back, never moved: another pair
  // may still need it.
  void NoteSharedSavedCopies() {
    // Saved copy → its pair's position in the log.
    PathIndex logged{[this](std::size_t i) { return LoggedPair(i).backupPath; }};
    for (std::size_t i = 0; i < logged_.size(); ++i) {
      const std::string_view backupPath = LoggedPair(i).backupPath;
      const Match seen = logged.Find(backupPath);
      if (seen.found || seen.ambiguous) shared_.Add(backupPath, 0);
      logged.Add(backupPath, i);
    }
    // Saved copy → its entry.
    PathIndex recorded{
        [this](std::size_t i) { return std::string_view(record_.entries[i].backupPath); }};
    for (std::size_t i = 0; i < record_.entries.size(); ++i) {
      const RecordEntry& entry = record_.entries[i];
      if (entry.backupPath.empty()) continue;
      const Match seen = recorded.Find(entry.backupPath);
      const Match inLog = logged.Find(entry.backupPath);
      if (seen.found || seen.ambiguous || inLog.ambiguous ||
          (inLog.found &&
           !host::SamePath(LoggedPair(inLog.index).gameFilePath, entry.gameFilePath))) {
        shared_.Add(entry.backupPath, 0);
      }
      recorded.Add(entry.backupPath, i);
    }
  }

  // Judges every file the record lists by what it holds now, and turns the log into the
  // work left: the pairs to restore. Fails, before anything changes, when a file was changed
  // since the install (unless such files are to be kept aside), or when a saved copy that
  // is needed is missing or not the original. A log emptied or cut short beside the record
  // gains what the record names.
  bool JudgeEntries() {
    if (!log_.gameFolder.empty() && !host::SamePath(log_.gameFolder, record_.gameFolder)) {
      report_.Fail(messages::RecordOtherGameFolder(record_.gameFolder, log_.gameFolder));
      return false;
    }
    std::vector<RecordEntry>& entries = record_.entries;
    PathIndex recorded{
        [&entries](std::size_t i) { return std::string_view(entries[i].gameFilePath); }};
    for (std::size_t i = 0; i < entries.size(); ++i) recorded.Add(entries[i].gameFilePath, i);
    PathIndex logged{[this](std::size_t i) { return LoggedPair(i).gameFilePath; }};
    for (std::size_t i = 0; i < logged_.size(); ++i) {
      const std::string_view gameFilePath = LoggedPair(i).gameFilePath;
      if (!recorded.Find(gameFilePath).found) {
        report_.Fail(messages::RecordMissesLogPair(gameFilePath));
        return false;
      }
      logged.Add(gameFilePath, i);
    }
    log_.gameFolder = record_.gameFolder;

    // The record's paths move into allPairs_, which the lists below point into: the paths
    // of thousands of files are held once.
    std::vector<std::string> changedNames;
    bool fromRecord = false;
    bool problem = false;
    allPairs_.reserve(entries.size());
    struct Verdict {
      FileVerdict verdict;
      SavedCopyVerdict savedCopy;
      bool added;
      bool inLog;
      host::DWORD error;
    };
    std::vector<Verdict> judged;
    judged.reserve(entries.size());
    for (const RecordEntry& entry : entries) {
      FileJudgement file;
      JudgeEntry(entry, &file);
      judged.push_back({file.verdict, file.savedCopy, file.added,
                        logged.Find(entry.gameFilePath).found, file.error});
    }
    for (RecordEntry& entry : entries) {
      allPairs_.push_back({std::move(entry.backupPath), std::move(entry.gameFilePath)});
    }
    // Swapped with empty lists, which give their memory back (an assignment of {} keeps it).
    std::vector<RecordEntry>().swap(entries);
    std::vector<LogPair>().swap(log_.pairs);
    std::vector<std::size_t>().swap(logged_);
    for (std::size_t i = 0; i < allPairs_.size(); ++i) {
      const Verdict& file = judged[i];
      const LogPair* pair = &allPairs_[i];
      const std::string name = messages::GameName(record_.gameFolder, pair->gameFilePath);
      switch (file.verdict) {
        case FileVerdict::kUnexamined:
          report_.Fail(messages::CannotExamine(pair->gameFilePath, file.error), file.error);
          problem = true;
          continue;
        case FileVerdict::kOriginal:
          done_.push_back(pair);
          continue;
        case FileVerdict::kChanged:
          changedNames.push_back(name);
          changedFiles_.push_back(pair);
          break;
        case FileVerdict::kAsInstalled:
        case FileVerdict::kGone:
          break;
      }
      if (!file.inLog) fromRecord = true;
      if (file.added) {
        added_.push_back(pair);
        continue;
      }
      switch (file.savedCopy) {
        case SavedCopyVerdict::kWhole:
          work_.push_back(pair);
          break;
        case SavedCopyVerdict::kUnexamined:
          report_.Fail(messages::CannotExamine(pair->backupPath, file.error), file.error);
          problem = true;
          break;
        case SavedCopyVerdict::kMissing:
          report_.Fail(messages::SavedCopyMissing(name));
          problem = true;
          break;
        case SavedCopyVerdict::kNotOriginal:
        case SavedCopyVerdict::kNotNeeded:  // never for a file that needs its original
          report_.Fail(messages::SavedCopyNotOriginal(name));
          problem = true;
          break;
      }
    }
    if (problem) return false;
    if (!changedNames.empty() && changed_ == ChangedFiles::kRefuse) {
      report_.Fail(messages::ChangedAfterInstall(changedNames));
      if (refusedFiles_ != nullptr) *refusedFiles_ = std::move(changedNames);
      return false;
    }
    if (fromRecord) report_.Warn(messages::WorkedFromRecord());
    return true;
  }

  // Each changed file that is to be overwritten is first copied, durably, below
  // "QUARN Backup\Changed files" under its name in the game folder: no script token holds a
  // space, so no saved copy can lie there.
  bool KeepChangedVersions() {
    if (changedFiles_.empty()) return true;
    std::string keptFolder;
    if (!JoinPath({paths_.backupPrefix, kChangedFolder}, &keptFolder)) {
      report_.Fail(messages::PathTooLong(paths_.backupPrefix + kChangedFolder));
      return false;
    }
    for (const LogPair* changed : changedFiles_) {
      const LogPair& pair = *changed;
      const std::string name = messages::GameName(record_.gameFolder, pair.gameFilePath);
      std::string kept;
      host::DWORD error = host::kErrorFilenameExcedRange;
      bool copied = JoinPath({keptFolder, "\\", name}, &kept) &&
                    MakeFolders(kept, keptFolder.size() - kChangedFolderLength, &error);
      if (copied && !host::CopyFileDurably(pair.gameFilePath.c_str(), kept.c_str())) {
        error = host::GetLastError();
        copied = false;
      }
      if (!copied) {
        report_.Fail(messages::ChangedNotKept(name, error), error);
        return false;
      }
    }
    report_.Warn(messages::ChangedKept(messages::GameName(packageFolder_, keptFolder)));
    keptChanged_ = true;
    return true;
  }

  // Makes the missing folders of `path` below its first `base` characters, parents first.
  static bool MakeFolders(const std::string& path, std::size_t base, host::DWORD* error) {
    std::vector<std::string> missing;
    for (std::string folder(host::ParentOf(path)); folder.size() > base;
         folder = std::string(host::ParentOf(folder))) {
      if (Probe(folder) == Found::kFolder) break;
      missing.push_back(folder);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!host::CreateDirectoryA(it->c_str())) {
        *error = host::GetLastError();
        return false;
      }
    }
    return true;
  }

  // Files the install added go: the original game did not have them. One that cannot be
  // deleted keeps its pair.
  void DeleteAddedFiles(std::vector<LogPair>* failed) {
    for (const LogPair* added : added_) {
      const LogPair& pair = *added;
      std::string link;
      if (ThroughLink(pair, &link)) {
        report_.Fail(messages::NotRestoredThroughLink(pair.gameFilePath, link));
        failed->push_back(pair);
      } else if (!DeleteIfPresent(pair.gameFilePath)) {
        const host::DWORD error = host::GetLastError();
        report_.Fail(messages::AddedNotDeleted(pair.gameFilePath, error), error);
        failed->push_back(pair);
      }
    }
  }

  // Temporary files left by an interrupted run in the folders this uninstall writes to;
  // returns those folders.
  std::vector<std::string> SweepTemporaryFiles() {
    std::vector<std::string> folders{paths_.backupFolder};
    PathIndex seen;
    seen.Add(paths_.backupFolder, 0);
    for (const LogPair& pair : hasRecord_ ? allPairs_ : log_.pairs) {
      if (std::string link; ThroughLink(pair, &link)) continue;
      for (std::string_view folder :
           {host::ParentOf(pair.backupPath), host::ParentOf(pair.gameFilePath)}) {
        if (folder.empty() || seen.Find(folder).found) continue;
        seen.Add(folder, 0);
        folders.emplace_back(folder);
      }
    }
    for (const std::string& folder : folders) {
      if (Probe(folder) == Found::kFolder) host::RemoveTemporaryFiles(folder.c_str());
    }
    return folders;
  }

  struct PairView {
    std::string_view backupPath;
    std::string_view gameFilePath;
  };
  // The log's pair number `i` (until the record's entries move into allPairs_).
  PairView LoggedPair(std::size_t i) const {
    const std::vector<RecordEntry>& entries = record_.entries;
    if (logged_[i] < entries.size()) {
      return {entries[logged_[i]].backupPath, entries[logged_[i]].gameFilePath};
    }
    const LogPair& pair = log_.pairs[logged_[i] - entries.size()];
    return {pair.backupPath, pair.gameFilePath};
  }

  // Puts every saved copy back over its game file. A saved copy on the game file's file
  // system is renamed over it: one step, which leaves the pair naming a saved copy that is
  // gone (it restores nothing) and a game file that holds its original. Elsewhere it is
  // copied. A flush costs a disk cache flush, so the restores go in batches (in log order,
  // no game file twice in one): the moves made and the copies written as temporary files
  // beside their game files, all flushed together; then the copies renamed into place and
  // flushed together. A restore counts only once its rename is on the disk. Both lists
  // keep the log's order.
  void RestoreAll(std::vector<const LogPair*>* restored, std::vector<LogPair>* failed) {
    std::vector<Outcome> outcomes(work_.size(), Outcome::kNothingSaved);
    std::vector<std::size_t> batch;
    const PathIndex::PathOf gameFileOf = [this](std::size_t i) {
      return std::string_view(work_[i]->gameFilePath);
    };
    PathIndex batchFiles(gameFileOf);
    const std::size_t total = work_.size();
    if (progress_) progress_(0, total);
    for (std::size_t i = 0; i < work_.size(); ++i) {
      const Match repeated = batchFiles.Find(work_[i]->gameFilePath);
      if (repeated.found || repeated.ambiguous) {
        RestoreBatch(batch, &outcomes);
        if (progress_) progress_(i, total);
        batch.clear();
        batchFiles = PathIndex(gameFileOf);
      }
      if (Interrupted()) {
        outcomes[i] = Outcome::kNotReached;
        continue;
      }
      batch.push_back(i);
      batchFiles.Add(work_[i]->gameFilePath, i);
    }
    RestoreBatch(batch, &outcomes);
    if (progress_) progress_(total, total);
    for (std::size_t i = 0; i < work_.size(); ++i) {
      switch (outcomes[i]) {
        case Outcome::kMoved: movedPairs_.insert(work_[i]); [[fallthrough]];
        case Outcome::kRestored: restored->push_back(work_[i]); break;
        case Outcome::kNothingSaved: break;  // the install added that file; it stays
        case Outcome::kFailed:
        case Outcome::kNotReached: failed->push_back(*work_[i]); break;
      }
    }
  }

  // True when the pair's game file lies below a link inside the game folder, or its saved copy
  // below a link inside the package folder: what the link leads to is elsewhere, so the pair
  // is not restored. A game file outside the logged game folder has only its own name
  // checked (by the host, when it is written).
  bool ThroughLink(const LogPair& pair, std::string* link) {
    const std::string_view gameFolder = log_.gameFolder;
    const std::size_t gameRoot =
        pair.gameFilePath.size() > gameFolder.size() &&
                host::SamePath(std::string_view(pair.gameFilePath).substr(0, gameFolder.size()),
                               gameFolder)
            ? gameFolder.size()
            : host::ParentOf(pair.gameFilePath).size();
    return LinkBelow(pair.gameFilePath, gameRoot, link) ||
           LinkBelow(pair.backupPath, packageFolder_.size(), link);
  }

  // host::GoesThroughLink, with the folders found free of links remembered for the run:
  // thousands of pairs share a few folders.
  bool LinkBelow(const std::string& path, std::size_t root, std::string* link) {
    const std::string_view folder = host::ParentOf(path);
    if (folder.size() <= root) return host::GoesThroughLink(path, root, link);
    if (!linkFreeFolders_.Find(folder).found) {
      if (host::GoesThroughLink(std::string(folder), root, link)) return true;
      linkFreeFolders_.Add(folder, 0);
    }
    return host::GoesThroughLink(path, folder.size(), link);
  }

  void RestoreBatch(const std::vector<std::size_t>& batch, std::vector<Outcome>* outcomes) {
    auto failAll = [&](const std::vector<std::size_t>& pairs, host::DWORD error) {
      for (std::size_t i : pairs) {
        const LogPair& pair = *work_[i];
        host::DeleteFileA(host::TemporaryPathFor(pair.gameFilePath).c_str());
        report_.Fail(messages::NotRestored(pair.gameFilePath, pair.backupPath, error), error);
        (*outcomes)[i] = Outcome::kFailed;
      }
    };
    std::vector<std::size_t> copied;
    std::vector<std::size_t> moved;
    std::vector<std::string_view> paths;  // the log's paths
    for (std::size_t i : batch) {
      const LogPair& pair = *work_[i];
      host::DWORD error = 0;
      if (Interrupted()) {
        (*outcomes)[i] = Outcome::kNotReached;
        continue;
      }
      if (std::string link; ThroughLink(pair, &link)) {
        report_.Fail(messages::NotRestoredThroughLink(pair.gameFilePath, link));
        (*outcomes)[i] = Outcome::kFailed;
        continue;
      }
      switch (Probe(pair.backupPath, &error)) {
        case Found::kMissing: continue;
        case Found::kFile:
        case Found::kReadOnlyFile: {
          const Match shared = shared_.Find(pair.backupPath);
          if (!shared.found && !shared.ambiguous &&
              host::MoveFileWithinVolume(pair.backupPath.c_str(), pair.gameFilePath.c_str(), 1)) {
            moved.push_back(i);
            paths.push_back(pair.gameFilePath);
            paths.push_back(pair.backupPath);
            continue;
          }
          // Another file system, or the rename refused: a copy as the move's stand-in.
          if (host::CopyFileToTemporary(pair.backupPath.c_str(), pair.gameFilePath.c_str())) {
            copied.push_back(i);
            paths.push_back(pair.gameFilePath);
            continue;
          }
          error = host::GetLastError();
          break;
        }
        case Found::kFolder:
        case Found::kAmbiguous:
        case Found::kError:
          if (error == 0) error = host::kErrorAccessDenied;
          break;
      }
      report_.Fail(messages::NotRestored(pair.gameFilePath, pair.backupPath, error), error);
      (*outcomes)[i] = Outcome::kFailed;
    }
    if (copied.empty() && moved.empty()) return;
    if (!host::FlushToDisk(paths)) {
      // A move not confirmed keeps its pair: the next uninstall finds the original in place
      // or the saved copy where it was.
      const host::DWORD error = host::GetLastError();
      failAll(copied, error);
      failAll(moved, error);
      return;
    }
    for (std::size_t i : moved) (*outcomes)[i] = Outcome::kMoved;
    std::vector<std::size_t> renamed;
    paths.clear();
    for (std::size_t i : copied) {
      const LogPair& pair = *work_[i];
      if (host::MoveFileReplace(host::TemporaryPathFor(pair.gameFilePath).c_str(),
                                pair.gameFilePath.c_str())) {
        renamed.push_back(i);
        paths.push_back(pair.gameFilePath);
      } else {
        failAll({i}, host::GetLastError());
      }
    }
    if (renamed.empty()) return;
    // Renamed but perhaps not on the disk: such a restore is not relied on, so its saved
    // copy and its pair stay for the next uninstall.
    if (!host::FlushToDisk(paths)) {
      failAll(renamed, host::GetLastError());
      return;
    }
    for (std::size_t i : renamed) (*outcomes)[i] = Outcome::kRestored;
  }

  // The log keeps exactly the pairs still to be restored; none left, no record and then
  // no log.
  bool UpdateLog(const std::vector<LogPair>& failed) {
    host::DWORD error = 0;
    bool updated = false;
    if (failed.empty() && hasRecord_ && !DeleteIfPresent(recordPath_)) {
      error = host::GetLastError();
      report_.Fail(messages::RecordNotDeleted(recordPath_, error), error);
      return false;
    }
    if (failed.empty()) {
      updated = DeleteIfPresent(paths_.logPath);
      if (!updated) error = host::GetLastError();
    } else {
      UninstallLog rest;
      rest.gameFolder = log_.gameFolder;
      rest.pairs = failed;
      updated = WriteLogDurably(paths_.logPath, rest, &error);
    }
    if (!updated) report_.Fail(messages::LogNotUpdated(paths_.logPath, error), error);
    return updated;
  }

  void DeleteSavedCopies(const std::vector<const LogPair*>& restored,
                         const std::vector<LogPair>& failed) {
    // Still needed by a failed pair, or deleted already; the index names the pairs' paths.
    std::vector<std::string_view> keptPaths;
    PathIndex keep{[&keptPaths](std::size_t i) { return keptPaths[i]; }};
    const auto hold = [&](std::string_view path) {
      keptPaths.push_back(path);
      keep.Add(path, keptPaths.size() - 1);
    };
    for (const LogPair& pair : failed) hold(pair.backupPath);
    for (const LogPair* pair : restored) {
      const std::string& path = pair->backupPath;
      // A saved copy that a failed pair still needs stays, whatever other pair named it.
      const Match kept = keep.Find(path);
      if (kept.found || kept.ambiguous) continue;
      hold(path);
      if (movedPairs_.contains(pair)) continue;  // moved back: gone already
      // A copy keeps the read-only attribute of the file it was made from.
      if (Probe(path) == Found::kReadOnlyFile) {
        host::SetFileAttributesA(path.c_str(), host::kAttributeNormal);
      }
      if (!DeleteIfPresent(path)) {
        const host::DWORD error = host::GetLastError();
        report_.Warn(messages::SavedCopyNotDeleted(path, error), error);
      }
    }
  }

  // With an empty game folder line there is no flag file to find: the path would name
  // "\JXPatch\Back.JX" at the root of the drive.
  // A flag file that was there before the install stays.
  void DeleteFlagFile() {
    if (log_.gameFolder.empty() || (hasRecord_ && record_.flagExisted)) return;
    std::string flagPath;
    if (!JoinPath({log_.gameFolder, kFlagPiece}, &flagPath)) {
      report_.Warn(messages::FlagNotDeleted(log_.gameFolder + kFlagPiece,
                                            host::kErrorFilenameExcedRange),
                   host::kErrorFilenameExcedRange);
      return;
    }
    if (!DeleteIfPresent(flagPath)) {
      const host::DWORD error = host::GetLastError();
      report_.Warn(messages::FlagNotDeleted(flagPath, error), error);
    }
  }

  // Subfolders of the backup folder that saved copies needed go when empty, deepest
  // first; then the backup folder itself, when the whole install was undone.
  void RemoveBackupFolders(bool all) {
    std::vector<std::string> folders;
    PathIndex seen;
    const std::size_t base = paths_.backupFolder.size();
    for (const LogPair& pair : hasRecord_ ? allPairs_ : log_.pairs) {
      std::string_view folder = host::ParentOf(pair.backupPath);
      while (folder.size() > base && !seen.Find(folder).found) {
        seen.Add(folder, 0);
        folders.emplace_back(folder);
        folder = host::ParentOf(folder);
      }
    }
    auto deeper = [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); };
    std::stable_sort(folders.begin(), folders.end(), deeper);
    for (const std::string& folder : folders) host::RemoveDirectoryA(folder.c_str());
    if (!all) return;
    if (host::RemoveDirectoryA(paths_.backupFolder.c_str()) || keptChanged_ ||
        Probe(paths_.backupFolder) != Found::kFolder) {
      return;
    }
    // Changed versions that an earlier run kept aside are the player's, not strays.
    std::string keptFolder;
    if (JoinPath({paths_.backupPrefix, kChangedFolder}, &keptFolder) &&
        Probe(keptFolder) == Found::kFolder) {
      report_.Warn(messages::ChangedStillKept(messages::kChangedFilesFolder));
      return;
    }
    report_.Warn(messages::BackupFolderKept(paths_.backupFolder));
  }

  std::string packageFolder_;
  Report& report_;
  const ProgressFunction& progress_;
  PackagePaths paths_;
  // The log; beside a record, its pairs that name exactly what an entry names are not held
  // here but as that entry's position in logged_.
  UninstallLog log_;
  // The log's pairs in order: below the number of the record's entries, an entry's
  // position; from there on, that number plus a position in log_.pairs.
  std::vector<std::size_t> logged_;
  std::string recordPath_;
  InstallRecord record_;
  bool hasRecord_ = false;
  bool interrupted_ = false;
  ChangedFiles changed_;
  std::vector<std::string>* refusedFiles_;  // the changed files of a refusal, for the caller
  // With a record, its entries' paths, which the lists below point into; without one, they
  // point into the log.
  std::vector<LogPair> allPairs_;
  std::vector<const LogPair*> work_;          // the pairs to restore, in order
  std::vector<const LogPair*> done_;          // entries that hold their original already
  std::vector<const LogPair*> added_;         // entries of added files to delete
  std::vector<const LogPair*> changedFiles_;  // changed since the install, to keep aside first
  PathIndex shared_;                    // saved copies that more than one pair names
  PathIndex linkFreeFolders_;           // folders of pairs found to lead through no link
  std::unordered_set<const LogPair*> movedPairs_;  // restored by moving their saved copy
  bool keptChanged_ = false;
};

}  // namespace

int RunUninstall(const char* packageFolder, Report* report, const ProgressFunction& progress,
                 ChangedFiles changed, std::vector<std::string>* changedFiles) {
  Report run;
  if (changedFiles != nullptr) changedFiles->clear();
  const bool undone = Uninstaller(packageFolder, run, progress, changed, changedFiles).Run();
  if (report) report->Append(run);
  return undone && run.Succeeded() ? 0 : 1;
}

JudgeState JudgeInstall(const char* packageFolder, InstallJudgement* judgement,
                        std::string* problem) {
  PackagePaths paths;
  std::string recordPath;
  if (!MakePackagePaths(packageFolder ? packageFolder : "", &paths, problem)) {
    *problem = messages::PathTooLong(*problem);
    return JudgeState::kRecordUnusable;
  }
  if (!JoinPath({paths.backupPrefix, kRecordName}, &recordPath)) {
    *problem = messages::PathTooLong(paths.backupPrefix + kRecordName);
    return JudgeState::kRecordUnusable;
  }
  InstallRecord record;
  switch (ReadInstallRecordFile(recordPath, &record, problem)) {
    case RecordState::kReadable:
      JudgeRecord(record, judgement);
      return JudgeState::kJudged;
    case RecordState::kMalformed:
      return JudgeState::kRecordUnusable;
    case RecordState::kAbsent:
      break;
  }
  host::DWORD error = 0;
  if (Probe(recordPath, &error) == Found::kMissing) return JudgeState::kNoRecord;
  *problem = messages::RecordUnreadable(recordPath, error);
  return JudgeState::kRecordUnusable;
}

LogState ReadUninstallLog(const char* packageFolder, UninstallLog* log, std::string* problem) {
  PackagePaths paths;
  std::string tooLong;
  if (!MakePackagePaths(packageFolder ? packageFolder : "", &paths, &tooLong)) {
    *problem = messages::PathTooLong(tooLong);
    return LogState::kMalformed;
  }
  return ReadLogFile(paths.logPath, paths.backupFolder, !host::kIsWindows, log, problem);
}

}  // namespace engine
