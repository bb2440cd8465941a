// The install script runner. It works in two phases:
//   plan: read the whole script and check it against the package, the game folder, the
//         backup folder and the earlier uninstall log, without changing anything;
//   act:  write the flag file and the log, then for each command (or run of "copyfile"
//         commands, flushed together) log the pairs (flushed to disk), save the originals
//         and replace or patch the game files.
// A failure while acting puts back every game file, the log and the flag file as they were
// before the run. The staging folder is cleaned up whatever the outcome.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/BytePatch.h"
#include "engine/Engine.h"
#include "engine/InstallRecord.h"
#include "engine/Messages.h"
#include "engine/PathText.h"
#include "engine/RunMark.h"
#include "engine/Script.h"
#include "engine/UninstallLog.h"
#include "platform/Checksum.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/TextStream.h"

namespace engine {
namespace {

constexpr char kFlagPiece[] = "\\JXPatch\\Back.JX";

// What puts a game file back as it was before this run.
enum class Origin {
  kSaved,  // this run saved it to its backup path
  kUndo,   // an earlier install had saved it; this run keeps a copy aside until it ends
  kAdded,  // it did not exist: putting back deletes it
};

// One per command of the script: a script may hold thousands, so the flags lie together.
struct Step {
  const ScriptCommand* command = nullptr;
  std::string source;    // the staged file, or the byte patch file
  std::string gamePath;  // the game file, or the byte patch target
  std::string backupPath;
  std::string undoPath;     // for Origin::kUndo
  bool logsPair = false;    // a new pair (backupPath, gamePath) goes into the log first
  bool firstTouch = false;  // this run has not changed the file before this step
  Origin origin = Origin::kAdded;
  // What the install record gains before the step runs; its lines are made as they are
  // written, so that a script of thousands of commands does not hold them all.
  bool addsEntry = false;   // an entry for the game file, with these facts:
  bool entryExisted = false;
  EntryKind entryKind = EntryKind::kReplaced;
  FileSum entryOriginal;
  std::string entryBackupPath;  // the entry's saved copy, when it is not `backupPath`
  bool addsState = false;   // a content the step may leave in the file of that entry:
  std::uint32_t stateEntry = 0;
  FileSum state;
};

struct Plan {
  PackagePaths paths;
  std::string gameFolder;
  std::string flagPath;
  std::string flagUndoPath;
  std::string logUndoPath;
  bool earlierLogExists = false;
  UninstallLog earlier;
  std::vector<ScriptCommand> commands;
  std::vector<Step> steps;
  std::vector<std::string> touchedFolders;  // swept of stray temporary files
  std::vector<PlannedFile> planned;  // what each command does to its game file
  // Game files of the earlier log that are absent while their originals lie in the backup
  // folder (an install ended between saving an original by a move and renaming the new
  // file in; or the player deleted the file): put back before the first step, so that
  // this run starts from the originals.
  std::vector<LogPair> restoreFirst;
  // The install record: kept unless the earlier log was written without one.
  bool keepsRecord = true;
  bool earlierRecordExists = false;
  InstallRecord record;  // as the earlier install left it, or a new one's first lines
  std::string recordPath;
  std::string recordUndoPath;
};

// Undo copies live in the backup folder under names of temporary files, so that one left
// by a crash is swept by the next run like any other temporary file.
std::string UndoName(const std::string& tag) { return host::TemporaryNameFor("Undo-" + tag); }

// ---- Plan --------------------------------------------------------------------------------

// A copied file's name relative to the game folder: subfolder and file name.
std::string JoinedName(const std::string& folder, const std::string& name) {
  std::string joined = folder;
  if (!joined.empty() && !host::IsSeparator(joined.back())) joined += '\\';
  return joined + name;
}

class Planner {
 public:
  // A preview stages the package in a folder of its own (`stagingFolder`); an install in
  // the package folder's staging folder (null).
  Planner(const char* packageFolder, const char* gameFolder, const StagedSet& staged,
          Report& report, const char* stagingFolder = nullptr)
      : packageFolder_(packageFolder), gameFolder_(gameFolder),
        stagingRoot_(stagingFolder ? stagingFolder : packageFolder), staged_(staged),
        report_(report), ownStaging_(stagingFolder != nullptr) {}

  // Fills `plan`; false (with the first problem in the report) when the install must not
  // start. Changes nothing.
  bool Make(Plan* plan) {
    plan_ = plan;
    plan->gameFolder = gameFolder_;
    for (std::size_t i = 0; i < staged_.files.size(); ++i) stagedFiles_.Add(staged_.files[i], i);
    return CheckFolders() && ReadScript() && ReadEarlierLog() && ReadEarlierRecord() &&
           PlanCommands() && PlanRecordLines();
  }

 private:
  bool Fail(std::string text, host::DWORD error = 0) {
    report_.Fail(std::move(text), error);
    return false;
  }

  bool Join(std::initializer_list<std::string_view> pieces, std::string* path) {
    if (!JoinPath(pieces, path)) {
      std::string whole;
      for (std::string_view piece : pieces) whole += piece;
      return Fail(messages::PathTooLong(whole));
    }
    return true;
  }

  // Refuses `path` when a folder or file of it below `root` is a link: what it leads to lies
  // outside the game or package folder.
  // Refuses `path` when a folder or file of it below `root` is a link. Nothing changes the
  // files while the plan is made, so a folder walked once is not walked again: the
  // thousands of files of a package share a few folders.
  bool NoLinkBelow(const std::string& root, const std::string& path) {
    std::string link;
    const std::string_view folder = host::ParentOf(path);
    std::size_t from = root.size();
    if (folder.size() > root.size()) {
      // Keyed by the root too: the same folder below a shorter root has more to walk.
      std::string key = std::to_string(root.size());
      key += '\n';
      key += folder;
      auto walked = walkedFolders_.find(key);
      if (walked == walkedFolders_.end()) {
        bool found = false;
        if (host::GoesThroughLink(std::string(folder), root.size(), &link, &found)) {
          return Fail(messages::ThroughLink(link));
        }
        walked = walkedFolders_.emplace(std::move(key), found).first;
      }
      // A walk that ended at a missing folder ends there for its files too.
      if (!walked->second) return true;
      from = folder.size();
    }
    if (host::GoesThroughLink(path, from, &link)) return Fail(messages::ThroughLink(link));
    return true;
  }

  bool CheckFolders() {
    if (packageFolder_.empty()) return Fail(messages::NoPackageFolder());
    if (gameFolder_.empty()) return Fail(messages::NoGameFolder());
    std::string tooLong;
    if (!MakePackagePaths(packageFolder_.c_str(), &plan_->paths, &tooLong)) {
      return Fail(messages::PathTooLong(tooLong));
    }
    // The uninstall log holds one path per line: a line break in a folder name would make
    // it unreadable.
    for (const bool isGame : {false, true}) {
      std::string problem = FolderNameProblem(isGame ? gameFolder_ : packageFolder_, isGame);
      if (!problem.empty()) return Fail(std::move(problem));
    }
    if (ownStaging_ && (!Join({stagingRoot_, "\\"}, &plan_->paths.stagingPrefix) ||
                        !Join({stagingRoot_, "\\Install.cfg"}, &plan_->paths.scriptPath))) {
      return false;
    }
    const PackagePaths& paths = plan_->paths;
    if (!Join({gameFolder_}, &plan_->gameFolder) ||
        !Join({gameFolder_, kFlagPiece}, &plan_->flagPath) ||
        !Join({paths.backupPrefix, UndoName("flag")}, &plan_->flagUndoPath) ||
        !Join({paths.backupPrefix, UndoName("log")}, &plan_->logUndoPath) ||
        !Join({paths.backupPrefix, kRecordName}, &plan_->recordPath) ||
        !Join({paths.backupPrefix, UndoName("record")}, &plan_->recordUndoPath)) {
      return false;
    }
    if (!NoLinkBelow(gameFolder_, plan_->flagPath) ||
        !NoLinkBelow(stagingRoot_, paths.stagingPrefix) ||
        !NoLinkBelow(packageFolder_, paths.logPath)) {
      return false;
    }
    host::DWORD error = 0;
    switch (Probe(gameFolder_, &error)) {
      case Found::kFolder: break;
      case Found::kAmbiguous: return Fail(messages::Ambiguous(gameFolder_), error);
      case Found::kError: return Fail(messages::CannotExamine(gameFolder_, error), error);
      default: return Fail(messages::FolderMissing(gameFolder_), error);
    }
    AddFolder(paths.backupFolder);
    return true;
  }

