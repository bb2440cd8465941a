// Replaying the uninstall log: every saved copy goes back over its game file, and nothing is
// deleted that is still the only copy of an original.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/Engine.h"
#include "engine/Messages.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/Seam.h"
#include "tests/engine_test_support.h"

namespace engine_testing {
namespace {

namespace fs = std::filesystem;

const std::string kFlagText = "This is a flag, do not delete.";

// The whole road: install a package that replaces, adds, patches and saves into a backup
// subfolder, then uninstall. The added file goes too: the install record knows it was new.
TEST_F(EngineTest, InstallThenUninstallGivesTheGameBack) {
  WriteFile(Game("Data/ship1.dat"), "original ship1");
  WriteFile(Game("Data/ship2.dat"), "original ship2 bytes");
  WriteFile(Game("Data/Art/hud2.dat"), "original hud2");
  WriteFile(Game("Data/sub/x.dat"), "original x");
  AddToPackage("ship1.dat", "new ship1");
  AddToPackage("hud2.dat", "new hud2");
  AddToPackage("new3.dat", "new3");
  AddToPackage("sub/x.dat", "new x");
  AddToPackage("ships.pat", MakeBytePatch({{0, {'P'}}, {40, {'!'}}}));
  SetScript("copyfile ship1.dat \\Data\npatchfile ships.pat Data\\ship2.dat\n"
            "copyfile hud2.dat \\Data\\Art\ncopyfile new3.dat \\Data\n"
            "copyfile sub\\x.dat \\Data\n");
  const Tree expected = Snapshot(game);

  engine::Report report;
  ASSERT_EQ(Install(&report), 0) << Describe(report);
  ASSERT_EQ(Uninstall(&report), 0) << Describe(report);
  EXPECT_TRUE(report.Problems().empty()) << Describe(report);
  EXPECT_EQ(Snapshot(game), expected);
  EXPECT_FALSE(Exists(backup));
  EXPECT_FALSE(Exists(staging));
}

class UninstallTest : public EngineTest {
 protected:
  // The state an install of ship1.dat (to \Data) and hud2.dat (to \Data\Art) leaves.
  void SetUp() override {
    EngineTest::SetUp();
    WriteFile(Game("Data/ship1.dat"), "new ship1");
    WriteFile(Game("Data/Art/hud2.dat"), "new hud2");
    WriteFile(backup + "/ship1.dat", "original ship1");
    WriteFile(backup + "/hud2.dat", "original hud2");
    WriteFile(flagPath, kFlagText);
    WriteFile(logPath, LogText("\r\n"));
  }

  std::string LogText(const std::string& end, const std::string& gameLine = "") const {
    return (gameLine.empty() ? game : gameLine) + end + LoggedBackup("ship1.dat") + end +
           LoggedGame("\\Data", "ship1.dat") + end + LoggedBackup("hud2.dat") + end +
           LoggedGame("\\Data\\Art", "hud2.dat") + end;
  }

