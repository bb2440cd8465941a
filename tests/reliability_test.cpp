// The whole install and uninstall as a player runs them (package check, extraction of a
// real Kyr.jxf, install script, uninstall log), with the process ended or one host
// operation failing at every step. Whatever happens, every game file keeps or gets back its
// original bytes and last-write time, a file the install added is absent or whole, no saved
// copy is lost, nothing outside the game and package folders changes, and no failure is
// reported as success.
//
// Each suite prints how many operations the run performs and how many it covered, so the
// figures in the reliability notes can be checked against the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/Seam.h"
#include "sequences/Sequences.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::Exists;
using testing_support::MakeFolders;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::ToBytes;
using testing_support::WriteFile;
using testing_support::ZipBuilder;

Bytes BytePatch(const std::vector<std::pair<std::uint32_t, Bytes>>& records) {
  Bytes bytes(13, 'H');
  bytes.push_back(static_cast<std::uint8_t>(records.size()));
  bytes.push_back(0);
  for (const auto& [offset, data] : records) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(offset >> shift));
    }
    bytes.push_back(static_cast<std::uint8_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  return bytes;
}

// What a file looks like to a player: its bytes, its last-write time, whether it is
// read-only. Folders are listed by name only (their times change with their entries).
struct FileState {
  Bytes content;
  std::int64_t lastWrite = 0;
  bool readOnly = false;
  bool operator==(const FileState&) const = default;
};
using Tree = std::map<std::string, FileState>;

Tree Snapshot(const std::string& root, const std::vector<std::string>& skip = {}) {
  Tree tree;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (std::find(skip.begin(), skip.end(), relative) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink() || it->is_directory()) {
      tree[relative + "/"] = {};
      continue;
    }
    const auto since = it->last_write_time().time_since_epoch();
    tree[relative] = {ReadFile(it->path().string()),
                      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count(),
                      (it->status().permissions() & fs::perms::owner_write) == fs::perms::none};
  }
  return tree;
}

std::string Describe(const engine::Report& report) {
  std::string text;
  for (const engine::Problem& problem : report.Problems()) {
    text += (problem.severity == engine::Severity::kFailure ? "failure: " : "warning: ") +
            problem.text + "\n";
  }
  return text;
}

bool ReportsFailure(const engine::Report& report) {
  for (const engine::Problem& problem : report.Problems()) {
    if (problem.severity == engine::Severity::kFailure && !problem.text.empty()) return true;
  }
  return false;
}

// The current directory is the package folder while an object lives.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path previous_;
};