  // What a command does to its game file, kept for a preview only.
  void Planned(PlannedFile file) {
    if (ownStaging_) plan_->planned.push_back(std::move(file));
  }

  // `path` below the game folder, relative to it ("Data\\Art").
  std::string_view InGame(std::string_view path) const {
    std::string_view inside = path.substr(std::min(path.size(), gameFolder_.size()));
    while (!inside.empty() && host::IsSeparator(inside.front())) inside.remove_prefix(1);
    return inside;
  }

  bool ReadScript() {
    const Match listed = stagedFiles_.Find(plan_->paths.scriptPath);
    if (!listed.found) return Fail(messages::ScriptMissing());
    if (!ReadInstallScript(plan_->paths.scriptPath.c_str(), &plan_->commands, &report_)) {
      return false;
    }
    plan_->commands.shrink_to_fit();  // held until the install ends
    return true;
  }

  // A new install keeps the pairs of the log it finds: their saved copies hold the true
  // originals, which one uninstall must restore.
  bool ReadEarlierLog() {
    std::string problem;
    const LogState state = ReadLogFile(plan_->paths.logPath, plan_->paths.backupFolder,
                                       !host::kIsWindows, &plan_->earlier, &problem);
    if (state == LogState::kMalformed) return Fail(messages::EarlierLogUnusable(problem));
    if (state == LogState::kReadable) {
      plan_->earlierLogExists = true;
      const std::vector<LogPair>& pairs = plan_->earlier.pairs;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        earlierGameFiles_.Add(pairs[i].gameFilePath, i);
        claims_.Add(pairs[i].backupPath, EarlierClaim(i));
      }
      if (Probe(plan_->paths.logPath) == Found::kReadOnlyFile) {
        return Fail(messages::ReadOnly(plan_->paths.logPath), host::kErrorAccessDenied);
      }
      return true;
    }
    host::DWORD error = 0;
    const Found found = Probe(plan_->paths.logPath, &error);
    if (found != Found::kMissing) {
      return Fail(messages::EarlierLogUnreadable(plan_->paths.logPath, error), error);
    }
    return true;
  }

  bool CheckName(const ScriptCommand& command, const std::string& name, bool leadingSeparator) {
    host::NameRules rules;
    rules.leadingSeparatorAllowed = leadingSeparator;
    const host::NameProblem problem = host::CheckRelativeName(name, rules);
    if (problem != host::NameProblem::kNone) {
      return Fail(messages::BadName(command.number, command.word, name, problem));
    }
    return true;
  }

  bool CheckStaged(const ScriptCommand& command, const std::string& path) {
    const Match match = stagedFiles_.Find(path);
    if (match.ambiguous) {
      return Fail(messages::AmbiguousInPackage(command.number, command.word, path));
    }
    if (!match.found) return Fail(messages::NotInPackage(command.number, command.word, path));
    host::DWORD error = 0;
    const Found found = Probe(path, &error);
    if (IsFile(found)) return true;
    if (found == Found::kFolder) return Fail(messages::IsAFolder(path));
    if (found == Found::kMissing) {
      return Fail(messages::NotInPackage(command.number, command.word, path), error);
    }
    return Fail(messages::CannotExamine(path, error), error);
  }

  // Whether the game file is there now; a file this run changes must be writable.
  bool ExamineGameFile(const std::string& path, bool* exists) {
    host::DWORD error = 0;
    switch (Probe(path, &error)) {
      case Found::kFile: *exists = true; return true;
      case Found::kMissing: *exists = false; return true;
      case Found::kReadOnlyFile:
        return Fail(messages::ReadOnly(path), host::kErrorAccessDenied);
      case Found::kFolder: return Fail(messages::IsAFolder(path));
      case Found::kAmbiguous: return Fail(messages::Ambiguous(path), error);
      case Found::kError: break;
    }
    return Fail(messages::CannotExamine(path, error), error);
  }

  // Decides how the step's game file is recorded and how it can be put back:
  //  - already changed by this run: nothing more to record;
  //  - listed by the earlier log with a saved copy: that copy is its original; it is never
  //    saved again, and this run keeps a copy aside only to put back its present content;
  //  - listed by the earlier log without a saved copy, yet present: either an earlier
  //    install added it, or an install that was interrupted logged it and never got to
  //    save it (then it is still the original). It is saved to its listed backup path,
  //    which loses nothing in either case;
  //  - otherwise: a new pair, and the original is saved when the file exists.
  bool PlanRecord(Step* step, const std::string& backupPath, bool exists) {
    const Match touched = touched_.Find(step->gamePath);
    if (touched.ambiguous) return Fail(messages::Ambiguous(step->gamePath));
    if (touched.found) return true;

    const Match earlier = earlierGameFiles_.Find(step->gamePath);
    if (earlier.ambiguous) return Fail(messages::Ambiguous(step->gamePath));
    step->firstTouch = true;
    touched_.Add(step->gamePath, plan_->steps.size());  // the step's place once planned
    if (earlier.found) return PlanListed(step, plan_->earlier.pairs[earlier.index], exists);

    // A saved copy is never overwritten: the backup path must be free and unclaimed.
    if (host::SamePath(backupPath, plan_->paths.logPath)) {
      return Fail(messages::BackupIsLog(backupPath));
    }
    if (host::SamePath(backupPath, plan_->recordPath)) {
      return Fail(messages::BackupIsRecord(backupPath));
    }
    const Match claimed = claims_.Find(backupPath);
    if (claimed.found || claimed.ambiguous) {
      return Fail(messages::BackupTaken(backupPath, ClaimOwner(claimed.index)));
    }
    if (!CheckBackupFree(backupPath)) return false;

    step->logsPair = true;
    step->backupPath = backupPath;
    step->origin = exists ? Origin::kSaved : Origin::kAdded;
    claims_.Add(backupPath, StepClaim(plan_->steps.size()));
    AddFolder(host::ParentOf(backupPath));
    return true;
  }

  bool PlanListed(Step* step, const LogPair& listed, bool exists) {
    if (!exists) {
      step->origin = Origin::kAdded;
      return true;
    }
    host::DWORD error = 0;
    const Found saved = Probe(listed.backupPath, &error);
    if (saved == Found::kMissing) {
      step->origin = Origin::kSaved;
      step->backupPath = listed.backupPath;
      AddFolder(host::ParentOf(listed.backupPath));
      return true;
    }
    if (saved == Found::kError || saved == Found::kAmbiguous) {
      return Fail(messages::CannotExamine(listed.backupPath, error), error);
    }
    step->origin = Origin::kUndo;
    return Join({plan_->paths.backupPrefix, UndoName(std::to_string(plan_->steps.size()))},
                &step->undoPath);
  }

  // A file that no log names is never overwritten. Every such file is named, so that the
  // player can clear them all at once; the plan fails at its end.
  bool CheckBackupFree(const std::string& backupPath) {
    host::DWORD error = 0;
    const Found found = Probe(backupPath, &error);
    if (found == Found::kError) return Fail(messages::CannotExamine(backupPath, error), error);
    if (found != Found::kMissing) {
      report_.Fail(messages::BackupOccupied(backupPath));
      occupied_ = true;
    }
    return true;
  }

  // A claimed backup path is that of an earlier pair or of a step of this run; the claims
  // index keeps only which, so that a script of thousands of commands is not held twice.
  static std::size_t EarlierClaim(std::size_t pair) { return 2 * pair; }
  static std::size_t StepClaim(std::size_t step) { return 2 * step + 1; }
  const LogPair* ClaimedPair(std::size_t claim) const {
    return claim % 2 == 0 ? &plan_->earlier.pairs[claim / 2] : nullptr;
  }
  std::string_view ClaimedPath(std::size_t claim) const {
    const LogPair* pair = ClaimedPair(claim);
    return pair ? std::string_view(pair->backupPath) : plan_->steps[claim / 2].backupPath;
  }
  std::string ClaimOwner(std::size_t claim) const {
    const LogPair* pair = ClaimedPair(claim);
    return pair ? pair->gameFilePath : plan_->steps[claim / 2].gamePath;
  }

  void AddFolder(std::string_view folder) {
    if (folder.empty() || folders_.Find(folder).found) return;
    folders_.Add(folder, 0);
    plan_->touchedFolders.emplace_back(folder);
  }