  void ExpectAllRestored() const {
    EXPECT_EQ(ReadText(Game("Data/ship1.dat")), "original ship1");
    EXPECT_EQ(ReadText(Game("Data/Art/hud2.dat")), "original hud2");
    EXPECT_FALSE(Exists(flagPath));
    EXPECT_FALSE(Exists(backup)) << "the backup folder should be gone with the log and copies";
  }
};

TEST_F(UninstallTest, RestoresEveryPairAndRemovesFlagLogAndBackupFolder) {
  for (const std::string end : {"\r\n", "\n", ""}) {
    SetUp();
    std::string text = LogText(end.empty() ? "\r\n" : end);
    if (end.empty()) text.resize(text.size() - 2);  // no line end after the last line
    WriteFile(logPath, text);
    engine::Report report;
    EXPECT_EQ(Uninstall(&report), 0) << Describe(report);
    EXPECT_FALSE(report.HasWarnings()) << Describe(report);
    ExpectAllRestored();
    EXPECT_TRUE(IsFolder(game + "/JXPatch")) << "the JXPatch folder is not the uninstall's";
  }
}

TEST_F(UninstallTest, GameFolderLineAloneRemovesFlagLogAndFolder) {
  fs::remove(backup + "/ship1.dat");
  fs::remove(backup + "/hud2.dat");
  WriteFile(logPath, game + "\r\n");
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_FALSE(Exists(flagPath));
  EXPECT_FALSE(Exists(backup));
  EXPECT_EQ(ReadText(Game("Data/ship1.dat")), "new ship1");
}

// An empty game folder line would make the flag path "\JXPatch\Back.JX" at the root of the
// drive: the flag step is skipped.
TEST_F(UninstallTest, EmptyLogTouchesNoFlagFile) {
  fs::remove(backup + "/ship1.dat");
  fs::remove(backup + "/hud2.dat");
  WriteFile(logPath, "");
  host::seam::SetRecording(true);
  engine::Report report;
  EXPECT_EQ(Uninstall(&report), 0) << Describe(report);
  for (const std::string& operation : host::seam::Recorded()) {
    EXPECT_EQ(operation.find("Back.JX"), std::string::npos) << operation;
  }
  EXPECT_FALSE(Exists(backup));
  EXPECT_TRUE(Exists(flagPath)) << "no flag file was named, none may go";
}

TEST_F(UninstallTest, GameFileDeletedByThePlayerComesBack) {
  fs::remove(Game("Data/ship1.dat"));
  fs::remove(flagPath);  // the flag file gone too changes nothing
  EXPECT_EQ(Uninstall(), 0);
  ExpectAllRestored();
}

// A pair without a saved copy records a file that the install added: it stays, and that
// is no failure. The same holds for pairs an interrupted uninstall already restored.
TEST_F(UninstallTest, PairWithoutSavedCopyIsNotAFailure) {
  fs::remove(backup + "/ship1.dat");
  engine::Report report;
  EXPECT_EQ(Uninstall(&report), 0) << Describe(report);
  EXPECT_EQ(ReadText(Game("Data/ship1.dat")), "new ship1");
  EXPECT_EQ(ReadText(Game("Data/Art/hud2.dat")), "original hud2");
  EXPECT_FALSE(Exists(backup));
}

// The earlier program logged one saved copy for every "copyfile" of a name, into any
// folder: each pair that names it gets it back, so it is never moved away from the first.
TEST_F(UninstallTest, SavedCopyThatTwoPairsNameGoesBackToBoth) {
  WriteFile(Game("Data/Art/ship1.dat"), "new ship1 in Art");
  WriteFile(logPath, LogText("\r\n") + LoggedBackup("ship1.dat") + "\r\n" +
                         LoggedGame("\\Data\\Art", "ship1.dat") + "\r\n");
  engine::Report report;
  EXPECT_EQ(Uninstall(&report), 0) << Describe(report);
  EXPECT_EQ(ReadText(Game("Data/Art/ship1.dat")), "original ship1");
  ExpectAllRestored();
}

TEST_F(UninstallTest, UnrecordedFileInBackupFolderStaysWithTheFolder) {
  WriteFile(backup + "/notes.txt", "player's notes");
  engine::Report report;
  EXPECT_EQ(Uninstall(&report), 0) << Describe(report);
  EXPECT_TRUE(report.HasWarnings());
  EXPECT_EQ(Snapshot(backup), (Tree{{"notes.txt", ToBytes("player's notes")}}));
  EXPECT_EQ(ReadText(Game("Data/ship1.dat")), "original ship1");
}

TEST_F(UninstallTest, ReadOnlySavedCopyIsDeletedOnceRestored) {
  testing_support::SetReadOnly(backup + "/ship1.dat", true);
  EXPECT_EQ(Uninstall(), 0);
  ExpectAllRestored();
}

// A copy back that fails keeps everything needed to try again: the saved copy, its pair in
// the log, the flag file and the backup folder.
TEST_F(UninstallTest, FileThatCannotBeRestoredKeepsItsCopyAndPair) {
  testing_support::SetReadOnly(Game("Data/Art/hud2.dat"), true);
  engine::Report report;
  EXPECT_NE(Uninstall(&report), 0);
  EXPECT_TRUE(Mentions(report, "run again")) << Describe(report);
  EXPECT_EQ(ReadText(Game("Data/ship1.dat")), "original ship1");
  EXPECT_FALSE(Exists(backup + "/ship1.dat"));
  EXPECT_EQ(ReadText(backup + "/hud2.dat"), "original hud2");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{game, LoggedBackup("hud2.dat"),
                                                  LoggedGame("\\Data\\Art", "hud2.dat")}));
  EXPECT_EQ(ReadText(flagPath), kFlagText);

  testing_support::SetReadOnly(Game("Data/Art/hud2.dat"), false);
  EXPECT_EQ(Uninstall(&report), 0) << Describe(report);
  ExpectAllRestored();
}