// A temporary world: the package folder with Kyr.jxf, the game folder, and a folder of
// the player's own beside them that nothing may touch. The package replaces two game files
// (one in a subfolder), adds one, and byte-patches two (one of them lengthened).
class World {
 public:
  World() {
    WriteFile(game + "/Data/ship1.dat", "original ship1");
    WriteFile(game + "/Data/Art/hud2.dat", "original hud2");
    WriteFile(game + "/Data/ship2.dat", "original ship2 bytes");
    WriteFile(game + "/Data/ship3.dat", "ship3");
    WriteFile(game + "/Data/other.dat", "left alone");
    MakeFolders(game + "/JXPatch");
    WriteFile(temp / "Saves/pilot.plt", "the player's own");
    MakeFolders(package);
    ZipBuilder zip(package + "/" + sequences::kPackageName);
    zip.AddFile("Install.cfg",
                "copyfile ship1.dat \\Data\r\n"
                "copyfile hud2.dat \\Data\\Art\r\n"
                "copyfile new3.dat \\Data\r\n"
                "patchfile ship2.pat Data\\ship2.dat\r\n"
                "patchfile ship3.pat Data\\ship3.dat\r\n");
    zip.AddFile("ship1.dat", "new ship1");
    zip.AddFile("hud2.dat", "new hud2");
    zip.AddFile("new3.dat", "new3");
    zip.AddFile("ship2.pat", BytePatch({{0, ToBytes("P")}, {7, ToBytes("XY")}}));
    zip.AddFile("ship3.pat", BytePatch({{2, ToBytes("!")}, {9, ToBytes("end")}}));
    zip.Finish();
    // Times in whole seconds of the past, so that a restore that loses them shows.
    for (const char* name : {"Data/ship1.dat", "Data/Art/hud2.dat", "Data/ship2.dat",
                             "Data/ship3.dat", "Data/other.dat"}) {
      fs::last_write_time(game + "/" + name,
                          fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
    originals = Snapshot(game);
    outside = Outside();
    packageFile = ReadFile(package + "/" + sequences::kPackageName);
  }

  TempDir temp;
  const std::string package = temp / "Kyr Patch";
  const std::string game = temp / "Games/XvT";

  Tree originals;
  Tree outside;
  Bytes packageFile;

  // Everything below the temporary folder but the game and package folders.
  Tree Outside() const { return Snapshot(temp.path(), {"Kyr Patch", "Games/XvT"}); }

  sequences::InstallResult Install() const {
    InFolder in(package);
    return sequences::Install(game.c_str());
  }
  sequences::UninstallResult Uninstall(
      engine::ChangedFiles changed = engine::ChangedFiles::kRefuse) const {
    InFolder in(package);
    return sequences::Uninstall({}, changed);
  }

  // The state after a complete install: what the package says, the rest as it was.
  void ExpectInstalled(const std::string& when) const {
    const Tree now = Snapshot(game);
    EXPECT_EQ(ReadFile(game + "/Data/ship1.dat"), ToBytes("new ship1")) << when;
    EXPECT_EQ(ReadFile(game + "/Data/Art/hud2.dat"), ToBytes("new hud2")) << when;
    EXPECT_EQ(ReadFile(game + "/Data/new3.dat"), ToBytes("new3")) << when;
    EXPECT_EQ(ReadFile(game + "/Data/ship2.dat"), ToBytes("PriginaXYship2 bytes")) << when;
    EXPECT_EQ(ReadFile(game + "/Data/ship3.dat"), ToBytes(std::string("sh!p3\0\0\0\0end", 12)))
        << when;
    EXPECT_EQ(now.at("Data/other.dat"), originals.at("Data/other.dat")) << when;
    ExpectNothingElseChanged(when);
  }

  // Every original holds its bytes and times again, and the file the install added is gone:
  // the install record names it.
  void ExpectOriginals(const std::string& when) const {
    Tree now = Snapshot(game);
    // The flag file may stay behind an interrupted run: it only marks the game as patched.
    now.erase("JXPatch/Back.JX");
    EXPECT_EQ(now, originals) << when;
    ExpectNothingElseChanged(when);
  }

  void ExpectNothingElseChanged(const std::string& when) const {
    EXPECT_EQ(Outside(), outside) << when;
    EXPECT_EQ(ReadFile(package + "/" + sequences::kPackageName), packageFile) << when;
    for (const auto& [name, state] : Snapshot(game)) {
      EXPECT_FALSE(host::IsTemporaryName(host::LastComponent(name))) << when << ": " << name;
    }
  }

  // Every original that the run may change is still in its game file or whole in a saved
  // copy: nothing the uninstall needs was lost.
  void ExpectNoSavedCopyLost(const std::string& when) const {
    const Tree saved = Snapshot(package + "/QUARN Backup");
    for (const char* name : {"Data/ship1.dat", "Data/Art/hud2.dat", "Data/ship2.dat",
                             "Data/ship3.dat"}) {
      const Bytes& original = originals.at(name).content;
      bool kept = ReadFile(game + "/" + name) == original;
      const std::string base = fs::path(name).filename().string();
      for (const auto& [path, state] : saved) {
        kept |= fs::path(path).filename().string() == base && state.content == original;
      }
      EXPECT_TRUE(kept) << when << ": the original of " << name << " is lost";
    }
  }
};

// Runs `run` once with the seam counting, and returns the number of host operations.
std::uint64_t CountOperations(const std::function<void()>& run) {
  host::seam::Reset();
  run();
  const std::uint64_t count = host::seam::Count();
  host::seam::Reset();
  return count;
}

// The steps the crash and fault loops cover: every one, or with KYR_STEP_SAMPLE=N set (a
// slow build, such as the 32-bit one under Wine) a fixed sample of every Nth step from
// the first, and the last.
// `minimumStride` makes the sample at least that coarse.
std::vector<std::uint64_t> StepsToCover(std::uint64_t operations,
                                        std::uint64_t minimumStride = 1) {
  const std::string sample = testing_support::EnvironmentValue("KYR_STEP_SAMPLE");
  const std::uint64_t stride = std::max<std::uint64_t>(
      minimumStride, sample.empty() ? 1 : std::max<std::uint64_t>(1, std::stoull(sample)));
  std::vector<std::uint64_t> steps;
  for (std::uint64_t k = 1; k <= operations; k += stride) steps.push_back(k);
  if (steps.back() != operations) steps.push_back(operations);
  return steps;
}

// One line per figure, in a form the figures script picks up.
void PrintFigure(const std::string& what, std::uint64_t operations, std::uint64_t covered,
                 std::uint64_t minimumStride = 1) {
  std::cout << "[ figure ] " << what << ": " << operations << " host operations, " << covered
            << " covered\n";
  EXPECT_EQ(covered, StepsToCover(operations, minimumStride).size()) << what;
}

// The loops over a second install and a forced uninstall cover every step on Linux; under
// Wine, where every crash starts a process, a fixed sample (every 8th step and the last).
constexpr std::uint64_t kRecordLoopStride = host::kIsWindows ? 8 : 1;

enum class Step { kInstall, kUninstall, kForcedUninstall };

constexpr const char* kChildTest = "ReliabilityChild.DISABLED_EndsAtTheArmedOperation";

// Runs `step` in a process of its own that ends at host operation `k` (no clean-up, no
// flushing), on the package and game folders given; a test failure when it did not end
// there.
void CrashAt(std::uint64_t k, Step step, const std::string& package, const std::string& game) {
  const int code = testing_support::RunTestInChild(
      kChildTest, {{"KYR_CRASH_STEP", step == Step::kInstall     ? "install"
                                      : step == Step::kUninstall ? "uninstall"
                                                                 : "forced-uninstall"},
                   {"KYR_CRASH_AT", std::to_string(k)},
                   {"KYR_CRASH_PACKAGE", package},
                   {"KYR_CRASH_GAME", game}});
  EXPECT_EQ(code, host::seam::kCrashExitCode) << "operation " << k;
}

// The child of CrashAt: arms the seam to end the process and runs the step.
TEST(ReliabilityChild, DISABLED_EndsAtTheArmedOperation) {
  const std::string step = testing_support::EnvironmentValue("KYR_CRASH_STEP");
  if (step.empty()) GTEST_SKIP() << "started by the crash loops only";
  const std::string game = testing_support::EnvironmentValue("KYR_CRASH_GAME");
  InFolder in(testing_support::EnvironmentValue("KYR_CRASH_PACKAGE"));
  host::seam::Reset();
  host::seam::Arm(host::seam::Action::kCrash,
                  std::stoull(testing_support::EnvironmentValue("KYR_CRASH_AT")));
  if (step == "install") {
    sequences::Install(game.c_str());
  } else {
    sequences::Uninstall({}, step == "forced-uninstall" ? engine::ChangedFiles::kKeepAndRestore
                                                        : engine::ChangedFiles::kRefuse);
  }
  // Still here: the armed operation was never reached; the exit code tells the parent.
}

class Reliability : public ::testing::Test {
 protected:
  void SetUp() override { host::seam::Reset(); }
  void TearDown() override { host::seam::Reset(); }
};

TEST_F(Reliability, InstalledTwiceAndUninstalledTwiceGivesTheOriginalsBack) {
  World w;
  for (int round = 1; round <= 2; ++round) {
    const sequences::InstallResult installed = w.Install();
    ASSERT_EQ(installed.outcome, sequences::InstallOutcome::kInstalled)
        << Describe(installed.report);
    w.ExpectInstalled("install " + std::to_string(round));
  }
  EXPECT_TRUE(w.Uninstall().succeeded);
  w.ExpectOriginals("first uninstall");
  const sequences::UninstallResult again = w.Uninstall();
  EXPECT_FALSE(again.succeeded);  // nothing recorded: said so, nothing touched
  w.ExpectOriginals("second uninstall");
}

// Where the backup folder lies on the game's file system, originals are renamed into it and
// back; elsewhere (the seam refuses the renames as another file system would) they are
// copied. Both leave the same files: the installed game, the saved copies with their
// bytes and times, and after the uninstall the original game.
TEST_F(Reliability, MovesAndTheCopiesThatStandInForThemLeaveTheSameFiles) {
  struct Outcome {
    Tree installed;
    Tree saved;
    int savedByCopy = 0;     // originals written into the backup folder byte by byte
    int restoredByCopy = 0;  // saved copies written over their game files byte by byte
  };
  const auto run = [](bool refuseMoves) {
    World w;
    Outcome outcome;
    host::seam::Reset();
    host::seam::RefuseMoves(refuseMoves);
    host::seam::SetRecording(true);
    const sequences::InstallResult installed = w.Install();
    EXPECT_EQ(installed.outcome, sequences::InstallOutcome::kInstalled)
        << Describe(installed.report);
    w.ExpectInstalled(refuseMoves ? "copied" : "moved");
    // Each world's originals have times of their own: a file that keeps its original's
    // time is marked so. Patched files and the flag file are written now, at times of the
    // run's own.
    const auto comparable = [&w](Tree tree) {
      for (auto& [name, state] : tree) {
        for (const auto& [original, was] : w.originals) {
          if (fs::path(original).filename() == fs::path(name).filename() &&
              state.lastWrite == was.lastWrite) {
            state.lastWrite = 1;
          }
        }
      }
      for (const char* ownTime : {"Data/ship2.dat", "Data/ship3.dat", "JXPatch/Back.JX"}) {
        if (auto it = tree.find(ownTime); it != tree.end()) it->second.lastWrite = 0;
      }
      return tree;
    };
    outcome.installed = comparable(Snapshot(w.game));
    outcome.saved = comparable(Snapshot(w.package + "/QUARN Backup"));
    outcome.saved.erase("Uninstall.cfg");  // the folders' own names differ from run to run
    outcome.saved.erase("Install.rec");
    const std::vector<std::string> installCalls = host::seam::Recorded();
    host::seam::Reset();
    host::seam::RefuseMoves(refuseMoves);
    host::seam::SetRecording(true);
    const sequences::UninstallResult undone = w.Uninstall();
    EXPECT_TRUE(undone.succeeded) << Describe(undone.report);
    w.ExpectOriginals(refuseMoves ? "copied back" : "moved back");
    const std::vector<std::string> uninstallCalls = host::seam::Recorded();
    host::seam::Reset();
    const auto copiesInto = [](const std::vector<std::string>& calls, const std::string& folder) {
      int copies = 0;
      std::string prefix = folder;
      std::replace(prefix.begin(), prefix.end(), '/', '\\');
      for (std::string call : calls) {
        std::replace(call.begin(), call.end(), '/', '\\');
        const bool copy = call.rfind("CopyFileToTemporary:create ", 0) == 0 ||
                          call.rfind("CopyFileDurably:create ", 0) == 0;
        if (!copy || call.find(prefix) == std::string::npos) continue;
        for (const char* name : {"ship1.dat", "hud2.dat", "ship2.dat", "ship3.dat"}) {
          copies += call.find(host::TemporaryNameFor(name)) != std::string::npos;
        }
      }
      return copies;
    };
    outcome.savedByCopy = copiesInto(installCalls, w.package + "/QUARN Backup/");
    outcome.restoredByCopy = copiesInto(uninstallCalls, w.game + "/Data/");
    return outcome;
  };
  const Outcome moved = run(false);
  const Outcome copied = run(true);
  EXPECT_EQ(moved.installed, copied.installed);
  EXPECT_EQ(moved.saved, copied.saved);
  EXPECT_EQ(moved.saved.size(), 4u);
  for (const auto& [name, state] : moved.saved) {
    EXPECT_EQ(state.lastWrite, 1) << name << " does not carry its original's time";
  }
  EXPECT_EQ(moved.savedByCopy, 0);
  EXPECT_EQ(moved.restoredByCopy, 0);
  EXPECT_EQ(copied.savedByCopy, 4);
  EXPECT_EQ(copied.restoredByCopy, 4);
}

// The process ends at host operation k of the install (no clean-up, no flushing); then the
// player uninstalls, or (for every other k) first installs again and then uninstalls.
TEST_F(Reliability, CrashAtEveryStepOfTheInstall) {
  std::uint64_t operations = 0;
  {
    World w;
    operations = CountOperations([&] {
      EXPECT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    });
  }
  ASSERT_GT(operations, 30u);
  std::uint64_t covered = 0;
  for (const std::uint64_t k : StepsToCover(operations)) {
    World w;
    CrashAt(k, Step::kInstall, w.package, w.game);
    const bool installAgain = k % 2 == 0;
    const std::string when = "crash at install operation " + std::to_string(k) +
                             (installAgain ? ", installed again" : "");
    w.ExpectNoSavedCopyLost(when);
    if (installAgain) {
      const sequences::InstallResult again = w.Install();
      EXPECT_EQ(again.outcome, sequences::InstallOutcome::kInstalled)
          << when << "\n" << Describe(again.report);
      w.ExpectInstalled(when);
    }
    const sequences::UninstallResult undone = w.Uninstall();
    EXPECT_TRUE(undone.succeeded || undone.nothingRecorded) << when << "\n"
                                                            << Describe(undone.report);
    w.ExpectOriginals(when + "\n" + Describe(undone.report));
    ++covered;
  }
  PrintFigure("install crash points", operations, covered);
}

// The process ends at host operation k of a second install over a complete one, which adds
// to the install record; then the player uninstalls.
TEST_F(Reliability, CrashAtEveryStepOfASecondInstall) {
  std::uint64_t operations = 0;
  {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    operations = CountOperations([&] {
      EXPECT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    });
  }
  ASSERT_GT(operations, 30u);
  std::uint64_t covered = 0;
  for (const std::uint64_t k : StepsToCover(operations, kRecordLoopStride)) {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    CrashAt(k, Step::kInstall, w.package, w.game);
    const std::string when = "crash at operation " + std::to_string(k) + " of a second install";
    w.ExpectNoSavedCopyLost(when);
    const sequences::UninstallResult undone = w.Uninstall();
    EXPECT_TRUE(undone.succeeded) << when << "\n" << Describe(undone.report);
    w.ExpectOriginals(when + "\n" + Describe(undone.report));
    ++covered;
  }
  PrintFigure("second install crash points", operations, covered, kRecordLoopStride);
}

// The process ends at host operation k of the uninstall; a second uninstall finishes.
TEST_F(Reliability, CrashAtEveryStepOfTheUninstall) {
  std::uint64_t operations = 0;
  {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    operations = CountOperations([&] { EXPECT_TRUE(w.Uninstall().succeeded); });
  }
  ASSERT_GT(operations, 10u);
  std::uint64_t covered = 0;
  for (const std::uint64_t k : StepsToCover(operations)) {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    CrashAt(k, Step::kUninstall, w.package, w.game);
    const std::string when = "crash at uninstall operation " + std::to_string(k);
    w.ExpectNoSavedCopyLost(when);
    const sequences::UninstallResult second = w.Uninstall();
    EXPECT_TRUE(second.succeeded || second.nothingRecorded) << when << "\n"
                                                            << Describe(second.report);
    w.ExpectOriginals(when + "\n" + Describe(second.report));
    ++covered;
  }
  PrintFigure("uninstall crash points", operations, covered);
}

// A game file changed since the install, and an uninstall told to keep it aside: the process
// ends, or a host operation fails, at each step k; then the same uninstall runs again. The
// player's version is never lost (in the game file or kept in the backup folder), and in the
// end every original is back.
TEST_F(Reliability, ForcedUninstallInterruptedAtEveryStep) {
  const Bytes edited = ToBytes("ship1 as the player edited it");
  const std::string keptPath = "/QUARN Backup/Changed files/Data/ship1.dat";
  auto installAndEdit = [&](const World& w) {
    EXPECT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    WriteFile(w.game + "/Data/ship1.dat", edited);
  };
  std::uint64_t operations = 0;
  {
    World w;
    installAndEdit(w);
    EXPECT_FALSE(w.Uninstall().succeeded) << "refused without the player's word";
    operations = CountOperations([&] {
      EXPECT_TRUE(w.Uninstall(engine::ChangedFiles::kKeepAndRestore).succeeded);
    });
  }
  ASSERT_GT(operations, 10u);
  for (const bool crash : {true, false}) {
    std::uint64_t covered = 0;
    for (const std::uint64_t k : StepsToCover(operations, kRecordLoopStride)) {
      World w;
      installAndEdit(w);
      const std::string when = (crash ? "crash at" : "failure of") + std::string(" operation ") +
                               std::to_string(k) + " of a forced uninstall";
      if (crash) {
        CrashAt(k, Step::kForcedUninstall, w.package, w.game);
      } else {
        host::seam::Reset();
        host::seam::Arm(host::seam::Action::kFail, k);
        const sequences::UninstallResult result = w.Uninstall(engine::ChangedFiles::kKeepAndRestore);
        host::seam::Reset();
        EXPECT_EQ(result.succeeded, !ReportsFailure(result.report)) << when;
      }
      w.ExpectNoSavedCopyLost(when);
      EXPECT_TRUE(ReadFile(w.game + "/Data/ship1.dat") == edited ||
                  (Exists(w.package + keptPath) && ReadFile(w.package + keptPath) == edited))
          << when << ": the player's version is lost";
      // Nothing is recorded any more when the first run got to its end.
      const sequences::UninstallResult again = w.Uninstall(engine::ChangedFiles::kKeepAndRestore);
      EXPECT_TRUE(again.succeeded || again.nothingRecorded) << when << "\n" << Describe(again.report);
      w.ExpectOriginals(when + "\n" + Describe(again.report));
      EXPECT_EQ(ReadFile(w.package + keptPath), edited) << when;
      ++covered;
    }
    PrintFigure(crash ? "forced uninstall crash points" : "forced uninstall injected faults",
                operations, covered, kRecordLoopStride);
  }
}

// Host operation k of the install fails as a full disk would: the install succeeds
// completely, or fails with a description and leaves the game as it was.
TEST_F(Reliability, FailureAtEveryOperationOfTheInstall) {
  std::uint64_t operations = 0;
  {
    World w;
    operations = CountOperations([&] {
      EXPECT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    });
  }
  ASSERT_GT(operations, 30u);
  std::uint64_t covered = 0;
  std::uint64_t failed = 0;
  for (const std::uint64_t k : StepsToCover(operations)) {
    World w;
    const std::string when = "install operation " + std::to_string(k) + " failing";
    host::seam::Reset();
    host::seam::Arm(host::seam::Action::kFail, k);
    const sequences::InstallResult result = w.Install();
    host::seam::Reset();
    if (result.outcome == sequences::InstallOutcome::kInstalled) {
      EXPECT_FALSE(ReportsFailure(result.report)) << when << "\n" << Describe(result.report);
      w.ExpectInstalled(when);
    } else {
      ++failed;
      EXPECT_TRUE(ReportsFailure(result.report)) << when;
      Tree now = Snapshot(w.game);
      EXPECT_EQ(now, w.originals) << when << "\n" << Describe(result.report);
      w.ExpectNothingElseChanged(when);
    }
    // Whatever happened, an uninstall gives the originals back.
    const sequences::UninstallResult undone = w.Uninstall();
    w.ExpectOriginals(when + ", then uninstalled\n" + Describe(undone.report));
    ++covered;
  }
  // Most operations of the install matter (a sample may happen to hit fewer of them).
  EXPECT_GT(failed, covered == operations ? operations / 2 : 0);
  std::cout << "[ figure ] install operations failing that failed the install: " << failed
            << "\n";
  PrintFigure("install injected faults", operations, covered);
}

// Host operation k of the uninstall fails: it succeeds completely, or says what it could
// not do and keeps what a second uninstall needs to finish.
TEST_F(Reliability, FailureAtEveryOperationOfTheUninstall) {
  std::uint64_t operations = 0;
  {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    operations = CountOperations([&] { EXPECT_TRUE(w.Uninstall().succeeded); });
  }
  ASSERT_GT(operations, 10u);
  std::uint64_t covered = 0;
  for (const std::uint64_t k : StepsToCover(operations)) {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    const std::string when = "uninstall operation " + std::to_string(k) + " failing";
    host::seam::Reset();
    host::seam::Arm(host::seam::Action::kFail, k);
    const sequences::UninstallResult result = w.Uninstall();
    host::seam::Reset();
    if (result.succeeded) {
      EXPECT_FALSE(ReportsFailure(result.report)) << when << "\n" << Describe(result.report);
      w.ExpectOriginals(when);
    } else {
      EXPECT_TRUE(ReportsFailure(result.report)) << when;
      w.ExpectNoSavedCopyLost(when);
      const sequences::UninstallResult second = w.Uninstall();
      w.ExpectOriginals(when + ", uninstalled again\n" + Describe(second.report));
    }
    ++covered;
  }
  PrintFigure("uninstall injected faults", operations, covered);
}


// Power loss may drop whatever was not flushed, so the order of the calls matters: every
// replacing copy is written beside its destination, flushed, renamed over it, and the
// folder flushed before the run counts it as done; every original moved into the backup
// folder (or saved copy moved back) is on the disk before a game file changes.
TEST_F(Reliability, EveryReplacementIsFlushedBeforeItsRenameAndItsFolderAfter) {
  World w;
  host::seam::Reset();
  host::seam::SetRecording(true);
  ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
  std::vector<std::string> calls = host::seam::Recorded();
  host::seam::Reset();
  ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
  host::seam::SetRecording(true);
  ASSERT_TRUE(w.Uninstall().succeeded);
  const std::vector<std::string>& uninstall = host::seam::Recorded();
  calls.insert(calls.end(), uninstall.begin(), uninstall.end());
  host::seam::Reset();

  auto starts = [](const std::string& call, const char* name) {
    return call.rfind(std::string(name) + " ", 0) == 0;
  };
  int replacements = 0;
  int moves = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    if (starts(call, "CopyFileDurably:rename") ||
        starts(call, "MoveFileReplaceDurably:rename")) {
      // The temporary file was flushed before (by the copy itself or by the writer of
      // the temporary file), and the folder is flushed right after.
      ++replacements;
      // Paths hold spaces; the temporary file is the first one, up to its name.
      const std::size_t from = call.find(' ') + 1;
      std::size_t end = from;
      while (end < call.size() &&
             !host::IsTemporaryName(host::LastComponent(call.substr(from, end - from)))) {
        ++end;
      }
      ASSERT_LT(end, call.size()) << call;
      const std::string temporary = call.substr(from, end - from);
      bool flushed = false;
      for (std::size_t j = i; j-- > 0 && !flushed;) {
        flushed = calls[j] == "CopyFileDurably:flush " + temporary ||
                  calls[j] == "FlushFileBuffers " + temporary;
      }
      EXPECT_TRUE(flushed) << call;
      ASSERT_LT(i + 1, calls.size());
      EXPECT_TRUE(calls[i + 1].find(":flushFolder ") != std::string::npos) << call;
    }
    if (starts(call, "MoveFileReplace")) {
      // Batches: the temporary files are on the disk before any rename, and the renames
      // before the run goes on to anything else.
      ++replacements;
      bool flushedBefore = false;
      for (std::size_t j = i; j-- > 0 && !flushedBefore;) {
        if (starts(calls[j], "FlushToDisk")) flushedBefore = true;
        if (starts(calls[j], "CopyFileToTemporary:write") ||
            starts(calls[j], "MoveFileToTemporary")) {
          break;
        }
      }
      EXPECT_TRUE(flushedBefore) << call;
      std::size_t next = i + 1;
      while (next < calls.size() && starts(calls[next], "MoveFileReplace")) ++next;
      ASSERT_LT(next, calls.size()) << call;
      EXPECT_TRUE(starts(calls[next], "FlushToDisk")) << call << " then " << calls[next];
    }
    if (starts(call, "MoveFileWithinVolume")) {
      // An original renamed into the backup folder (or a saved copy back): on the disk,
      // both folders, before anything is renamed over or into a game file.
      ++moves;
      bool flushedAfter = false;
      for (std::size_t j = i + 1; j < calls.size() && !flushedAfter; ++j) {
        if (starts(calls[j], "FlushToDisk")) flushedAfter = true;
        if (starts(calls[j], "MoveFileReplace") ||
            starts(calls[j], "MoveFileReplaceDurably:rename")) {
          break;
        }
      }
      EXPECT_TRUE(flushedAfter) << call;
    }
  }
  EXPECT_GE(replacements, 5);
  EXPECT_GE(moves, 8);  // four originals saved, four put back
}

// Every pair of the uninstall log is on the disk before the copy it records starts: the
// process ended at the first operation on a saved copy finds its pair in the log.
TEST_F(Reliability, EveryLogPairIsOnDiskBeforeItsCopyStarts) {
  // Paths as the host layer got them use '\\'; the test's own may use '/'.
  const auto slashed = [](std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  };
  std::vector<std::pair<std::uint64_t, std::string>> firstTouch;  // operation, saved copy
  {
    World w;
    host::seam::Reset();
    host::seam::SetRecording(true);
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    const std::vector<std::string> calls = host::seam::Recorded();
    host::seam::Reset();
    const std::string backupPrefix = slashed(w.package + "/QUARN Backup/");
    // A temporary file's name does not hold its destination's: the renames name both.
    std::map<std::string, std::string> destinationOf;
    for (const std::string& call : calls) {
      const std::size_t at = slashed(call).rfind(backupPrefix);
      if (at == std::string::npos) continue;
      const std::string name = slashed(call).substr(at + backupPrefix.size());
      if (!host::IsTemporaryName(host::LastComponent(name))) {
        destinationOf[host::TemporaryPathFor(name)] = name;
      }
    }
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // The first write of a saved copy: the original renamed into the backup folder, or
      // copied into a temporary file there.
      const std::string call = slashed(calls[i]);
      if (call.rfind("CopyFile", 0) != 0 && call.rfind("MoveFileWithinVolume", 0) != 0) continue;
      const std::size_t at = call.rfind(backupPrefix);
      if (at == std::string::npos) continue;
      std::string saved = call.substr(at + backupPrefix.size());
      if (destinationOf.count(saved) != 0) saved = destinationOf[saved];
      if (saved.find("Uninstall.cfg") != std::string::npos ||
          std::find(seen.begin(), seen.end(), saved) != seen.end()) {
        continue;
      }
      seen.push_back(saved);
      firstTouch.emplace_back(i + 1, saved);
    }
  }
  ASSERT_EQ(firstTouch.size(), 4u);  // two copied over, two patched
  for (const auto& [k, saved] : firstTouch) {
    World w;
    CrashAt(k, Step::kInstall, w.package, w.game);
    InFolder in(w.package);
    const sequences::Status status = sequences::ReadStatus();
    bool listed = false;
    for (const sequences::PairStatus& pair : status.pairs) {
      listed |= slashed(pair.backupPath) == slashed(w.package + "/QUARN Backup/" + saved);
    }
    EXPECT_TRUE(listed) << "crash at operation " << k << " before the first write of " << saved;
  }
}