  bool PlanCopy(const ScriptCommand& command) {
    if (!CheckName(command, command.second, false) ||
        !CheckName(command, command.third, true)) {
      return false;
    }
    Step step;
    step.command = &command;
    std::string backupPath;
    if (!Join({gameFolder_, command.third, "\\", command.second}, &step.gamePath) ||
        !Join({plan_->paths.backupPrefix, command.second}, &backupPath) ||
        !Join({plan_->paths.stagingPrefix, command.second}, &step.source) ||
        !CheckStaged(command, step.source) || !NoLinkBelow(gameFolder_, step.gamePath) ||
        !NoLinkBelow(packageFolder_, backupPath) || !NoLinkBelow(stagingRoot_, step.source)) {
      return false;
    }
    const std::string folder(host::ParentOf(step.gamePath));
    // The token is appended to the game folder as it stands: without a leading separator
    // it runs into the folder's last name and leads beside the game folder.
    if (!LiesInside(folder, gameFolder_)) {
      return Fail(messages::OutsideGameFolder(command.number, command.word, command.third,
                                              folder));
    }
    if (!gameFolders_.Find(folder).found) {
      host::DWORD error = 0;
      switch (Probe(folder, &error)) {
        case Found::kFolder: break;
        case Found::kAmbiguous: return Fail(messages::Ambiguous(folder), error);
        case Found::kError: return Fail(messages::CannotExamine(folder, error), error);
        // A folder the script writes into that the game folder lacks: another folder was
        // chosen than the game's.
        default: return Fail(messages::NotTheGameFolder(gameFolder_, InGame(folder)), error);
      }
      gameFolders_.Add(folder, 0);
    }
    bool exists = false;
    if (touched_.Find(step.gamePath).found) {
      exists = true;
    } else if (!ExamineGameFile(step.gamePath, &exists)) {
      return false;
    } else if (!exists) {
      exists = !StandIn(step.gamePath).empty();
    }
    if (!PlanRecord(&step, backupPath, exists)) return false;
    AddFolder(folder);
    Planned({JoinedName(command.third, command.second),
                              exists ? PlannedAction::kReplace : PlannedAction::kAdd});
    plan_->steps.push_back(std::move(step));
    ContentSteps& content = ContentOf(plan_->steps.size() - 1);
    content.copy = plan_->steps.size() - 1;
    content.patches.clear();
    return true;
  }

  bool PlanPatch(const ScriptCommand& command) {
    if (!CheckName(command, command.second, false) ||
        !CheckName(command, command.third, false)) {
      return false;
    }
    Step step;
    step.command = &command;
    std::string backupPath;
    if (!Join({plan_->paths.stagingPrefix, command.second}, &step.source) ||
        !Join({gameFolder_, "\\", command.third}, &step.gamePath) ||
        !Join({plan_->paths.backupPrefix, host::LastComponent(command.third)}, &backupPath) ||
        !CheckStaged(command, step.source) || !NoLinkBelow(gameFolder_, step.gamePath) ||
        !NoLinkBelow(packageFolder_, backupPath) || !NoLinkBelow(stagingRoot_, step.source)) {
      return false;
    }
    std::string problem;
    host::DWORD error = 0;
    if (!CheckBytePatch(step.source.c_str(), &problem, &error)) return Fail(problem, error);
    if (!touched_.Find(step.gamePath).found) StandIn(step.gamePath);
    bool applied = false;
    if (!CheckPatchTarget(command, step, &applied)) return false;
    if (applied) {
      report_.Warn(messages::PatchAlreadyApplied(command.third));
      Planned({command.third, PlannedAction::kAlreadyPatched});
      return true;
    }
    // The target must exist (an earlier command of this script may have put it there);
    // it is never created.
    if (!touched_.Find(step.gamePath).found) {
      bool exists = false;
      if (!ExamineGameFile(step.gamePath, &exists)) return false;
      if (!exists && StandIn(step.gamePath).empty()) {
        // Without even the target's folder, this is another folder than the game's.
        const std::string folder(host::ParentOf(step.gamePath));
        if (folder.size() > gameFolder_.size() && Probe(folder) == Found::kMissing) {
          return Fail(messages::NotTheGameFolder(gameFolder_, InGame(folder)));
        }
        return Fail(messages::TargetMissing(step.gamePath));
      }
    }
    if (!PlanRecord(&step, backupPath, true)) return false;
    AddFolder(host::ParentOf(step.gamePath));
    Planned({command.third, PlannedAction::kPatch});
    plan_->steps.push_back(std::move(step));
    ContentOf(plan_->steps.size() - 1).patches.push_back(plan_->steps.size() - 1);
    return true;
  }

  // How a game file will read when a later command comes to it: a base file (the game file
  // itself, or the staged file that replaces it) with the byte patches applied since.
  struct Content {
    std::string base;
    std::vector<std::string> patches;
  };

  // What the plan keeps of it: step numbers, whose paths name the files.
  static constexpr std::size_t kNoStep = static_cast<std::size_t>(-1);
  struct ContentSteps {
    std::size_t step = 0;        // a step on the game file
    std::size_t copy = kNoStep;  // the last "copyfile" into it, or none: the base is the
                                 // file as it is before this run (BaseOf)
    std::vector<std::size_t> patches;  // the "patchfile" steps since
  };

  // The content of the game file of step number `step`, which is planned.
  ContentSteps& ContentOf(std::size_t step) {
    const std::string& gamePath = plan_->steps[step].gamePath;
    const Match match = contentIndex_.Find(gamePath);
    if (match.found) return contents_[match.index];
    contentIndex_.Add(gamePath, contents_.size());
    contents_.push_back({step, kNoStep, {}});
    return contents_.back();
  }

  Content ContentAt(std::size_t index) const {
    const ContentSteps& steps = contents_[index];
    Content content;
    content.base = steps.copy != kNoStep ? plan_->steps[steps.copy].source
                                         : BaseOf(plan_->steps[steps.step].gamePath);
    for (std::size_t patch : steps.patches) content.patches.push_back(plan_->steps[patch].source);
    return content;
  }

  // The saved copy that holds the original of `gamePath` while the game file is absent
  // (see Plan::restoreFirst), or an empty text.
  std::string StandIn(const std::string& gamePath) {
    const Match known = standIns_.Find(gamePath);
    if (known.found) return plan_->restoreFirst[known.index].backupPath;
    const Match earlier = earlierGameFiles_.Find(gamePath);
    if (!earlier.found || Probe(gamePath) != Found::kMissing) return {};
    const LogPair& pair = plan_->earlier.pairs[earlier.index];
    if (!IsFile(Probe(pair.backupPath))) return {};
    standIns_.Add(gamePath, plan_->restoreFirst.size());
    plan_->restoreFirst.push_back(pair);
    return pair.backupPath;
  }

  // What to read for the content a game file holds before this run.
  // A reference to `gamePath` itself, or to a path of the plan.
  const std::string& BaseOf(const std::string& gamePath) const {
    const Match known = standIns_.Find(gamePath);
    return known.found ? plan_->restoreFirst[known.index].backupPath : gamePath;
  }

  // A byte patch whose header names the CRC-32 of its target is checked against the target
  // as it will be when the command runs: the original is patched, the result is left alone
  // (`applied`), anything else stops the install. A target that is no file is left to the
  // checks that follow.
  bool CheckPatchTarget(const ScriptCommand& command, const Step& step, bool* applied) {
    PatchMark mark;
    host::DWORD error = 0;
    if (!ReadPatchMarkOf(step.source.c_str(), &mark, &error)) {
      return Fail(messages::PatchCannotOpen(step.source, error), error);
    }
    if (!mark.present) return true;
    if (mark.format != kPatchFormat) return Fail(messages::PatchNewerFormat(step.source));
    const Match known = contentIndex_.Find(step.gamePath);
    const std::string base = BaseOf(step.gamePath);
    if (!known.found && !IsFile(Probe(base))) return true;
    const Content content = known.found ? ContentAt(known.index) : Content{base, {}};
    // A patch on a file no earlier patch changes: the sum of the result is needed for the
    // record too, and comes from the same read.
    if (content.patches.empty() && !PrimeSums(content.base, true, step.source)) return false;
    FileSum sum;
    if (!SumContent(content.base, true, content.patches, &sum)) return false;
    const std::uint32_t crc = sum.crc;
    if (crc == mark.originalCrc) return true;
    if (crc == mark.resultCrc) {
      *applied = true;
      return true;
    }
    return Fail(messages::PatchWrongTarget(command.third));
  }