TEST_F(UninstallTest, GameFolderGoneKeepsTheSavedCopy) {
  fs::remove_all(game + "/Data/Art");
  EXPECT_NE(Uninstall(), 0);
  EXPECT_EQ(ReadText(backup + "/hud2.dat"), "original hud2");
  EXPECT_EQ(LogLines().size(), 3u);
}

// An install interrupted while writing its last pair leaves a first line without its
// second: that pair is ignored and whatever stands at its saved copy's place stays.
TEST_F(UninstallTest, IncompleteLastPairIsIgnoredAndItsCopyKept) {
  WriteFile(backup + "/new3.dat", "maybe a saved copy");
  WriteFile(logPath, LogText("\r\n") + LoggedBackup("new3.dat") + "\r\n" + game + "\\Da");
  engine::Report report;
  EXPECT_EQ(Uninstall(&report), 0) << Describe(report);
  EXPECT_EQ(ReadText(Game("Data/ship1.dat")), "original ship1");
  EXPECT_EQ(ReadText(backup + "/new3.dat"), "maybe a saved copy");
}

TEST_F(UninstallTest, NoLogMeansNoInstallToUndo) {
  fs::remove(logPath);
  const auto before = World();
  engine::Report report;
  EXPECT_NE(Uninstall(&report), 0);
  EXPECT_TRUE(Mentions(report, "no install to undo")) << Describe(report);
  EXPECT_EQ(World(), before);
}

struct DamagedLog {
  const char* name;
  std::string tail;     // follows the intact first pair; $B: the backup folder
  std::string problem;  // a fragment of the report
};

void PrintTo(const DamagedLog& c, std::ostream* out) { *out << c.name; }

class UninstallDamagedLog : public UninstallTest,
                            public ::testing::WithParamInterface<DamagedLog> {};