// ---- Hostile packages -------------------------------------------------------------------

// A package of the world's game files with another script and other files: the install
// either fails with a description, changing no game file and nothing outside, or (where
// the input is valid) succeeds.
struct HostileCase {
  const char* label;
  std::string script;
  std::vector<std::pair<std::string, Bytes>> files;
  bool valid = false;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }

class HostilePackage : public Reliability, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePackage, FailsSafelyWithADescriptionOrSucceedsAsSpecified) {
  const HostileCase& c = GetParam();
  World w;
  {
    ZipBuilder zip(w.package + "/" + sequences::kPackageName);
    zip.AddFile("Install.cfg", c.script);
    zip.AddFile("ship1.dat", "new ship1");
    for (const auto& [name, content] : c.files) zip.AddFile(name, content);
    zip.Finish();
  }
  w.packageFile = ReadFile(w.package + "/" + sequences::kPackageName);
  const sequences::InstallResult result = w.Install();
  for (const engine::Problem& problem : result.report.Problems()) {
    if (problem.severity == engine::Severity::kFailure) {
      std::cout << "[ hostile ] " << c.label << ": " << problem.text << "\n";
    }
  }
  if (c.valid) {
    EXPECT_EQ(result.outcome, sequences::InstallOutcome::kInstalled) << Describe(result.report);
  } else {
    EXPECT_NE(result.outcome, sequences::InstallOutcome::kInstalled) << Describe(result.report);
    EXPECT_TRUE(ReportsFailure(result.report));
    EXPECT_EQ(Snapshot(w.game), w.originals) << Describe(result.report);
  }
  EXPECT_EQ(w.Outside(), w.outside) << Describe(result.report);
  const sequences::UninstallResult undone = w.Uninstall();
  w.ExpectOriginals(std::string(c.label) + "\n" + Describe(undone.report));
}