  // The size and CRC-32 of `base` (when `baseExists`; else an empty file) with the byte
  // patch files `patches` applied in order. Nothing changes the files while the plan is
  // made, so each patched content is read once; a file without patches is kept only when a
  // patch's read gave it (PrimeSums), so that thousands of copied files keep no sums.
  // False (with the problem reported) when a file cannot be read.
  bool SumContent(const std::string& base, bool baseExists,
                  const std::vector<std::string>& patches, FileSum* sum) {
    const std::string key = ContentKey(base, baseExists, patches);
    if (const auto known = sums_.find(key); known != sums_.end()) {
      *sum = known->second;
      return true;
    }
    host::DWORD error = 0;
    if (patches.empty()) {
      *sum = FileSum();
      if (baseExists && CheckedStagedContent(base, sum)) return true;
      if (baseExists && !host::SumFile(base.c_str(), &sum->size, &sum->crc)) {
        error = host::GetLastError();
        return Fail(messages::CannotExamine(base, error), error);
      }
      return true;
    } else {
      if (patches.size() == 1) {
        if (!PrimeSums(base, baseExists, patches.front())) return false;
        if (const auto primed = sums_.find(key); primed != sums_.end()) {
          *sum = primed->second;
          return true;
        }
      }
      // Records in no order of offsets, or several patches: every record in memory.
      std::deque<std::vector<PatchRun>> runs;
      std::vector<const std::vector<PatchRun>*> order;
      std::string problem;
      for (const std::string& patch : patches) {
        if (!ReadBytePatchRuns(patch.c_str(), &runs.emplace_back(), &problem, &error)) {
          return Fail(problem, error);
        }
        order.push_back(&runs.back());
      }
      if (!SumAfterPatches(base, baseExists, order, sum, &error)) {
        return Fail(messages::CannotExamine(base, error), error);
      }
    }
    sums_.emplace(key, *sum);
    return true;
  }

  // The content of the staged file `path` as the extraction checked it, when it knows it.
  bool CheckedStagedContent(const std::string& path, FileSum* sum) const {
    if (staged_.contents.size() != staged_.files.size()) return false;
    const Match match = stagedFiles_.Find(path);
    if (!match.found || match.ambiguous) return false;
    const StagedContent& content = staged_.contents[match.index];
    if (!content.checked) return false;
    sum->size = static_cast<std::int64_t>(content.size);
    sum->crc = content.crc;
    return true;
  }

  // Reads `base` with the byte patch file `patch` applied in one pass, when its records
  // allow, and keeps the sums of both contents for SumContent.
  bool PrimeSums(const std::string& base, bool baseExists, const std::string& patch) {
    const std::string key = ContentKey(base, baseExists, {patch});
    if (sums_.count(key) != 0) return true;
    FileSum before;
    FileSum after;
    bool streamed = false;
    std::string problem;
    host::DWORD error = 0;
    if (!SumBeforeAndAfterPatch(base, baseExists, patch, &before, &after, &streamed, &problem,
                                &error)) {
      return Fail(problem, error);
    }
    if (streamed) {
      sums_.emplace(ContentKey(base, baseExists, {}), before);
      sums_.emplace(key, after);
    }
    return true;
  }

  static std::string ContentKey(const std::string& base, bool baseExists,
                                const std::vector<std::string>& patches) {
    std::string key = baseExists ? base : std::string();
    for (const std::string& patch : patches) key += '\n' + patch;
    return key;
  }

  // The earlier record must describe this game folder and every pair of the earlier log; a
  // log emptied or cut short beside it regains the pairs the record names. A log with pairs
  // and no record was written by a version that kept none: this run keeps none either.
  bool ReadEarlierRecord() {
    Plan& plan = *plan_;
    std::string problem;
    switch (ReadInstallRecordFile(plan.recordPath, &plan.record, &problem)) {
      case RecordState::kMalformed: return Fail(messages::EarlierRecordUnusable(problem));
      case RecordState::kAbsent: {
        host::DWORD error = 0;
        const Found found = Probe(plan.recordPath, &error);
        if (found != Found::kMissing) {
          return Fail(messages::CannotExamine(plan.recordPath, error), error);
        }
        const bool installedElsewhere =
            !plan.earlier.pairs.empty() && !host::SamePath(plan.earlier.gameFolder, gameFolder_);
        if (installedElsewhere) return Fail(messages::InstalledElsewhere(plan.earlier.gameFolder));
        plan.keepsRecord = plan.earlier.pairs.empty();
        plan.record = InstallRecord();
        plan.record.gameFolder = plan.gameFolder;
        plan.record.flagExisted = IsFile(Probe(plan.flagPath));
        return true;
      }
      case RecordState::kReadable: break;
    }
    plan.earlierRecordExists = true;
    if (!host::SamePath(plan.record.gameFolder, gameFolder_)) {
      return Fail(messages::InstalledElsewhere(plan.record.gameFolder));
    }
    if (Probe(plan.recordPath) == Found::kReadOnlyFile) {
      return Fail(messages::ReadOnly(plan.recordPath), host::kErrorAccessDenied);
    }
    PathIndex recorded;
    for (std::size_t i = 0; i < plan.record.entries.size(); ++i) {
      recorded.Add(plan.record.entries[i].gameFilePath, i);
    }
    for (const LogPair& pair : plan.earlier.pairs) {
      if (!recorded.Find(pair.gameFilePath).found) {
        return Fail(messages::EarlierRecordUnusable(
            messages::RecordMissesLogPair(pair.gameFilePath)));
      }
    }
    for (const RecordEntry& entry : plan.record.entries) {
      const Match listed = earlierGameFiles_.Find(entry.gameFilePath);
      if (listed.found || listed.ambiguous) continue;
      const LogPair pair{entry.backupPath, entry.gameFilePath};
      earlierGameFiles_.Add(pair.gameFilePath, plan.earlier.pairs.size());
      claims_.Add(pair.backupPath, EarlierClaim(plan.earlier.pairs.size()));
      plan.earlier.pairs.push_back(pair);
    }
    return true;
  }

  // What the record gains from this run, per step: an entry for each game file it does not
  // list yet (what the file held before), and every content the step may leave in the file.
  // A listed file must still hold its original or a content an install left: anything else
  // was changed since (an update, the player), and replacing it would lose that change.
  bool PlanRecordLines() {
    Plan& plan = *plan_;
    if (!plan.keepsRecord) return true;
    // The states of every entry: the record's (it stays as read), then those of this run's
    // new entries, which are named by their first steps.
    const std::size_t listedCount = plan.record.entries.size();
    std::vector<std::vector<FileSum>> states;
    std::vector<std::size_t> entrySteps;
    for (const RecordEntry& entry : plan.record.entries) states.push_back(entry.states);
    PathIndex recorded{[&](std::size_t i) {
      return std::string_view(i < listedCount ? plan.record.entries[i].gameFilePath
                                              : plan.steps[entrySteps[i - listedCount]].gamePath);
    }};
    for (std::size_t i = 0; i < listedCount; ++i) {
      recorded.Add(plan.record.entries[i].gameFilePath, i);
    }

    // What the file will hold after the steps so far: a file with byte patches applied.
    struct Track {
      std::size_t entry = 0;
      std::size_t step = 0;  // the first step on the file, which names it
      const std::string* base = nullptr;  // a path of the plan
      bool baseExists = false;
      std::vector<std::string> patches;
    };
    std::vector<Track> tracks;
    tracks.reserve(plan.steps.size());
    PathIndex tracked{
        [&](std::size_t i) { return std::string_view(plan.steps[tracks[i].step].gamePath); }};
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
      Step& step = plan.steps[i];
      const bool copy = step.command->kind == ScriptCommand::Kind::kCopyFile;
      const Match seen = tracked.Find(step.gamePath);
      if (seen.ambiguous) return Fail(messages::Ambiguous(step.gamePath));
      if (!seen.found) {
        const std::string& base = BaseOf(step.gamePath);
        bool exists = false;
        host::DWORD error = 0;
        switch (Probe(base, &error)) {
          case Found::kMissing: break;
          case Found::kFile:
          case Found::kReadOnlyFile: exists = true; break;
          default: return Fail(messages::CannotExamine(base, error), error);
        }
        // A patch reads the file once for what it holds now and what it will hold.
        if (exists && !copy && !PrimeSums(base, true, step.source)) return false;
        FileSum now;
        if (!SumContent(base, exists, {}, &now)) return false;
        Track track;
        track.step = i;
        track.base = &base;
        track.baseExists = exists;
        const Match listed = recorded.Find(step.gamePath);
        if (listed.ambiguous) return Fail(messages::Ambiguous(step.gamePath));
        if (listed.found) {
          track.entry = listed.index;
          RecordEntry ofThisRun;  // the facts of an entry that this run adds
          if (listed.index >= listedCount) {
            const Step& first = plan.steps[entrySteps[listed.index - listedCount]];
            ofThisRun.existed = first.entryExisted;
            ofThisRun.original = first.entryOriginal;
            ofThisRun.states = states[listed.index];
          }
          const RecordEntry& entry =
              listed.index < listedCount ? plan.record.entries[listed.index] : ofThisRun;
          if (!PlanListedEntry(&step, entry, now, exists)) return false;
        } else {
          // The entry's paths are the step's; only its states are kept here.
          step.addsEntry = true;
          if (!step.logsPair) step.entryBackupPath = FindEarlierBackup(step.gamePath);
          step.entryExisted = exists;
          step.entryOriginal = exists ? now : FileSum();
          step.entryKind = !exists ? EntryKind::kAdded
                           : copy   ? EntryKind::kReplaced
                                    : EntryKind::kPatched;
          track.entry = states.size();
          recorded.Add(step.gamePath, states.size());
          states.emplace_back();
          entrySteps.push_back(i);
        }
        tracked.Add(step.gamePath, tracks.size());
        tracks.push_back(std::move(track));
      }
      Track& track = tracks[tracked.Find(step.gamePath).index];
      if (copy) {
        track.base = &step.source;
        track.baseExists = true;
        track.patches.clear();
      } else {
        track.patches.push_back(step.source);
      }
      FileSum state;
      if (!SumContent(*track.base, track.baseExists, track.patches, &state)) return false;
      std::vector<FileSum>& left = states[track.entry];
      if (std::find(left.begin(), left.end(), state) == left.end()) {
        left.push_back(state);
        step.addsState = true;
        step.stateEntry = static_cast<std::uint32_t>(track.entry);
        step.state = state;
      }
    }
    return true;
  }