// A damaged log restores nothing, not even its intact pairs: nothing is known about what
// the damage hides.
TEST_P(UninstallDamagedLog, ChangesNothing) {
  const DamagedLog& c = GetParam();
  std::string tail = c.tail;
  const std::string savedCopies = package + "\\QUARN Backup";
  for (std::size_t at = tail.find("$B"); at != std::string::npos; at = tail.find("$B", at)) {
    tail.replace(at, 2, savedCopies);
  }
  WriteFile(logPath, game + "\r\n" + LoggedBackup("ship1.dat") + "\r\n" +
                         LoggedGame("\\Data", "ship1.dat") + "\r\n" + tail);
  const auto before = World();
  engine::Report report;
  EXPECT_NE(Uninstall(&report), 0);
  EXPECT_TRUE(Mentions(report, c.problem)) << Describe(report);
  EXPECT_EQ(World(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallDamagedLog,
    ::testing::Values(
        DamagedLog{"overlong_line", std::string(300, 'x') + "\r\n", "line 4"},
        DamagedLog{"saved_copy_outside_backup_folder",
                   "/elsewhere/hud2.dat\r\n/game/hud2.dat\r\n", "line 4"},
        DamagedLog{"pair_of_two_names",
                   "$B\\hud2.dat\r\n/game/other.dat\r\n$B\\x.dat\r\n/game/x.dat\r\n", "line 5"},
        DamagedLog{"drive_letters", "C:\\QUARN Backup\\hud2.dat\r\nC:\\Game\\hud2.dat\r\n",
                   "line 4"}));

#ifndef _WIN32
// A replaced or byte-patched game file keeps its permission bits (a program stays
// executable, a private file private); the saved copy carries them too, and the uninstall
// gives back the saved copy's, whatever the game file has meanwhile.
TEST_F(EngineTest, PermissionBitsSurviveInstallAndUninstall) {
  namespace fs = std::filesystem;
  auto mode = [](const std::string& path) {
    return fs::status(path).permissions() & fs::perms::mask;
  };
  const fs::perms program = fs::perms::owner_all | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec;
  const fs::perms secret = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    std::string file;
    fs::perms perms;
  };
  const std::vector<Case> cases = {{"Data/ship1.dat", program}, {"Data/ship2.dat", secret},
                                   {"Data/ship3.dat", program}, {"Data/ship4.dat", secret}};
  for (const Case& c : cases) {
    WriteFile(Game(c.file), "original " + c.file);
    fs::permissions(Game(c.file), c.perms);
  }
  AddToPackage("ship1.dat", "new ship1");
  AddToPackage("ship2.dat", "new ship2");
  AddToPackage("p.pat", MakeBytePatch({{0, {'P'}}}));
  SetScript("copyfile ship1.dat \\Data\ncopyfile ship2.dat \\Data\n"
            "patchfile p.pat Data\\ship3.dat\npatchfile p.pat Data\\ship4.dat\n");
  engine::Report report;
  ASSERT_EQ(Install(&report), 0) << Describe(report);
  for (const Case& c : cases) {
    EXPECT_EQ(mode(Game(c.file)), c.perms) << c.file << " after the install";
    const std::string saved = backup + "/" + c.file.substr(5);
    EXPECT_EQ(mode(saved), c.perms) << saved;
    fs::permissions(Game(c.file), fs::perms::owner_read | fs::perms::owner_write);
  }
  ASSERT_EQ(Uninstall(&report), 0) << Describe(report);
  for (const Case& c : cases) {
    EXPECT_EQ(ReadText(Game(c.file)), "original " + c.file);
    EXPECT_EQ(mode(Game(c.file)), c.perms) << c.file << " after the uninstall";
  }
}
#else
// A replaced or byte-patched game file keeps its hidden and system attributes; the saved
// copy carries them too, and the uninstall gives back the saved copy's.
TEST_F(EngineTest, AttributesSurviveInstallAndUninstall) {
  const ::DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  auto attributes = [&](const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) & kept;
  };
  for (const std::string file : {"Data/ship1.dat", "Data/ship3.dat"}) {
    WriteFile(Game(file), "original " + file);
    ASSERT_TRUE(::SetFileAttributesA(Game(file).c_str(), kept));
    if (attributes(Game(file)) != kept) GTEST_SKIP() << "the file system keeps no attributes";
  }
  AddToPackage("ship1.dat", "new ship1");
  AddToPackage("p.pat", MakeBytePatch({{0, {'P'}}}));
  SetScript("copyfile ship1.dat \\Data\npatchfile p.pat Data\\ship3.dat\n");
  engine::Report report;
  ASSERT_EQ(Install(&report), 0) << Describe(report);
  for (const std::string file : {"Data/ship1.dat", "Data/ship3.dat"}) {
    EXPECT_EQ(attributes(Game(file)), kept) << file << " after the install";
    EXPECT_EQ(attributes(backup + "/" + file.substr(5)), kept) << file << " saved";
    ::SetFileAttributesA(Game(file).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  ASSERT_EQ(Uninstall(&report), 0) << Describe(report);
  for (const std::string file : {"Data/ship1.dat", "Data/ship3.dat"}) {
    EXPECT_EQ(ReadText(Game(file)), "original " + file);
    EXPECT_EQ(attributes(Game(file)), kept) << file << " after the uninstall";
  }
}
#endif

// Files in the backup folder that no pair of the log names (the log and temporary files
// aside): nothing would ever restore them, and an install refuses to write over them.
std::vector<std::string> UnnamedSavedCopies(const Sandbox& s) {
  engine::UninstallLog log;
  std::string problem;
  if (Exists(s.logPath)) {
    EXPECT_EQ(engine::ReadUninstallLog(s.package.c_str(), &log, &problem),
              engine::LogState::kReadable)
        << problem;
  }
  std::vector<std::string> unnamed;
  for (const auto& [name, content] : Snapshot(s.backup)) {
    if (name.back() == '/' || name == "Uninstall.cfg" || name == "Install.rec" ||
        name == "Run in progress" || host::IsTemporaryName(host::LastComponent(name))) {
      continue;
    }
    const bool named = std::any_of(log.pairs.begin(), log.pairs.end(), [&](const auto& pair) {
      return pair.backupPath == s.LoggedBackup(Win(name));
    });
    if (!named) unnamed.push_back(name);
  }
  return unnamed;
}

// A crash anywhere in an uninstall leaves every original where the next uninstall finds it,
// never a saved copy that no log names, and the next uninstall finishes the job, after
// which the patch installs again.
TEST(UninstallCrash, NextUninstallFinishesTheJob) {
  // Each crash is a forked child. Under Windows the whole-run crash loop of the reliability
  // suite (a child process per crash) covers the same ordering.
  if (host::kIsWindows) GTEST_SKIP() << "needs fork()";
  auto prepare = [](Sandbox& s) {
    WriteFile(s.Game("Data/ship1.dat"), "original ship1");
    WriteFile(s.Game("Data/Art/hud2.dat"), "original hud2");
    MakeFolders(s.game + "/Data/sub");
    WriteFile(s.Game("Data/sub/x.dat"), "original x");
    s.AddToPackage("ship1.dat", "new ship1");
    s.AddToPackage("hud2.dat", "new hud2");
    s.AddToPackage("sub/x.dat", "new x");
    s.SetScript("copyfile ship1.dat \\Data\ncopyfile hud2.dat \\Data\\Art\n"
                "copyfile sub\\x.dat \\Data\n");
    ASSERT_EQ(s.Install(), 0);
  };
  std::uint64_t operations = 0;
  {
    Sandbox s;
    prepare(s);
    operations = CountOperations([&] { EXPECT_EQ(s.Uninstall(), 0); });
  }
  for (std::uint64_t k = 1; k <= operations; ++k) {
    Sandbox s;
    prepare(s);
    EXPECT_EXIT(
        {
          host::seam::Reset();
          host::seam::Arm(host::seam::Action::kCrash, k);
          s.Uninstall();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(host::seam::kCrashExitCode), "")
        << "operation " << k;
    host::seam::Reset();
    EXPECT_EQ(UnnamedSavedCopies(s), std::vector<std::string>{}) << "crash at " << k;
    const bool logLeft = Exists(s.logPath);
    engine::Report report;
    const int again = s.Uninstall(&report);
    if (logLeft) {
      EXPECT_EQ(again, 0) << "crash at " << k << "\n" << Describe(report);
    }
    EXPECT_EQ(ReadText(s.Game("Data/ship1.dat")), "original ship1") << "crash at " << k;
    EXPECT_EQ(ReadText(s.Game("Data/Art/hud2.dat")), "original hud2") << "crash at " << k;
    EXPECT_EQ(ReadText(s.Game("Data/sub/x.dat")), "original x") << "crash at " << k;
    EXPECT_FALSE(Exists(s.logPath)) << "crash at " << k;
    EXPECT_FALSE(Exists(s.backup + "/ship1.dat")) << "crash at " << k;
    EXPECT_EQ(s.Install(&report), 0) << "crash at " << k << "\n" << Describe(report);
  }
}

// A failing operation anywhere in an uninstall: no saved copy is lost, and an uninstall
// run again afterwards completes it.
TEST(UninstallFailure, RunningAgainAfterAnyFailureRestoresEverything) {
  auto prepare = [](Sandbox& s) {
    WriteFile(s.Game("Data/ship1.dat"), "original ship1");
    WriteFile(s.Game("Data/ship2.dat"), "original ship2");
    s.AddToPackage("ship1.dat", "new ship1");
    s.AddToPackage("new3.dat", "new3");
    s.AddToPackage("p.pat", MakeBytePatch({{0, {'P'}}}));
    s.SetScript("copyfile ship1.dat \\Data\ncopyfile new3.dat \\Data\n"
                "patchfile p.pat Data\\ship2.dat\n");
    ASSERT_EQ(s.Install(), 0);
  };
  std::uint64_t operations = 0;
  {
    Sandbox s;
    prepare(s);
    operations = CountOperations([&] { EXPECT_EQ(s.Uninstall(), 0); });
  }
  for (std::uint64_t k = 1; k <= operations; ++k) {
    Sandbox s;
    prepare(s);
    engine::Report report;
    host::seam::Reset();
    host::seam::Arm(host::seam::Action::kFail, k);
    const int result = s.Uninstall(&report);
    host::seam::Reset();
    if (result != 0) {
      EXPECT_TRUE(Exists(s.logPath)) << "a failed uninstall lost its log, operation " << k;
      s.Uninstall();
    }
    EXPECT_EQ(ReadText(s.Game("Data/ship1.dat")), "original ship1") << "operation " << k;
    EXPECT_EQ(ReadText(s.Game("Data/ship2.dat")), "original ship2") << "operation " << k;
    EXPECT_FALSE(Exists(s.Game("Data/new3.dat"))) << "an added file goes, operation " << k;
  }
}

// ---- Judged by the install record ----------------------------------------------------------

// A game with two files that two patch packages both change, each package in a folder of
// its own as players unpack them.
class JudgedUninstall : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteFile(Game("Data/shared.dat"), "original shared");
    WriteFile(Game("Data/ships.lst"), "original ships list");
    AddToPackage("shared.dat", "shared of A");
    AddToPackage("new3.dat", "added by A");
    AddToPackage("ships.pat", MakeBytePatch({{0, {'A'}}}));
    SetScript("copyfile shared.dat \\Data\npatchfile ships.pat Data\\ships.lst\n"
              "copyfile new3.dat \\Data\n");
  }

  // Installs package B (its own folder beside A's) into the same game.
  int InstallOther(engine::Report* report = nullptr) const {
    const std::string folder = other + "/Temp";
    WriteFile(folder + "/Install.cfg",
              "copyfile shared.dat \\Data\npatchfile ships.pat Data\\ships.lst\n");
    WriteFile(folder + "/shared.dat", "shared of B");
    WriteFile(folder + "/ships.pat", MakeBytePatch({{1, {'B'}}}));
    engine::StagedSet staged;
    for (const char* name : {"Install.cfg", "shared.dat", "ships.pat"}) {
      staged.files.push_back(other + "\\Temp\\" + name);
    }
    staged.folders.push_back(other + "\\Temp");
    return engine::RunInstallScript(other.c_str(), game.c_str(), staged, report);
  }

  int Force(engine::Report* report) const {
    return engine::RunUninstall(package.c_str(), report, {},
                                engine::ChangedFiles::kKeepAndRestore);
  }

  static std::string Named(const std::string& relative) {
    return host::kIsWindows ? Win(relative) : relative;
  }

  const std::string other = temp / "Other Patch";
};

TEST_F(JudgedUninstall, SecondPatchUninstalledFirstGivesTheOriginalsBack) {
  const Tree original = Snapshot(game);
  ASSERT_EQ(Install(), 0);
  engine::Report report;
  ASSERT_EQ(InstallOther(&report), 0) << Describe(report);

  const auto before = World();
  EXPECT_NE(Uninstall(&report), 0);
  EXPECT_TRUE(Mentions(report, Named("Data/shared.dat") + " and " + Named("Data/ships.lst") +
                                   " were changed after this patch was installed. If you "
                                   "installed another patch after this one, uninstall that "
                                   "one first."))
      << Describe(report);
  EXPECT_EQ(World(), before) << "a refused uninstall changes nothing";

  engine::Report second;
  ASSERT_EQ(engine::RunUninstall(other.c_str(), &second), 0) << Describe(second);
  engine::Report first;
  ASSERT_EQ(Uninstall(&first), 0) << Describe(first);
  EXPECT_EQ(Snapshot(game), original) << "the originals back, the added file gone";
  EXPECT_FALSE(Exists(backup));
}

// A file is read only when its size matches a recorded one: an edit that keeps the size
// must be found like one that changes it.
TEST_F(JudgedUninstall, FileEditedSinceIsKeptAsideOnlyWhenThePlayerSaysSo) {
  for (const char* edit : {"edited by the player", "shared of Z"}) {
    SCOPED_TRACE(edit);
    ASSERT_EQ(Install(), 0);
    WriteFile(Game("Data/shared.dat"), edit);
    const auto before = World();
    engine::Report refused;
    EXPECT_NE(Uninstall(&refused), 0);
    EXPECT_TRUE(Mentions(refused, Named("Data/shared.dat") +
                                      " was changed after this patch was installed."))
        << Describe(refused);
    EXPECT_EQ(World(), before) << "the player's edit would be lost";

    engine::Report forced;
    ASSERT_EQ(Force(&forced), 0) << Describe(forced);
    EXPECT_EQ(ReadText(Game("Data/shared.dat")), "original shared");
    EXPECT_EQ(ReadText(Game("Data/ships.lst")), "original ships list");
    EXPECT_EQ(ReadText(backup + "/Changed files/Data/shared.dat"), edit);
    EXPECT_TRUE(Mentions(forced, "Changed files")) << Describe(forced);
    EXPECT_FALSE(Exists(logPath));
    fs::remove_all(backup);  // the kept version is the player's to take
  }
}

TEST_F(JudgedUninstall, MissingOrAlteredSavedCopyFailsBeforeAnythingChanges) {
  // Altered to another size, and to the original's size.
  for (const char* damage : {"deleted", "not the original", "original sharex"}) {
    const bool deleted = std::string(damage) == "deleted";
    SCOPED_TRACE(damage);
    ASSERT_EQ(Install(), 0);
    if (deleted) {
      fs::remove(backup + "/shared.dat");
    } else {
      WriteFile(backup + "/shared.dat", damage);
    }
    const auto before = World();
    engine::Report report;
    EXPECT_NE(Uninstall(&report), 0);
    EXPECT_TRUE(Mentions(report, "The saved copy of " + Named("Data/shared.dat") +
                                     (deleted ? " is missing from \"QUARN Backup\"; nothing was "
                                                "changed."
                                              : " in \"QUARN Backup\" is not the original")))
        << Describe(report);
    EXPECT_EQ(World(), before);
    WriteFile(backup + "/shared.dat", "original shared");
    ASSERT_EQ(Uninstall(&report), 0) << Describe(report);
  }
}

TEST_F(JudgedUninstall, DamagedLogBesideTheRecordIsCompletedFromIt) {
  struct Damage {
    const char* name;
    std::function<void(JudgedUninstall&)> apply;
  };
  const std::vector<Damage> damages{
      {"emptied", [](JudgedUninstall& t) { WriteFile(t.logPath, ""); }},
      {"game folder line alone", [](JudgedUninstall& t) { WriteFile(t.logPath, t.game + "\r\n"); }},
      {"last pair cut",
       [](JudgedUninstall& t) {
         const std::vector<std::string> lines = t.LogLines();
         std::string text;
         for (std::size_t i = 0; i + 2 < lines.size(); ++i) text += lines[i] + "\r\n";
         WriteFile(t.logPath, text);
       }},
      {"deleted", [](JudgedUninstall& t) { fs::remove(t.logPath); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const Tree original = Snapshot(game);
    ASSERT_EQ(Install(), 0);
    damage.apply(*this);
    engine::Report report;
    ASSERT_EQ(Uninstall(&report), 0) << Describe(report);
    EXPECT_TRUE(Mentions(report, "install record")) << Describe(report);
    EXPECT_EQ(Snapshot(game), original);
    EXPECT_FALSE(Exists(backup));
  }
}

// The log is checked against the record pair by pair: a pair named twice (as logs of the
// earlier program can hold) still restores, a pair the record lacks stops everything.
TEST_F(JudgedUninstall, LogPairsAreCheckedAgainstTheRecord) {
  struct Edit {
    const char* name;
    std::function<std::vector<std::string>(const std::vector<std::string>&)> apply;
    bool undone;
  };
  const std::vector<Edit> edits{
      {"first pair twice",
       [](const std::vector<std::string>& lines) {
         std::vector<std::string> edited = lines;
         edited.push_back(lines[1]);
         edited.push_back(lines[2]);
         return edited;
       },
       true},
      {"pair the record lacks",
       [this](const std::vector<std::string>& lines) {
         std::vector<std::string> edited = lines;
         edited.push_back(LoggedBackup("extra.dat"));
         edited.push_back(LoggedGame("\\Data", "extra.dat"));
         return edited;
       },
       false},
  };
  for (const Edit& edit : edits) {  // the refused one last: it leaves its install
    SCOPED_TRACE(edit.name);
    const Tree original = Snapshot(game);
    ASSERT_EQ(Install(), 0);
    std::string text;
    for (const std::string& line : edit.apply(LogLines())) text += line + "\r\n";
    WriteFile(logPath, text);
    engine::Report report;
    if (edit.undone) {
      ASSERT_EQ(Uninstall(&report), 0) << Describe(report);
      EXPECT_EQ(Snapshot(game), original);
      EXPECT_FALSE(Exists(backup));
      continue;
    }
    const auto before = World();
    EXPECT_NE(Uninstall(&report), 0);
    EXPECT_TRUE(Mentions(report, "The install record does not list")) << Describe(report);
    EXPECT_EQ(World(), before);
  }
}

TEST(ChangedFilesMessage, NamesAtMostFiveFiles) {
  const std::vector<std::string> seven{"a", "b", "c", "d", "e", "f", "g"};
  EXPECT_EQ(engine::messages::ChangedAfterInstall({"a"}).substr(0, 6), "a was ");
  EXPECT_EQ(engine::messages::ChangedAfterInstall({"a", "b", "c"}).substr(0, 17),
            "a, b and c were c");
  EXPECT_EQ(engine::messages::ChangedAfterInstall(seven).substr(0, 31),
            "a, b, c, d, e and 2 more were c");
}

}  // namespace
}  // namespace engine_testing