Bytes Patch(std::uint32_t offset, const Bytes& data, int extraCount = 0) {
  Bytes bytes = BytePatch({{offset, data}});
  bytes[13] = static_cast<std::uint8_t>(1 + extraCount);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, HostilePackage,
    ::testing::Values(
        HostileCase{"SourceOutsideThePackage", "copyfile ..\\..\\Saves\\pilot.plt \\Data\r\n", {}},
        HostileCase{"SourceAbsolute", "copyfile /etc/hostname \\Data\r\n", {}},
        HostileCase{"DestinationOutsideTheGame", "copyfile ship1.dat \\..\\..\\Saves\r\n", {}},
        HostileCase{"DestinationWithADrive", "copyfile ship1.dat C:\\Data\r\n", {}},
        HostileCase{"DestinationUnc", "copyfile ship1.dat \\\\server\\share\r\n", {}},
        HostileCase{"DeviceName", "copyfile ship1.dat \\Data\r\ncopyfile CON \\Data\r\n",
                    {{"CON", ToBytes("device")}}},
        HostileCase{"AlternateStream", "patchfile x.pat Data\\ship2.dat:x\r\n",
                    {{"x.pat", Patch(0, ToBytes("P"))}}},
        HostileCase{"TrailingDot", "copyfile ship1.dat \\Data\r\ncopyfile a.dat. \\Data\r\n",
                    {{"a.dat.", ToBytes("dot")}}},
        HostileCase{"PatchTargetOutsideTheGame", "patchfile x.pat ..\\Saves\\pilot.plt\r\n",
                    {{"x.pat", Patch(0, ToBytes("P"))}}},
        HostileCase{"PatchCountLargerThanItsRecords",
                    "copyfile ship1.dat \\Data\r\npatchfile x.pat Data\\ship2.dat\r\n",
                    {{"x.pat", Patch(0, ToBytes("P"), 3)}}},
        HostileCase{"PatchOffsetOf2To31",
                    "copyfile ship1.dat \\Data\r\npatchfile x.pat Data\\ship2.dat\r\n",
                    {{"x.pat", Patch(0x80000000u, ToBytes("P"))}}},
        HostileCase{"PatchOffsetOf2To32Minus1",
                    "copyfile ship1.dat \\Data\r\npatchfile x.pat Data\\ship2.dat\r\n",
                    {{"x.pat", Patch(0xFFFFFFFFu, ToBytes("P"))}}},
        HostileCase{"PatchOfAMissingFile", "patchfile x.pat Data\\none.dat\r\n",
                    {{"x.pat", Patch(0, ToBytes("P"))}}},
        HostileCase{"ZeroLengthRecord", "patchfile x.pat Data\\ship2.dat\r\n",
                    {{"x.pat", Patch(4, Bytes())}}, true},
        HostileCase{"NamesThatDifferOnlyInCase",
                    "copyfile ship1.dat \\Data\r\ncopyfile SHIP1.DAT \\Data\r\n", {}, true}),
    [](const auto& test) { return std::string(test.param.label); });