  // A file the record lists already keeps its original facts. An added file is never saved:
  // this run only keeps a copy aside to put back what it holds now.
  bool PlanListedEntry(Step* step, const RecordEntry& entry, const FileSum& now, bool exists) {
    const bool original = entry.existed ? exists && now == entry.original : !exists;
    const bool left = exists && std::find(entry.states.begin(), entry.states.end(), now) !=
                                    entry.states.end();
    const std::string name = messages::GameName(plan_->gameFolder, step->gamePath);
    if (!original && !left) return Fail(messages::ChangedBeforeReinstall(name));
    if (step->origin != Origin::kSaved) return true;
    if (entry.existed && !original) return Fail(messages::SavedCopyMissing(name));
    if (!entry.existed) {
      step->origin = Origin::kUndo;
      step->backupPath.clear();
      return Join({plan_->paths.backupPrefix, UndoName(std::to_string(step - plan_->steps.data()))},
                  &step->undoPath);
    }
    return true;
  }

  std::string FindEarlierBackup(const std::string& gamePath) const {
    const Match earlier = earlierGameFiles_.Find(gamePath);
    return earlier.found ? plan_->earlier.pairs[earlier.index].backupPath : std::string();
  }

  bool PlanCommands() {
    plan_->steps.reserve(plan_->commands.size());
    contents_.reserve(plan_->commands.size());
    for (const ScriptCommand& command : plan_->commands) {
      const bool copy = command.kind == ScriptCommand::Kind::kCopyFile;
      if (!(copy ? PlanCopy(command) : PlanPatch(command))) {
        Planned({copy ? JoinedName(command.third, command.second) : command.third,
                                  PlannedAction::kRefused});
        return false;
      }
    }
    return !occupied_;
  }

  std::string packageFolder_;
  std::string gameFolder_;
  std::string stagingRoot_;  // the folder the staged files lie below
  const StagedSet& staged_;
  Report& report_;
  bool ownStaging_;
  Plan* plan_ = nullptr;
  // The large indexes keep no paths of their own: they name the lists that hold them.
  PathIndex stagedFiles_{[this](std::size_t i) { return std::string_view(staged_.files[i]); }};
  // Game files this run changes → their first step.
  PathIndex touched_{[this](std::size_t i) { return std::string_view(plan_->steps[i].gamePath); }};
  // Game files of the earlier log's pairs.
  PathIndex earlierGameFiles_{
      [this](std::size_t i) { return std::string_view(plan_->earlier.pairs[i].gameFilePath); }};
  // Backup paths of every pair, earlier and new (EarlierClaim, StepClaim).
  PathIndex claims_{[this](std::size_t claim) { return ClaimedPath(claim); }};
  PathIndex folders_;      // folders the run touches
  PathIndex gameFolders_;  // game subfolders found to exist
  bool occupied_ = false;  // a backup path holds a file that no log names
  // Game files changed by earlier commands → contents_.
  PathIndex contentIndex_{[this](std::size_t i) {
    return std::string_view(plan_->steps[contents_[i].step].gamePath);
  }};
  PathIndex standIns_;      // game files → Plan::restoreFirst
  std::vector<ContentSteps> contents_;
  std::unordered_map<std::string, FileSum> sums_;  // see SumContent
  std::unordered_map<std::string, bool> walkedFolders_;  // see NoLinkBelow: all found
};

// ---- Act ---------------------------------------------------------------------------------

class Installer {
 public:
  Installer(const Plan& plan, Report& report, const ProgressFunction& progress)
      : plan_(plan), report_(report), progress_(progress) {}

  // Carries out the plan; on a failure puts everything back. False when the install failed.
  bool Run() {
    ClearInterruptedRun(plan_.paths, report_);
    for (const std::string& folder : plan_.touchedFolders) {
      host::RemoveTemporaryFiles(folder.c_str());
    }
    if (Interrupted() || !MarkRun() || !WriteFlagFile() || !StartLog() || !StartRecord() ||
        !RestoreFirst()) {
      return RollBack();
    }
    const std::vector<Step>& steps = plan_.steps;
    // A staged file that no later step reads can itself become the new game file.
    lastUse_.assign(steps.size(), false);
    {
      PathIndex readLater;
      for (std::size_t i = steps.size(); i-- > 0;) {
        const Match later = readLater.Find(steps[i].source);
        lastUse_[i] = !later.found && !later.ambiguous;
        readLater.Add(steps[i].source, i);
      }
    }
    touches_.reserve(plan_.restoreFirst.size() + steps.size());
    if (progress_) progress_(0, steps.size());
    for (std::size_t first = 0; first < steps.size();) {
      // Consecutive "copyfile" steps on game files that differ are carried out together.
      std::size_t end = first + 1;
      if (IsCopy(steps[first])) {
        while (end < steps.size() && IsCopy(steps[end]) && steps[end].firstTouch) ++end;
      }
      if (Interrupted() || !AppendRecordLines(first, end) || !LogPairs(first, end)) {
        return RollBack();
      }
      const bool carried =
          IsCopy(steps[first]) ? CarryCopies(first, end) : CarryPatch(steps[first]);
      if (!carried) return RollBack();
      first = end;
      if (progress_) progress_(first, steps.size());
    }
    if (Interrupted()) return RollBack();
    if (!log_.Close()) {
      const host::DWORD error = host::GetLastError();
      report_.Fail(messages::LogNotWritten(plan_.paths.logPath, error), error);
      return RollBack();
    }
    DropUndoCopies();
    if (markWritten_) RemoveRunMark(plan_.paths, report_);
    return true;
  }

 private:
  // A game file this run changed. The paths are the plan's, which outlives the installer,
  // or in renamedFiles_.
  struct Touch {
    const std::string* gamePath;  // as it stood on the disk
    Origin origin;
    const std::string* copy;  // the saved copy or the undo copy; null for kAdded
    const std::string& GamePath() const { return *gamePath; }
  };

  bool Fail(std::string text, host::DWORD error) {
    report_.Fail(std::move(text), error);
    return false;
  }

  // True (said once in the report) when the player asked the program to stop: the run then
  // ends as after a failure, and the roll-back itself is never cut short.
  bool Interrupted() {
    if (!host::InterruptionRequested()) return false;
    if (!interruptionSaid_) report_.Fail(messages::InstallInterrupted());
    interruptionSaid_ = true;
    return true;
  }

  // The backup folder is made by the first run that needs it.
  bool MakeBackupFolder() {
    const std::string& backupFolder = plan_.paths.backupFolder;
    if (Probe(backupFolder) == Found::kMissing) {
      if (!host::CreateDirectoryA(backupFolder.c_str())) {
        const host::DWORD error = host::GetLastError();
        return Fail(messages::BackupFolderNotMade(backupFolder, error), error);
      }
      createdFolders_.push_back(backupFolder);
    }
    return true;
  }

  // The mark that tells the next run that this one did not end, with the folders this run
  // writes temporary files into; on the disk before the first change.
  bool MarkRun() {
    if (!MakeBackupFolder()) return false;
    host::DWORD error = 0;
    if (!WriteRunMark(plan_.paths, "install", plan_.touchedFolders, &error)) {
      DeleteIfPresent(RunMarkPath(plan_.paths));  // renamed into place, yet not confirmed
      return Fail(messages::RunMarkNotWritten(RunMarkPath(plan_.paths), error), error);
    }
    markWritten_ = true;
    return true;
  }

  // The flag file is a sign for others, not part of what the install promises: a flag
  // file that cannot be written is a warning. One that is there already (another patch of
  // the family may have written it) is left as it is.
  bool WriteFlagFile() {
    const Found found = Probe(plan_.flagPath);
    flagExisted_ = IsFile(found);
    if (flagExisted_) return true;
    host::TextWriter writer;
    if (!writer.Create(plan_.flagPath.c_str())) {
      const host::DWORD error = host::GetLastError();
      report_.Warn(messages::FlagNotWritten(plan_.flagPath, error), error);
      return true;
    }
    flagTouched_ = true;
    writer.Write(messages::kFlagFileText);
    if (!writer.Close()) {
      const host::DWORD error = host::GetLastError();
      report_.Warn(messages::FlagNotWritten(plan_.flagPath, error), error);
      PutFlagBack();
    }
    return true;
  }

  bool PutFlagBack() {
    if (!flagTouched_) return true;
    const bool putBack =
        flagExisted_ ? host::CopyFileA(plan_.flagUndoPath.c_str(), plan_.flagPath.c_str(), 0)
                     : DeleteIfPresent(plan_.flagPath);
    if (putBack) flagTouched_ = false;
    return putBack;
  }

  // The log is rewritten durably with the new game folder line and every earlier pair,
  // then opened for appending this run's pairs.
  bool StartLog() {
    const std::string& logPath = plan_.paths.logPath;
    if (!MakeBackupFolder()) return false;
    if (plan_.earlierLogExists) {
      if (!host::CopyFileA(logPath.c_str(), plan_.logUndoPath.c_str(), 0)) {
        const host::DWORD error = host::GetLastError();
        return Fail(messages::LogNotWritten(logPath, error), error);
      }
      logUndoMade_ = true;
    }
    UninstallLog fresh;
    fresh.gameFolder = plan_.gameFolder;
    fresh.pairs = plan_.earlier.pairs;
    host::DWORD error = 0;
    logTouched_ = true;
    if (!WriteLogDurably(logPath, fresh, &error) || !log_.OpenForAppend(logPath.c_str())) {
      if (error == 0) error = host::GetLastError();
      return Fail(messages::LogNotWritten(logPath, error), error);
    }
    return true;
  }

  // The record is written afresh, durably, with what the earlier one held (an append cut
  // short by an interruption goes), or started with its game folder and flag fact; the
  // earlier one is kept aside so that a failed run can put it back.
  bool StartRecord() {
    if (!plan_.keepsRecord) return true;
    const std::string& recordPath = plan_.recordPath;
    if (plan_.earlierRecordExists) {
      if (!host::CopyFileA(recordPath.c_str(), plan_.recordUndoPath.c_str(), 0)) {
        const host::DWORD error = host::GetLastError();
        return Fail(messages::RecordNotWritten(recordPath, error), error);
      }
      recordUndoMade_ = true;
    }
    host::DWORD error = 0;
    recordTouched_ = true;
    if (!WriteRecordFile(recordPath, plan_.record, &error)) {
      return Fail(messages::RecordNotWritten(recordPath, error), error);
    }
    return true;
  }

  // Puts back the originals of game files found absent (Plan::restoreFirst); putting back
  // this run deletes them again. Their saved copies stay: they are still the originals.
  bool RestoreFirst() {
    for (const LogPair& pair : plan_.restoreFirst) {
      if (Interrupted()) return false;
      touches_.push_back({&pair.gameFilePath, Origin::kAdded, nullptr});
      if (!host::CopyFileDurably(pair.backupPath.c_str(), pair.gameFilePath.c_str())) {
        const host::DWORD error = host::GetLastError();
        return Fail(messages::NotRestored(pair.gameFilePath, pair.backupPath, error), error);
      }
    }
    return true;
  }

  // Appends the record lines of a batch of steps and forces them onto the disk, before any
  // of their pairs is logged: whatever a step leaves in a game file is recorded first.
  bool AppendRecordLines(std::size_t begin, std::size_t end) {
    if (!plan_.keepsRecord) return true;
    // Each step's entry line, then its state line; made one at a time as they are written.
    std::size_t i = begin;
    bool entryDone = false;
    auto nextLine = [&](std::string* line) {
      for (; i < end; ++i, entryDone = false) {
        const Step& step = plan_.steps[i];
        if (step.addsEntry && !entryDone) {
          entryDone = true;
          RecordEntry entry;
          entry.backupPath = step.logsPair ? step.backupPath : step.entryBackupPath;
          entry.gameFilePath = step.gamePath;
          entry.kind = step.entryKind;
          entry.existed = step.entryExisted;
          entry.original = step.entryOriginal;
          *line = EntryLine(entry);
          return true;
        }
        if (step.addsState) {
          *line = StateLine(step.stateEntry, step.state);
          ++i;
          entryDone = false;
          return true;
        }
      }
      return false;
    };
    host::DWORD error = 0;
    if (!AppendToRecordFile(plan_.recordPath, nextLine, &error)) {
      return Fail(messages::RecordNotWritten(plan_.recordPath, error), error);
    }
    return true;
  }