// Installs with the seam recording; the result, and the bytes the run wrote to staged files
// whose names contain `name` (at most one 2048-byte buffer per write).
struct StagingRun {
  sequences::InstallResult result;
  std::uint64_t bytesWritten = 0;
};
StagingRun InstallCountingStagedBytes(const World& w, const std::string& name) {
  host::seam::Reset();
  host::seam::SetRecording(true);
  StagingRun run{w.Install()};
  for (const std::string& call : host::seam::Recorded()) {
    if (call.rfind("WriteFile ", 0) == 0 && call.find(name) != std::string::npos) {
      run.bytesWritten += 2048;
    }
  }
  host::seam::Reset();
  return run;
}

// An entry announcing 4 KiB whose data inflate to 64 MiB: the extraction stops at the
// announced size.
TEST_F(Reliability, ZipBombIsRefusedWithoutFillingTheDisk) {
  World w;
  {
    ZipBuilder zip(w.package + "/" + sequences::kPackageName);
    zip.AddFile("Install.cfg", "copyfile bomb.dat \\Data\r\n");
    zip.AddFile("bomb.dat", Bytes(64u << 20, 0));
    zip.Finish();
  }
  testing_support::SetZipUncompressedSize(w.package + "/" + sequences::kPackageName,
                                          "bomb.dat", 4096);
  w.packageFile = ReadFile(w.package + "/" + sequences::kPackageName);
  EXPECT_LT(fs::file_size(w.package + "/" + sequences::kPackageName), 1u << 20);
  const auto [result, bytesWritten] = InstallCountingStagedBytes(w, "bomb.dat");
  EXPECT_EQ(result.outcome, sequences::InstallOutcome::kPackageDamaged);
  EXPECT_TRUE(ReportsFailure(result.report)) << Describe(result.report);
  EXPECT_LE(bytesWritten, 4096u + 2048u);
  EXPECT_FALSE(Exists(w.package + "/Temp/bomb.dat"));
  EXPECT_EQ(Snapshot(w.game), w.originals);
}