  // Makes the folders of a saved copy's path inside the backup folder, parents first.
  bool MakeBackupFolders(const std::string& backupPath) {
    const std::string& base = plan_.paths.backupFolder;
    std::vector<std::string> missing;
    std::string folder(host::ParentOf(backupPath));
    if (folder.size() <= base.size()) return true;  // the backup folder itself is there
    while (folder.size() > base.size()) {
      const Found found = Probe(folder);
      if (found == Found::kFolder) break;
      missing.push_back(folder);
      folder = std::string(host::ParentOf(folder));
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!host::CreateDirectoryA(it->c_str())) {
        const host::DWORD error = host::GetLastError();
        return Fail(messages::BackupFolderNotMade(*it, error), error);
      }
      createdFolders_.push_back(*it);
    }
    return true;
  }

  // Logs the new pairs of a batch of steps and forces them onto the disk together, before
  // any of their copies starts. A pair whose step has not run yet harms nothing: it names a
  // game file with no saved copy, which an uninstall leaves as it is (still the original),
  // and which a later install saves before changing it.
  bool LogPairs(std::size_t begin, std::size_t end) {
    bool any = false;
    for (std::size_t i = begin; i < end; ++i) {
      const Step& step = plan_.steps[i];
      if (!step.logsPair) continue;
      log_.WriteLine(step.backupPath.c_str());
      log_.WriteLine(step.gamePath.c_str());
      writtenPairs_.push_back(&step);
      any = true;
    }
    if (any && !log_.Sync()) {
      const host::DWORD error = host::GetLastError();
      return Fail(messages::LogNotWritten(plan_.paths.logPath, error), error);
    }
    return true;
  }

  static bool IsCopy(const Step& step) {
    return step.command->kind == ScriptCommand::Kind::kCopyFile;
  }

  // Moves the original of a step into the backup folder; false when it must be copied
  // instead (another file system, or the rename refused). `onDisk` gets the game file's
  // name as it stood on the disk, under which the new file or a roll-back puts it back.
  // The move is on the disk only after a FlushToDisk that names both paths.
  bool MoveOriginal(const Step& step, std::string* onDisk) {
    char name[host::kMaxPath];
    if (!host::NameOnDisk(step.gamePath.c_str(), name) ||
        !host::MoveFileWithinVolume(name, step.backupPath.c_str(), 0)) {
      return false;
    }
    // From here until the new file is renamed in, the game file is absent while its pair
    // is logged and its original lies whole in the backup folder, which an uninstall or
    // the next install recognises.
    *onDisk = name;
    const std::string* gamePath =
        *onDisk == step.gamePath ? &step.gamePath : &renamedFiles_.emplace_back(*onDisk);
    touches_.push_back({gamePath, Origin::kSaved, &step.backupPath});
    return true;
  }

  // A "patchfile" step, once its pair is logged. The first change of a file the run saves:
  // the patched file is written once beside the target and flushed; the original is moved
  // into the backup folder (copied, durably, where it cannot be moved) and that is brought
  // to the disk; then the patched file is renamed into place. Otherwise the target is
  // set aside as its origin says, then patched durably.
  bool CarryPatch(const Step& step) {
    if (!step.firstTouch || step.origin != Origin::kSaved) {
      if (step.firstTouch && !SetAside(step)) return false;
      if (Interrupted()) return false;
      return ApplyBytePatch(step.source.c_str(), step.gamePath.c_str(), &report_) == 0;
    }
    if (Interrupted()) return false;
    if (WritePatchedCopy(step.source.c_str(), step.gamePath.c_str(), &report_) != 0) return false;
    const std::string patched = host::TemporaryPathFor(step.gamePath);
    auto fail = [&](std::string text, host::DWORD error) {
      host::DeleteFileA(patched.c_str());
      if (!text.empty()) report_.Fail(std::move(text), error);
      return false;
    };
    if (Interrupted() || !MakeBackupFolders(step.backupPath)) return fail({}, 0);
    std::string target = step.gamePath;
    if (MoveOriginal(step, &target)) {
      if (!host::FlushToDisk({step.backupPath, target})) {
        const host::DWORD error = host::GetLastError();
        return fail(messages::NotSaved(step.gamePath, step.backupPath, error), error);
      }
    } else if (!SetAside(step)) {
      return fail({}, 0);
    }
    if (Interrupted()) return fail({}, 0);
    if (!host::MoveFileReplaceDurably(patched.c_str(), target.c_str())) {
      const host::DWORD error = host::GetLastError();
      return fail(messages::NotPatched(step.gamePath, error), error);
    }
    return true;
  }

  // The "copyfile" steps [first, end), each on a game file of its own, once their pairs
  // are logged. A flush costs a disk cache flush, so they are flushed together rather than
  // a few times per file:
  //   1. every replacement written as a temporary file beside its game file;
  //   2. every original moved into the backup folder, or, where it cannot be moved (another
  //      file system, the rename refused), copied to a temporary file beside its saved copy;
  //      all of 1 and 2 flushed;
  //   3. the copied saved copies renamed into place, flushed;
  //   4. the replacements renamed over (or, after a move, into) the game files, flushed.
  // So every original is saved on the disk before its game file changes, and no rename
  // exposes data that are not on the disk yet.
  bool CarryCopies(std::size_t first, std::size_t end) {
    const std::vector<Step>& steps = plan_.steps;
    // The lists below name the plan's paths rather than copy them: a batch may hold every
    // file of the package.
    std::vector<const Step*> originals;  // steps whose original this batch saves
    std::vector<const Step*> saving;     // steps whose saved copy is a temporary file
    std::vector<std::string_view> written;  // destinations of the temporary files
    std::vector<std::string_view> moved;    // both ends of every move
    // Per step: the game file's name to rename into, where a move found it spelled
    // otherwise on the disk than the plan names it.
    std::deque<std::string> onDisk;
    std::vector<const std::string*> targets;
    // Temporary files left by a failure go before the roll-back removes the backup
    // subfolders that they may lie in.
    auto abandon = [&] {
      for (std::string_view path : written) {
        host::DeleteFileA(host::TemporaryPathFor(path).c_str());
      }
      return false;
    };
    auto fail = [&](std::string text, host::DWORD error) {
      abandon();
      return Fail(std::move(text), error);
    };

    for (std::size_t i = first; i < end; ++i) {
      const Step& step = steps[i];
      if (Interrupted()) return abandon();
      if (!step.firstTouch) continue;
      if (step.origin != Origin::kSaved) {
        if (!SetAside(step)) return abandon();
        continue;
      }
      if (!MakeBackupFolders(step.backupPath)) return abandon();
      originals.push_back(&step);
    }
    for (std::size_t i = first; i < end; ++i) targets.push_back(&steps[i].gamePath);
    // The replacements first: one that takes the mode of the game file reads it there.
    for (std::size_t i = first; i < end; ++i) {
      const Step& step = steps[i];
      const char* source = step.source.c_str();
      const char* gamePath = step.gamePath.c_str();
      if (Interrupted()) return abandon();
      if (!(lastUse_[i] ? host::MoveFileToTemporary(source, gamePath)
                        : host::CopyFileToTemporary(source, gamePath,
                                                    host::ModeFrom::kDestination))) {
        const host::DWORD error = host::GetLastError();
        return fail(messages::NotReplaced(step.gamePath, error), error);
      }
      written.push_back(step.gamePath);
    }
    for (const Step* step : originals) {
      if (Interrupted()) return abandon();
      const std::string*& target = targets[static_cast<std::size_t>(step - &steps[first])];
      std::string name;
      if (MoveOriginal(*step, &name)) {
        if (name != step->gamePath) target = &onDisk.emplace_back(std::move(name));
        moved.push_back(*target);
        moved.push_back(step->backupPath);
        continue;
      }
      if (!host::CopyFileToTemporary(step->gamePath.c_str(), step->backupPath.c_str())) {
        const host::DWORD error = host::GetLastError();
        return fail(messages::NotSaved(step->gamePath, step->backupPath, error), error);
      }
      saving.push_back(step);
      written.push_back(step->backupPath);
    }
    {
      std::vector<std::string_view> flushed = written;
      flushed.insert(flushed.end(), moved.begin(), moved.end());
      std::vector<std::string_view>().swap(moved);  // its memory too, unlike `moved = {}`
      if (!host::FlushToDisk(flushed)) {
        const host::DWORD error = host::GetLastError();
        return fail(messages::NotReplaced(steps[first].gamePath, error), error);
      }
    }

    std::vector<std::string_view> savedPaths;
    for (const Step* step : saving) {
      if (Interrupted()) return abandon();
      if (!host::MoveFileReplace(host::TemporaryPathFor(step->backupPath).c_str(),
                                 step->backupPath.c_str())) {
        const host::DWORD error = host::GetLastError();
        return fail(messages::NotSaved(step->gamePath, step->backupPath, error), error);
      }
      touches_.push_back({&step->gamePath, Origin::kSaved, &step->backupPath});
      savedPaths.push_back(step->backupPath);
    }
    if (!savedPaths.empty() && !host::FlushToDisk(savedPaths)) {
      const host::DWORD error = host::GetLastError();
      const Step& step = *saving.front();
      return fail(messages::NotSaved(step.gamePath, step.backupPath, error), error);
    }

    std::vector<std::string_view> replaced;
    for (std::size_t i = first; i < end; ++i) {
      const Step& step = steps[i];
      if (Interrupted()) return abandon();
      const std::string& target = *targets[i - first];
      if (!host::MoveFileReplace(host::TemporaryPathFor(step.gamePath).c_str(),
                                 target.c_str())) {
        const host::DWORD error = host::GetLastError();
        return fail(messages::NotReplaced(step.gamePath, error), error);
      }
      replaced.push_back(target);
    }
    if (!host::FlushToDisk(replaced)) {
      const host::DWORD error = host::GetLastError();
      return fail(messages::NotReplaced(steps[first].gamePath, error), error);
    }
    return true;
  }

  // Keeps what puts the game file back before it is first changed.
  bool SetAside(const Step& step) {
    switch (step.origin) {
      case Origin::kSaved:
        if (!MakeBackupFolders(step.backupPath)) return false;
        if (!host::CopyFileDurably(step.gamePath.c_str(), step.backupPath.c_str())) {
          const host::DWORD error = host::GetLastError();
          // A copy whose last flush failed is complete yet unconfirmed; the plan found the
          // backup path free, so whatever is there now is this run's and goes.
          DeleteIfPresent(step.backupPath);
          return Fail(messages::NotSaved(step.gamePath, step.backupPath, error), error);
        }
        touches_.push_back({&step.gamePath, Origin::kSaved, &step.backupPath});
        return true;
      case Origin::kUndo:
        if (!host::CopyFileA(step.gamePath.c_str(), step.undoPath.c_str(), 0)) {
          const host::DWORD error = host::GetLastError();
          return Fail(messages::NotSetAside(step.gamePath, error), error);
        }
        touches_.push_back({&step.gamePath, Origin::kUndo, &step.undoPath});
        return true;
      case Origin::kAdded:
        touches_.push_back({&step.gamePath, Origin::kAdded, nullptr});
        return true;
    }
    return false;
  }

  void DropUndoCopies() {
    for (const Touch& touch : touches_) {
      if (touch.origin == Origin::kUndo) host::DeleteFileA(touch.copy->c_str());
    }
    if (recordUndoMade_) host::DeleteFileA(plan_.recordUndoPath.c_str());
    if (logUndoMade_) host::DeleteFileA(plan_.logUndoPath.c_str());
    if (flagUndoMade_) host::DeleteFileA(plan_.flagUndoPath.c_str());
  }

  // Puts back every game file this run changed, then deletes the saved copies that are no
  // longer needed, then puts back the log and the flag file: a saved copy is never left
  // without a pair naming it. A file that cannot be put back keeps its pair in the log
  // (and its saved copy), so that Uninstall can finish the job; one that could not be
  // written over but still holds its content from before the run was never changed.
  bool RollBack() {
    log_.Close();
    std::vector<const Touch*> notPutBack;
    for (auto it = touches_.rbegin(); it != touches_.rend(); ++it) {
      const std::string& gamePath = it->GamePath();
      bool putBack = it->origin == Origin::kAdded
                         ? DeleteIfPresent(gamePath)
                         : host::CopyFileDurably(it->copy->c_str(), gamePath.c_str());
      const host::DWORD error = putBack ? 0 : host::GetLastError();
      if (!putBack && it->origin != Origin::kAdded) {
        putBack = SameContent(*it->copy, gamePath);
      }
      if (!putBack) {
        report_.Fail(messages::NotPutBack(gamePath, error), error);
        notPutBack.push_back(&*it);
      }
    }
    // The saved copies of files put back are no longer needed. The log still names them
    // until it is put back below, and a pair whose saved copy is gone restores nothing.
    for (const Touch& touch : touches_) {
      if (touch.origin != Origin::kSaved) continue;
      bool kept = false;
      for (const Touch* failed : notPutBack) kept = kept || failed == &touch;
      if (!kept && !DeleteIfPresent(*touch.copy)) {
        report_.Warn(messages::LeftInBackup(*touch.copy), host::GetLastError());
      }
    }
    const std::string& logPath = plan_.paths.logPath;
    if (notPutBack.empty()) {
      if (!PutFlagBack()) {
        const host::DWORD error = host::GetLastError();
        report_.Fail(messages::FlagNotPutBack(plan_.flagPath, error), error);
      }
      if (recordTouched_) {
        const std::string& recordPath = plan_.recordPath;
        const bool recordPutBack =
            plan_.earlierRecordExists
                ? host::CopyFileDurably(plan_.recordUndoPath.c_str(), recordPath.c_str())
                : DeleteIfPresent(recordPath);
        if (!recordPutBack) {
          const host::DWORD error = host::GetLastError();
          report_.Fail(messages::RecordNotPutBack(recordPath, error), error);
        }
      }
      if (logTouched_) {
        const bool logPutBack =
            plan_.earlierLogExists
                ? host::CopyFileDurably(plan_.logUndoPath.c_str(), logPath.c_str())
                : DeleteIfPresent(logPath);
        if (!logPutBack) {
          const host::DWORD error = host::GetLastError();
          report_.Fail(messages::LogNotPutBack(logPath, error), error);
        }
      }
    } else {
      UninstallLog kept;
      kept.gameFolder = plan_.gameFolder;
      kept.pairs = plan_.earlier.pairs;
      for (const Step* step : writtenPairs_) {
        for (const Touch* touch : notPutBack) {
          if (host::SamePath(touch->GamePath(), step->gamePath)) {
            kept.pairs.push_back({step->backupPath, step->gamePath});
          }
        }
      }
      host::DWORD error = 0;
      if (!WriteLogDurably(logPath, kept, &error)) {
        report_.Fail(messages::LogNotPutBack(logPath, error), error);
      }
    }
    DropUndoCopies();
    for (const std::string& folder : plan_.touchedFolders) {
      host::RemoveTemporaryFiles(folder.c_str());
    }
    if (markWritten_) RemoveRunMark(plan_.paths, report_);
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) {
      host::RemoveDirectoryA(it->c_str());
    }
    if (notPutBack.empty()) report_.Fail(messages::InstallUndone());
    return false;
  }

  const Plan& plan_;
  Report& report_;
  host::TextWriter log_;
  std::vector<Touch> touches_;
  std::deque<std::string> renamedFiles_;  // game files spelled otherwise on the disk
  std::vector<bool> lastUse_;  // per step: no later step reads its source
  std::vector<const Step*> writtenPairs_;  // whose pairs this run logged
  std::vector<std::string> createdFolders_;
  bool flagExisted_ = false;
  bool flagUndoMade_ = false;
  bool flagTouched_ = false;
  bool logUndoMade_ = false;
  bool logTouched_ = false;
  const ProgressFunction& progress_;
  bool recordUndoMade_ = false;
  bool recordTouched_ = false;
  bool markWritten_ = false;
  bool interruptionSaid_ = false;
};