// The classic bomb: one block of deflated data (64 MiB of zeros, 64 KiB in the archive)
// shared by 80 entries, 5 GiB in all from an archive of under 100 KiB. Refused before a
// single byte is staged.
TEST_F(Reliability, ZipBombOfManyGiBIsRefusedBeforeAnythingIsStaged) {
  World w;
  const std::string archive = w.package + "/" + sequences::kPackageName;
  constexpr int kEntries = 80;
  const auto name = [](int i) { return "bomb" + std::to_string(10 + i) + ".dat"; };
  {
    ZipBuilder zip(archive);
    zip.AddFile("Install.cfg", "copyfile bomb10.dat \\Data\r\n");
    zip.AddFile(name(0), Bytes(64u << 20, 0));
    for (int i = 1; i < kEntries; ++i) zip.AddFile(name(i), "x");
    zip.Finish();
  }
  for (int i = 1; i < kEntries; ++i) testing_support::ShareZipData(archive, name(i), name(0));
  w.packageFile = ReadFile(archive);
  EXPECT_LT(w.packageFile.size(), 100u << 10);
  std::uint64_t announced = 0;
  for (const testing_support::ZipEntryLayout& e : testing_support::ReadZipLayout(archive)) {
    announced += e.uncompressedSize;
  }
  EXPECT_GT(announced, 5ull << 30);
  const auto [result, bytesWritten] = InstallCountingStagedBytes(w, "bomb");
  EXPECT_EQ(result.outcome, sequences::InstallOutcome::kPackageDamaged);
  EXPECT_TRUE(ReportsFailure(result.report)) << Describe(result.report);
  EXPECT_NE(Describe(result.report).find("MiB allowed"), std::string::npos)
      << Describe(result.report);
  EXPECT_EQ(bytesWritten, 0u);
  EXPECT_FALSE(Exists(w.package + "/Temp"));
  EXPECT_EQ(Snapshot(w.game), w.originals);
  w.ExpectNothingElseChanged("after the bomb");
}

// ---- Hand-written and cut uninstall logs ----------------------------------------------

// The uninstall acts only on complete pairs: whatever prefix of a real log is left (as a
// crash or a full disk while writing it may leave), and with a NUL byte written into any
// line, no original is lost and nothing outside changes.
TEST_F(Reliability, EveryTruncationOfTheLogRestoresOnlyCompletePairs) {
  Bytes log;
  {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    log = ReadFile(w.package + "/QUARN Backup/Uninstall.cfg");
  }
  ASSERT_GT(log.size(), 100u);
  std::vector<Bytes> variants;
  for (std::size_t n = 0; n < log.size(); ++n) variants.emplace_back(log.begin(), log.begin() + n);
  for (std::size_t at = 0; at < log.size(); at += 7) {
    Bytes withNul = log;
    withNul[at] = 0;
    variants.push_back(withNul);
  }
  std::uint64_t cases = 0;
  for (const Bytes& variant : variants) {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    // The paths inside the log name the first world's folders: rewrite them for this one.
    std::string text(variant.begin(), variant.end());
    const std::string written(log.begin(), log.end());
    const std::string from = written.substr(0, written.find("/Games/XvT"));
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), w.temp.path());
      at += w.temp.path().size();
    }
    WriteFile(w.package + "/QUARN Backup/Uninstall.cfg", text);
    const std::string when = "log of " + std::to_string(variant.size()) + " bytes, " +
                             (variant.size() == log.size() ? "with a NUL" : "cut");
    const sequences::UninstallResult undone = w.Uninstall();
    EXPECT_TRUE(undone.succeeded || ReportsFailure(undone.report)) << when;
    w.ExpectNoSavedCopyLost(when + "\n" + Describe(undone.report));
    EXPECT_EQ(w.Outside(), w.outside) << when;
    ++cases;
  }
  std::cout << "[ figure ] hand-made logs (every cut, NUL bytes): " << cases << "\n";
}

// ---- Symbolic links ------------------------------------------------------------------------

// A link inside the game, staging or backup folder that leads out of it: nothing may be
// written through it, whatever the install and uninstall report.
struct LinkCase {
  const char* label;
  std::string link;    // below the temporary folder
  std::string target;  // below "Elsewhere", a folder of the player's beside the others
  bool folder;
  bool afterInstall = false;  // the link appears between the install and the uninstall
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.label; }

class LinkOutside : public Reliability, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkOutside, NothingIsWrittenThroughIt) {
  if (host::kIsWindows) GTEST_SKIP() << "symbolic links are made here with POSIX calls";
  const LinkCase& c = GetParam();
  World w;
  const auto makeLink = [&] {
    const std::string target = w.temp / ("Elsewhere/" + c.target);
    if (c.folder) {
      MakeFolders(target);
      WriteFile(target + "/hud2.dat", "elsewhere hud2");
    } else {
      WriteFile(target, "elsewhere file");
    }
    const std::string link = w.temp / c.link;
    fs::remove_all(link);
    MakeFolders(fs::path(link).parent_path().string());
    if (c.folder) {
      fs::create_directory_symlink(target, link);
    } else {
      fs::create_symlink(target, link);
    }
    w.outside = w.Outside();
  };
  if (!c.afterInstall) makeLink();
  const sequences::InstallResult installed = w.Install();
  std::cout << "[ link ] " << c.label << ": install "
            << (installed.outcome == sequences::InstallOutcome::kInstalled ? "succeeded" : "failed")
            << "\n" << Describe(installed.report);
  EXPECT_EQ(w.Outside(), w.outside) << "install\n" << Describe(installed.report);
  if (c.afterInstall) makeLink();
  const sequences::UninstallResult undone = w.Uninstall();
  EXPECT_EQ(w.Outside(), w.outside) << "uninstall\n" << Describe(undone.report);
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, LinkOutside,
    ::testing::Values(LinkCase{"GameFile", "Games/XvT/Data/ship1.dat", "ship1.dat", false},
                      LinkCase{"GameSubfolder", "Games/XvT/Data/Art", "Art", true},
                      LinkCase{"GameSubfolderAfterInstall", "Games/XvT/Data/Art", "Art", true,
                               true},
                      LinkCase{"StagingFolder", "Kyr Patch/Temp", "Temp", true},
                      LinkCase{"StagedFile", "Kyr Patch/Temp/ship1.dat", "ship1.dat", false},
                      LinkCase{"BackupFolder", "Kyr Patch/QUARN Backup", "Backup", true},
                      LinkCase{"SavedCopy", "Kyr Patch/QUARN Backup/ship1.dat", "saved.dat",
                               false},
                      LinkCase{"UninstallLog", "Kyr Patch/QUARN Backup/Uninstall.cfg",
                               "log.cfg", false},
                      LinkCase{"FlagFile", "Games/XvT/JXPatch/Back.JX", "flag", false}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- Two runs at once ------------------------------------------------------------------

// The number of the first host operation of `run` whose recorded call starts with
// `operation` and names a path under `folder`: a point where the run has begun to change
// the game.
std::uint64_t FirstOperation(const std::function<void()>& run, const std::string& operation,
                             const std::string& folder) {
  host::seam::Reset();
  host::seam::SetRecording(true);
  run();
  const std::vector<std::string> calls = host::seam::Recorded();
  host::seam::Reset();
  const std::string marker = fs::path(folder).filename().string();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind(operation + " ", 0) == 0 && calls[i].find(marker) != std::string::npos) {
      return i + 1;
    }
  }
  return 0;
}

enum class Run { kInstall, kUninstall, kStatus, kInstallFromOtherPackage };

struct ConcurrencyCase {
  const char* label;
  Run first;
  Run second;
};

void PrintTo(const ConcurrencyCase& c, std::ostream* out) { *out << c.label; }

class SecondRun : public Reliability, public ::testing::WithParamInterface<ConcurrencyCase> {};

// The first run is held at the moment it has started to change the game; a second run
// started then is refused at once with the reason and changes nothing; the first completes,
// and an uninstall afterwards gives every original back.
TEST_P(SecondRun, IsRefusedWhileTheFirstChangesTheGame) {
  const ConcurrencyCase& c = GetParam();
  World w;
  const std::string otherPackage = w.temp / "Other Patch";
  MakeFolders(otherPackage);
  fs::copy_file(w.package + "/" + sequences::kPackageName,
                otherPackage + "/" + sequences::kPackageName);
  w.outside = w.Outside();
  if (c.first == Run::kUninstall) {
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
  }
  const auto first = [&] {
    if (c.first == Run::kInstall) {
      const sequences::InstallResult r = w.Install();
      EXPECT_EQ(r.outcome, sequences::InstallOutcome::kInstalled) << Describe(r.report);
    } else {
      const sequences::UninstallResult r = w.Uninstall();
      EXPECT_TRUE(r.succeeded) << Describe(r.report);
    }
  };
  // Where the first run is held: counted on a copy of the world in the same state.
  std::uint64_t holdAt = 0;
  {
    World counting;
    if (c.first == Run::kUninstall) {
      ASSERT_EQ(counting.Install().outcome, sequences::InstallOutcome::kInstalled);
    }
    holdAt = FirstOperation(
        [&] {
          if (c.first == Run::kInstall) {
            counting.Install();
          } else {
            counting.Uninstall();
          }
        },
        // The uninstall renames saved copies back over their game files.
        c.first == Run::kInstall ? "MoveFileReplace" : "MoveFileWithinVolume", counting.game);
  }
  ASSERT_GT(holdAt, 0u);

  bool held = false;
  host::seam::HoldAt(holdAt, [&] {
    held = true;
    const Tree game = Snapshot(w.game);
    const Tree package = Snapshot(w.package);
    const Tree other = Snapshot(otherPackage);
    std::string refusal;
    switch (c.second) {
      case Run::kInstall: {
        const sequences::InstallResult r = w.Install();
        EXPECT_NE(r.outcome, sequences::InstallOutcome::kInstalled);
        refusal = Describe(r.report);
        break;
      }
      case Run::kUninstall: {
        const sequences::UninstallResult r = w.Uninstall();
        EXPECT_FALSE(r.succeeded);
        refusal = Describe(r.report);
        break;
      }
      case Run::kStatus: {
        InFolder in(w.package);
        const sequences::Status status = sequences::ReadStatus();
        EXPECT_TRUE(status.busy);
        refusal = status.problem;
        break;
      }
      case Run::kInstallFromOtherPackage: {
        InFolder in(otherPackage);
        const sequences::InstallResult r = sequences::Install(w.game.c_str());
        EXPECT_NE(r.outcome, sequences::InstallOutcome::kInstalled);
        refusal = Describe(r.report);
        break;
      }
    }
    EXPECT_NE(refusal.find(sequences::kAnotherRunText), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Try again when it has ended"), std::string::npos) << refusal;
    EXPECT_EQ(Snapshot(w.game), game) << "the refused run changed the game";
    EXPECT_EQ(Snapshot(w.package), package) << "the refused run changed the package folder";
    EXPECT_EQ(Snapshot(otherPackage), other) << "the refused run changed its package folder";
  });
  first();
  EXPECT_TRUE(held) << "the first run never reached operation " << holdAt;
  host::seam::Reset();
  if (c.first == Run::kInstall) {
    w.ExpectInstalled(c.label);
    const sequences::UninstallResult undone = w.Uninstall();
    EXPECT_TRUE(undone.succeeded) << Describe(undone.report);
  }
  w.ExpectOriginals(c.label);
  EXPECT_FALSE(Exists(otherPackage + "/QUARN Backup"));
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, SecondRun,
    ::testing::Values(
        ConcurrencyCase{"InstallDuringInstall", Run::kInstall, Run::kInstall},
        ConcurrencyCase{"UninstallDuringInstall", Run::kInstall, Run::kUninstall},
        ConcurrencyCase{"InstallDuringUninstall", Run::kUninstall, Run::kInstall},
        ConcurrencyCase{"UninstallDuringUninstall", Run::kUninstall, Run::kUninstall},
        ConcurrencyCase{"StatusDuringInstall", Run::kInstall, Run::kStatus},
        ConcurrencyCase{"OtherPackageIntoTheSameGame", Run::kInstall,
                        Run::kInstallFromOtherPackage}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- Reparse points (Windows) --------------------------------------------------------------

// On Windows links are reparse points, but so are OneDrive's placeholders (Desktop and
// Documents often live in OneDrive) and deduplicated files, which keep their own contents.
// Only the links among them (junctions, symbolic links) are refused below the game folder.
// Wine makes no reparse points, so the test seam has the host take Data\Art for one.
struct ReparseCase {
  const char* label;
  std::uint32_t tag;
  bool link;
};

void PrintTo(const ReparseCase& c, std::ostream* out) { *out << c.label; }

class ReparsePoint : public Reliability, public ::testing::WithParamInterface<ReparseCase> {};

TEST_P(ReparsePoint, OnlyLinksAreRefused) {
  if (!host::kIsWindows) GTEST_SKIP() << "reparse points are Windows'";
  const ReparseCase& c = GetParam();
  const auto pretend = [&](const World& w) {
    host::seam::PretendReparsePoint(w.game + "/Data/Art", c.tag);
  };
  {
    World w;
    pretend(w);
    const sequences::InstallResult installed = w.Install();
    if (c.link) {
      EXPECT_EQ(installed.outcome, sequences::InstallOutcome::kFailed);
      EXPECT_NE(Describe(installed.report).find("is a link to another place"), std::string::npos)
          << Describe(installed.report);
      EXPECT_EQ(Snapshot(w.game), w.originals);
    } else {
      EXPECT_EQ(installed.outcome, sequences::InstallOutcome::kInstalled)
          << Describe(installed.report);
      w.ExpectInstalled("installed");
      EXPECT_TRUE(w.Uninstall().succeeded);
      w.ExpectOriginals("uninstalled");
    }
  }
  host::seam::Reset();
  // The reparse point appears between the install and the uninstall.
  World w;
  ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
  pretend(w);
  const sequences::UninstallResult undone = w.Uninstall();
  EXPECT_EQ(undone.succeeded, !c.link) << Describe(undone.report);
  if (c.link) {
    EXPECT_NE(Describe(undone.report).find("the saved copy is kept"), std::string::npos)
        << Describe(undone.report);
    EXPECT_EQ(ReadFile(w.game + "/Data/Art/hud2.dat"), ToBytes("new hud2"));
  } else {
    w.ExpectOriginals("uninstalled");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, ReparsePoint,
    ::testing::Values(ReparseCase{"Junction", 0xA0000003u, true},
                      ReparseCase{"SymbolicLink", 0xA000000Cu, true},
                      ReparseCase{"OneDrivePlaceholder", 0x9000601Au, false},
                      ReparseCase{"DeduplicatedFile", 0x80000013u, false}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- Interruptions ----------------------------------------------------------------------

// Where a request to stop is noted: at every host operation on Linux; under Wine, where
// every run is slow, at a fixed sample of 25 spread evenly over the run.
std::vector<std::uint64_t> InterruptionPoints(std::uint64_t operations) {
  std::vector<std::uint64_t> points;
  if (!host::kIsWindows) {
    for (std::uint64_t k = 1; k <= operations; ++k) points.push_back(k);
    return points;
  }
  constexpr std::uint64_t kSample = 25;
  for (std::uint64_t i = 0; i < kSample; ++i) {
    const std::uint64_t k = 1 + i * (operations - 1) / (kSample - 1);
    if (points.empty() || points.back() != k) points.push_back(k);
  }
  return points;
}

// The host operations of `run`, recorded.
std::vector<std::string> RecordOperations(const std::function<void()>& run) {
  host::seam::Reset();
  host::seam::SetRecording(true);
  run();
  std::vector<std::string> calls = host::seam::Recorded();
  host::seam::Reset();
  return calls;
}

// The number of the last (or first) operation that renames something into the game folder
// (or, with `operation`, that starts with it and names the game folder).
std::uint64_t GameRename(const std::vector<std::string>& calls, const World& w, bool last,
                         const std::string& operation = {}) {
  const std::string game = fs::path(w.game).filename().string();
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const bool rename = operation.empty() ? calls[i].rfind("MoveFileReplace", 0) == 0 ||
                                                calls[i].rfind("CopyFileDurably:rename", 0) == 0
                                          : calls[i].rfind(operation, 0) == 0;
    if (!rename || calls[i].find(game) == std::string::npos) continue;
    found = i + 1;
    if (!last) break;
  }
  return found;
}

// Neither the run's mark nor a temporary file is left in the backup folder.
void ExpectNothingOfTheRunLeft(const World& w, const std::string& when) {
  EXPECT_FALSE(Exists(w.package + "/QUARN Backup/Run in progress")) << when;
  for (const auto& [name, state] : Snapshot(w.package)) {
    EXPECT_FALSE(host::IsTemporaryName(host::LastComponent(name))) << when << ": " << name;
  }
}

void PrintInterruptionFigures(const std::string& what, std::uint64_t operations,
                              std::size_t points, std::uint64_t covered, std::uint64_t stopped) {
  // The points are a sample of their own, not the crash loops' steps.
  std::cout << "[ figure ] " << what << ": " << points << " host operations, " << covered
            << " covered\n";
  EXPECT_EQ(covered, points) << what;
  std::cout << "[ figure ] " << what << " stopped: " << stopped << " of " << covered
            << " (the run has " << operations << " host operations)\n";
}

// A request to stop (Ctrl-C) is noted at host operation k of the install: the install rolls
// back as after a failure and says it was interrupted, or, noted after its last change to
// the game, completes.
TEST_F(Reliability, InterruptionAtEveryOperationOfTheInstall) {
  std::vector<std::string> calls;
  std::uint64_t lastChange = 0;
  {
    World w;
    calls = RecordOperations([&] {
      EXPECT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    });
    lastChange = GameRename(calls, w, true);
  }
  ASSERT_GT(lastChange, 0u);
  const std::vector<std::uint64_t> points = InterruptionPoints(calls.size());
  std::uint64_t covered = 0;
  std::uint64_t rolledBack = 0;
  for (const std::uint64_t k : points) {
    World w;
    host::seam::Reset();
    host::seam::Arm(host::seam::Action::kInterrupt, k);
    const sequences::InstallResult result = w.Install();
    host::seam::Reset();
    host::ClearInterruption();
    const std::string when =
        "interrupted at install operation " + std::to_string(k) + "\n" + Describe(result.report);
    if (result.outcome == sequences::InstallOutcome::kInstalled) {
      EXPECT_GT(k, lastChange) << when << "the install went on after the request";
      w.ExpectInstalled(when);
      EXPECT_TRUE(w.Uninstall().succeeded) << when;
    } else {
      ++rolledBack;
      EXPECT_NE(Describe(result.report).find("interrupted"), std::string::npos) << when;
      w.ExpectOriginals(when);
      EXPECT_FALSE(Exists(w.game + "/Data/new3.dat")) << when;
      EXPECT_FALSE(Exists(w.game + "/JXPatch/Back.JX")) << when;
      EXPECT_FALSE(Exists(w.package + "/QUARN Backup/Uninstall.cfg")) << when;
      EXPECT_FALSE(Exists(w.package + "/Temp")) << when;
    }
    ExpectNothingOfTheRunLeft(w, when);
    ++covered;
  }
  PrintInterruptionFigures("install interruptions", calls.size(), points.size(), covered,
                           rolledBack);
}

// A request to stop is noted at host operation k of the uninstall: it finishes the files at
// hand, keeps in the log what is still to do, says so, and a second uninstall finishes.
TEST_F(Reliability, InterruptionAtEveryOperationOfTheUninstall) {
  std::vector<std::string> calls;
  // The last but one saved copy is moved back over (or written beside) its game file at
  // this operation; a request noted up to there leaves at least the last one for a second
  // uninstall.
  std::uint64_t lastButOneCopied = 0;
  {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    calls = RecordOperations([&] { EXPECT_TRUE(w.Uninstall().succeeded); });
    const auto lastRestore = [&](const std::vector<std::string>& list) {
      return std::max(GameRename(list, w, true, "CopyFileToTemporary:write"),
                      GameRename(list, w, true, "MoveFileWithinVolume"));
    };
    const auto upToLast = static_cast<std::ptrdiff_t>(lastRestore(calls) - 1);
    const std::vector<std::string> before(calls.begin(), calls.begin() + upToLast);
    lastButOneCopied = lastRestore(before);
  }
  ASSERT_GT(lastButOneCopied, 0u);
  const std::vector<std::uint64_t> points = InterruptionPoints(calls.size());
  std::uint64_t covered = 0;
  std::uint64_t stopped = 0;
  for (const std::uint64_t k : points) {
    World w;
    ASSERT_EQ(w.Install().outcome, sequences::InstallOutcome::kInstalled);
    host::seam::Reset();
    host::seam::Arm(host::seam::Action::kInterrupt, k);
    const sequences::UninstallResult result = w.Uninstall();
    host::seam::Reset();
    host::ClearInterruption();
    const std::string text = Describe(result.report);
    const std::string when = "interrupted at uninstall operation " + std::to_string(k) + "\n" + text;
    if (result.succeeded) {
      EXPECT_GT(k, lastButOneCopied) << when << "files not begun were restored after the request";
    } else {
      ++stopped;
      EXPECT_NE(text.find("interrupted"), std::string::npos) << when;
      EXPECT_NE(text.find("Uninstall can be run again"), std::string::npos) << when;
      w.ExpectNoSavedCopyLost(when);
      ExpectNothingOfTheRunLeft(w, when);
      const sequences::UninstallResult second = w.Uninstall();
      EXPECT_TRUE(second.succeeded) << when << Describe(second.report);
    }
    w.ExpectOriginals(when);
    ExpectNothingOfTheRunLeft(w, when);
    ++covered;
  }
  PrintInterruptionFigures("uninstall interruptions", calls.size(), points.size(), covered,
                           stopped);
}

// An install killed half way (no handler runs) leaves its mark: `status` says the last
// run was interrupted, and the next install removes what it left and completes.
TEST_F(Reliability, KilledInstallIsReportedAndTheNextInstallCompletesIt) {
  World w;
  std::uint64_t k = 0;
  {
    World counting;
    k = GameRename(RecordOperations([&] { counting.Install(); }), counting, false);
  }
  ASSERT_GT(k, 0u);
  CrashAt(k, Step::kInstall, w.package, w.game);
  {
    InFolder in(w.package);
    const sequences::Status status = sequences::ReadStatus();
    EXPECT_TRUE(status.interrupted);
  }
  const sequences::InstallResult again = w.Install();
  ASSERT_EQ(again.outcome, sequences::InstallOutcome::kInstalled) << Describe(again.report);
  EXPECT_NE(Describe(again.report).find("interrupted"), std::string::npos);
  w.ExpectInstalled("installed after the kill");
  ExpectNothingOfTheRunLeft(w, "installed after the kill");
  {
    InFolder in(w.package);
    EXPECT_FALSE(sequences::ReadStatus().interrupted);
  }
  EXPECT_TRUE(w.Uninstall().succeeded);
  w.ExpectOriginals("uninstalled after the kill");
}

}  // namespace