// Removes what this install's extraction wrote: its files, then its folders deepest first
// when they are empty, then the staging folder itself when it is empty. Anything else in
// the staging folder stays.
void CleanStaging(const PackagePaths* paths, const StagedSet& staged, Report& report) {
  for (const std::string& file : staged.files) {
    if (!DeleteIfPresent(file)) report.Warn(messages::LeftInStaging(file), host::GetLastError());
  }
  for (auto it = staged.folders.rbegin(); it != staged.folders.rend(); ++it) {
    if (host::RemoveDirectoryA(it->c_str())) continue;
    const host::DWORD error = host::GetLastError();
    const bool isStagingFolder =
        paths && host::SamePath(*it + "\\", paths->stagingPrefix);
    if (!IsNotFound(error) && !isStagingFolder) report.Warn(messages::LeftInStaging(*it), error);
  }
  if (paths) host::RemoveDirectoryA(paths->stagingPrefix.c_str());
}

}  // namespace

std::string FolderNameProblem(std::string_view folder, bool isGameFolder) {
  if (!HasControlCharacter(folder)) return {};
  return messages::ControlCharacterInFolder(folder, isGameFolder);
}

namespace {

// The space a plan needs: the originals it saves in the backup folder, and the new contents
// it writes into the game folder beside the old ones. Files measured as they are now.
void SpaceNeeded(const Plan& plan, std::uint64_t* savedBytes, std::uint64_t* writtenBytes) {
  auto sizeOf = [](const std::string& path) -> std::uint64_t {
    host::HANDLE file =
        host::CreateFileA(path.c_str(), host::kGenericRead, host::kOpenExisting);
    if (file == host::kInvalidHandle) return 0;
    const std::int64_t size = host::GetFileSizeOf(file);
    host::CloseHandle(file);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
  };
  for (const Step& step : plan.steps) {
    if (step.firstTouch && step.origin == Origin::kSaved) *savedBytes += sizeOf(step.gamePath);
    const bool copy = step.command->kind == ScriptCommand::Kind::kCopyFile;
    *writtenBytes += sizeOf(copy ? step.source : step.gamePath);
  }
}

}  // namespace

int PlanInstallScript(const char* packageFolder, const char* gameFolder,
                      const char* stagingFolder, const StagedSet& staged, InstallPlan* result,
                      Report* report) {
  Report run;
  Plan plan;
  const bool planned = Planner(packageFolder ? packageFolder : "", gameFolder ? gameFolder : "",
                               staged, run, stagingFolder)
                           .Make(&plan);
  if (!planned) run.Fail(messages::NothingChanged());
  run.SetFolders(gameFolder ? gameFolder : "", packageFolder ? packageFolder : "");
  result->files = plan.planned;
  SpaceNeeded(plan, &result->savedBytes, &result->writtenBytes);
  if (report) report->Append(run);
  return planned ? 0 : 1;
}

int RunInstallScript(const char* packageFolder, const char* gameFolder, const StagedSet& staged,
                     Report* report, const ProgressFunction& progress) {
  Report run;
  Plan plan;
  // The planner's indexes go before the install acts: only the plan is needed then.
  const bool planned =
      Planner(packageFolder ? packageFolder : "", gameFolder ? gameFolder : "", staged, run)
          .Make(&plan);
  bool installed = false;
  if (planned) {
    Installer installer(plan, run, progress);
    installed = installer.Run();
  } else {
    run.Fail(messages::NothingChanged());
  }
  // A full disk: the advice says how much room the install takes (measured after the
  // rollback, so the game files are as before).
  if (planned && !installed &&
      std::any_of(run.Problems().begin(), run.Problems().end(),
                  [](const Problem& problem) { return problem.cause == Cause::kDiskFull; })) {
    std::uint64_t saved = 0;
    std::uint64_t written = 0;
    SpaceNeeded(plan, &saved, &written);
    run.SetBytesNeeded(saved + written);
  }
  const bool havePaths = !plan.paths.stagingPrefix.empty();
  CleanStaging(havePaths ? &plan.paths : nullptr, staged, run);
  run.SetFolders(gameFolder ? gameFolder : "", packageFolder ? packageFolder : "");
  if (report) report->Append(run);
  return installed && run.Succeeded() ? 0 : 1;
}

}  // namespace engine
