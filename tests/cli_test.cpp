// End-to-end tests of kyrpatch: real packages in a fresh package folder, a real game folder,
// the command line run in-process (the same code as the program's main).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "engine/BytePatch.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/Seam.h"
#include "tests/support/RunKyrpatch.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"

namespace {

using testing_support::Bytes;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::Snapshot;
using testing_support::TempDir;
using testing_support::ToBytes;
using testing_support::WriteFile;
using testing_support::ZipBuilder;

// 13 header bytes, a count, then records of offset, length and data.
Bytes BytePatch(const std::vector<std::pair<std::uint32_t, std::string>>& records) {
  // The finished patch for {{6, "115"}} is 23 bytes: the 13 header bytes, a count of 1 stored low
  // byte first, the offset 6 as four bytes low byte first, a length byte of 3, then "115". Applied
  // to "speed=090 turn=070", offset 6 is where "090" starts, so the result is "speed=115
  // turn=070".
  Bytes patch = ToBytes("KYR PATCH 1.0");
  patch.push_back(static_cast<std::uint8_t>(records.size() & 0xFF));
  patch.push_back(static_cast<std::uint8_t>(records.size() >> 8));
  for (const auto& [offset, data] : records) {
    for (int shift = 0; shift < 32; shift += 8) {
      patch.push_back(static_cast<std::uint8_t>(offset >> shift));
    }
    // The length is a single byte, so each record's data must stay below 256 bytes for the count
    // to match the data that follows.
    patch.push_back(static_cast<std::uint8_t>(data.size()));
    patch.insert(patch.end(), data.begin(), data.end());
  }
  return patch;
}

// A byte patch made by kyrpatch's own maker, with the CRC-32 of both files in its header.
Bytes MarkedPatch(const std::string& from, const std::string& to) {
  Bytes patch;
  std::size_t records = 0;
  // An EXPECT rather than an ASSERT, because this helper returns a value; if the maker refuses,
  // the test goes on with whatever `patch` holds and the failure is still reported.
  EXPECT_EQ(engine::MakeBytePatch(ToBytes(from), ToBytes(to), &patch, &records),
            engine::MakeRefusal::kNone);
  return patch;
}

// Entry options that store data without compression, so the entry's bytes in the archive are the
// file's own bytes and one flipped byte changes its content.
testing_support::ZipEntryOptions Stored() {
  testing_support::ZipEntryOptions options;
  options.method = testing_support::ZipMethod::kStored;
  return options;
}

using testing_support::Outcome;

class KyrpatchTest : public ::testing::Test {
 protected:
  // Each test starts from the same game: three originals in three folders, including one in a
  // subfolder of Data, plus an empty JXPatch folder where an install writes its flag file. Both
  // folder names hold a space, so paths that are shown must be quoted.
  void SetUp() override {
    char current[host::kMaxPath];
    // The current directory is saved here because TearDown must put it back, so a test that leaves
    // it elsewhere does not affect the tests after it.
    ASSERT_GT(host::GetCurrentDirectoryA(host::kMaxPath, current), 0u);
    previousDirectory_ = current;
    package_ = root_ / "patch folder";
    game_ = root_ / "Game Folder";
    testing_support::MakeFolders(package_);
    WriteFile(game_ + "/Data/ship1.dat", "original ship one");
    WriteFile(game_ + "/Data/Art/hud2.dat", "original hud two");
    WriteFile(game_ + "/Flight/ships.lst", "speed=090 turn=070");
    testing_support::MakeFolders(game_ + "/JXPatch");
  }

  void TearDown() override { host::SetCurrentDirectoryA(previousDirectory_.c_str()); }

  // The package every test installs unless it builds its own: two replacements (one in a
  // package subfolder), a new file, and a byte patch.
  void WritePackage() {
    // "copyfile Art\\hud2.dat \\Data" takes the package's Art/hud2.dat into Data/Art in the game,
    // and the byte patch rewrites Flight/ships.lst in place. The lines end in CRLF, as the install
    // script is read.
    ZipBuilder(package_ + "/Kyr.jxf")
        .AddFile("Install.cfg",
                 "copyfile ship1.dat \\Data\r\n"
                 "copyfile kyr9.dat \\Data\r\n"
                 "copyfile Art\\hud2.dat \\Data\r\n"
                 "patchfile speed.bpf Flight\\ships.lst\r\n")
        .AddFile("ship1.dat", "patched ship one")
        .AddFile("kyr9.dat", "a new ship")
        .AddFile("Art/hud2.dat", "patched hud two")
        .AddFile("speed.bpf", BytePatch({{6, "115"}}))
        .Finish();
  }

  // Each run starts in the package folder and returns the exit code and the text written to
  // standard output and standard error.
  Outcome Run(const std::vector<std::string>& args) {
    return testing_support::RunKyrpatch(package_, args, previousDirectory_);
  }

  // Every path below lives under this temporary folder, so the whole state a test makes can be
  // compared with Snapshot(root_.path()).
  TempDir root_;
  std::string package_;
  std::string game_;
  std::string previousDirectory_;
};

TEST_F(KyrpatchTest, InstallThenUninstallGivesBackEveryOriginalByte) {
  WritePackage();
  // Taken before the install, so the final comparison proves that the uninstall put back every
  // byte and removed the added kyr9.dat.
  const auto before = Snapshot(game_);

  const Outcome install = Run({"install", "--game", game_});
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(install.out, "Patch Installed!\n");
  EXPECT_EQ(install.err, "");
  EXPECT_EQ(ReadText(game_ + "/Data/ship1.dat"), "patched ship one");
  EXPECT_EQ(ReadText(game_ + "/Data/kyr9.dat"), "a new ship");
  EXPECT_EQ(ReadText(game_ + "/Data/Art/hud2.dat"), "patched hud two");
  EXPECT_EQ(ReadText(game_ + "/Flight/ships.lst"), "speed=115 turn=070");
  EXPECT_EQ(ReadText(game_ + "/JXPatch/Back.JX"), "This is a flag, do not delete.");
  // The Temp folder empties and disappears after the install because nothing else was put in it; a
  // later test shows it stays when it holds other files.
  EXPECT_FALSE(Exists(package_ + "/Temp")) << "the staging folder is cleaned up";

  const Outcome status = Run({"status"});
  EXPECT_EQ(status.code, 0);
  // The log holds the full path the way the system writes it ('\' on Windows).
  const std::string firstLine = status.out.substr(0, status.out.find('\n'));
  EXPECT_TRUE(host::SamePath(firstLine, "Installed into: \"" + game_ + "\"")) << status.out;
  EXPECT_NE(status.out.find("kyr9.dat: as installed (no original: Uninstall removes it)"),
            std::string::npos)
      << "kyr9.dat had no original, and the uninstall below removes it: " << status.out;

  const Outcome uninstall = Run({"uninstall"});
  ASSERT_EQ(uninstall.code, 0) << uninstall.err;
  EXPECT_EQ(uninstall.out, "Patch Uninstalled!\n");

  // The added file goes too: the game is as before.
  EXPECT_EQ(Snapshot(game_), before);
  // With nothing kept aside, the backup folder is removed whole by a clean uninstall.
  EXPECT_FALSE(Exists(package_ + "/QUARN Backup"));
  EXPECT_EQ(Run({"status"}).out, "No install is recorded in this package folder.\n");

  // A file changed since the install is kept aside only with --force.
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  // The player's edit makes the game file differ from what was installed, so a plain uninstall
  // must refuse. The message must also name the --force command that gets past the refusal.
  WriteFile(game_ + "/Data/ship1.dat", "edited by the player");
  const Outcome refused = Run({"uninstall"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("was changed after this patch was installed"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("kyrpatch uninstall --force"), std::string::npos) << refused.err;
  const Outcome forced = Run({"uninstall", "--force"});
  ASSERT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(ReadText(game_ + "/Data/ship1.dat"), "original ship one");
  // --force moves the edited file into "Changed files", under its game-relative path, before it
  // puts the original back, so the player's edit is not lost.
  EXPECT_EQ(ReadText(package_ + "/QUARN Backup/Changed files/Data/ship1.dat"),
            "edited by the player");

  // The kept versions stay through a later install and uninstall, said as what they are.
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  const Outcome later = Run({"uninstall"});
  ASSERT_EQ(later.code, 0) << later.err;
  EXPECT_NE(later.err.find("an earlier uninstall kept aside"), std::string::npos) << later.err;
  EXPECT_EQ(ReadText(package_ + "/QUARN Backup/Changed files/Data/ship1.dat"),
            "edited by the player");
}

// status judges every file the install record lists as the uninstall will: a line each,
// with the game-relative name, also when the uninstall log was emptied.
TEST_F(KyrpatchTest, StatusSaysWhatEachFileHoldsNow) {
  WritePackage();
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  // Status prints game-relative names with the system's separator, so the expected lines use '\'
  // on Windows only.
  auto native = [](std::string name) {
    if (host::kIsWindows) std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  };
  WriteFile(game_ + "/Data/ship1.dat", "edited by the player");
  // Four different states are set up: ship1.dat is edited, hud2.dat loses its saved copy in the
  // backup, ships.lst is written back to its text from before the install, and kyr9.dat is left as
  // installed.
  std::filesystem::remove(package_ + "/QUARN Backup/Art/hud2.dat");
  WriteFile(game_ + "/Flight/ships.lst", "speed=090 turn=070");
  const std::vector<std::string> changed = {
      "  replaced  " + native("Data/ship1.dat") +
          ": changed since the install (uninstall --force keeps it aside, then puts the "
          "original back)",
      "  added     " + native("Data/kyr9.dat") +
          ": as installed (no original: Uninstall removes it)",
      "  replaced  " + native("Data/Art/hud2.dat") +
          ": as installed; its saved copy is missing from \"QUARN Backup\"",
      "  replaced  " + native("Flight/ships.lst") + ": back to its original",
  };
  // The first line of status ("Installed into: ...") is cut off, so only the per-file lines in
  // install order are compared.
  auto expectLines = [&](const std::vector<std::string>& lines, const char* when) {
    const Outcome status = Run({"status"});
    EXPECT_EQ(status.code, 0) << when << ": " << status.err;
    std::string expected;
    for (const std::string& line : lines) expected += line + "\n";
    EXPECT_EQ(status.out.substr(status.out.find('\n') + 1), expected) << when;
  };
  expectLines(changed, "after the edits");

  // The record names every file, so an emptied log loses none of them; a game file that is
  // gone gets its original back.
  WriteFile(package_ + "/QUARN Backup/Uninstall.cfg", "");
  std::filesystem::remove(game_ + "/Data/ship1.dat");
  std::vector<std::string> emptied = changed;
  emptied[0] = "  replaced  " + native("Data/ship1.dat") +
               ": missing (Uninstall puts the original back)";
  expectLines(emptied, "with an emptied log and a deleted game file");
  // The missing saved copy of hud2.dat makes the uninstall refuse. Checking status again shows
  // that the refusal changed neither the game files nor the record.
  const Outcome refused = Run({"uninstall"});
  EXPECT_EQ(refused.code, 1) << "a saved copy is missing";
  expectLines(emptied, "after the refused uninstall");
}

TEST_F(KyrpatchTest, MissingPackageSaysSoAndChangesNothing) {
  // No package has been written, so the whole temporary tree must come out of the failed install
  // exactly as it went in.
  const auto before = Snapshot(root_.path());
  const Outcome install = Run({"install", "--game", game_});
  EXPECT_EQ(install.code, 1);
  EXPECT_EQ(install.out, "");
  EXPECT_EQ(install.err, "Can't find installion package!  Aborting install!\n");
  EXPECT_EQ(Snapshot(root_.path()), before);
  EXPECT_FALSE(Exists(package_ + "/QUARN Backup"));
}

TEST_F(KyrpatchTest, DamagedPackageLeavesTheGameUntouched) {
  // `damage` is a plain function pointer, which works because both lambdas below capture nothing.
  struct Case {
    const char* name;
    void (*damage)(const std::string& archive);
  };
  const Case cases[] = {
      {"no ZIP archive", [](const std::string& archive) { WriteFile(archive, "not a zip"); }},
      {"data no longer match their CRC-32",
       [](const std::string& archive) { testing_support::FlipZipDataByte(archive, "ship1.dat"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The package is rebuilt for each case, because each case damages it after it is built.
    ZipBuilder(package_ + "/Kyr.jxf")
        .AddFile("Install.cfg", "copyfile ship1.dat \\Data\r\n")
        .AddFile("ship1.dat", "patched ship one", Stored())
        .Finish();
    c.damage(package_ + "/Kyr.jxf");
    const auto game = Snapshot(game_);

    const Outcome install = Run({"install", "--game", game_});
    EXPECT_EQ(install.code, 1);
    EXPECT_EQ(install.out, "");
    EXPECT_NE(install.err.find("Patch not installed."), std::string::npos) << install.err;
    EXPECT_NE(install.err.find("The package Kyr.jxf is damaged or incomplete"), std::string::npos)
        << install.err;
    EXPECT_NE(install.err.find("Nothing was installed: the game files are unchanged."),
              std::string::npos)
        << install.err;
    // The advice begins its own line, so the search looks for the newline in front of it.
    EXPECT_NE(install.err.find("\nDownload the patch again"), std::string::npos) << install.err;
    EXPECT_EQ(Snapshot(game_), game);
    EXPECT_FALSE(Exists(package_ + "/Temp/ship1.dat")) << "nothing of the package is left";
    EXPECT_FALSE(Exists(package_ + "/QUARN Backup")) << "a refused install made it";
  }
}

// The backup folder is made before the package is extracted. When it cannot be made and
// nothing stands in its place, the install stops there and says so.
TEST_F(KyrpatchTest, BackupFolderThatCannotBeMadeStopsTheInstall) {
  WritePackage();
  // The first install only records the host calls it makes. It must succeed so that the position
  // of the backup folder's CreateDirectoryA call is known.
  host::seam::Reset();
  host::seam::SetRecording(true);
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  const std::vector<std::string> calls = host::seam::Recorded();
  host::seam::Reset();
  // The uninstall puts game and package back as they were, so the next install makes the same
  // calls in the same order and the recorded position still points at the same call.
  ASSERT_EQ(Run({"uninstall"}).code, 0);
  const auto made = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    // A call that starts with "CreateDirectoryA " and whose last 12 characters are "QUARN Backup",
    // the exact length of that name, is the one that makes the backup folder.
    return call.rfind("CreateDirectoryA ", 0) == 0 &&
           call.size() > 12 && call.compare(call.size() - 12, 12, "QUARN Backup") == 0;
  });
  ASSERT_NE(made, calls.end());

  const auto before = Snapshot(root_.path());
  host::seam::Reset();
  // The position plus one is armed, so that this same CreateDirectoryA call fails in the next run
  // while every call before it goes through.
  host::seam::Arm(host::seam::Action::kFail, static_cast<std::uint64_t>(made - calls.begin()) + 1);
  const Outcome install = Run({"install", "--game", game_});
  // The seam is reset at once, so that the failure armed above cannot reach any later run.
  host::seam::Reset();
  EXPECT_EQ(install.code, 1);
  EXPECT_NE(install.err.find("\"QUARN Backup\" could not be made"), std::string::npos)
      << install.err;
  EXPECT_EQ(Snapshot(root_.path()), before);
  EXPECT_FALSE(Exists(package_ + "/Temp"));
}

TEST_F(KyrpatchTest, SecondInstallBeforeUninstallKeepsTheTrueOriginals) {
  WritePackage();
  const auto before = Snapshot(game_);
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  // The second install runs over files that the first one already patched. ships.lst still reads
  // 115 because the patch writes the same bytes again.
  const Outcome second = Run({"install", "--game", game_});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(ReadText(game_ + "/Flight/ships.lst"), "speed=115 turn=070");

  ASSERT_EQ(Run({"uninstall"}).code, 0);
  auto after = Snapshot(game_);
  // kyr9.dat is left out of the comparison, so what is checked is that every replaced or patched
  // file got its contents from before the first install.
  std::erase_if(after, [](const auto& file) { return file.first == "Data/kyr9.dat"; });
  EXPECT_EQ(after, before) << "a second install must not save patched files as originals";
}

TEST_F(KyrpatchTest, StagingFolderKeepsFilesThatAreNotThePackages) {
  WritePackage();
  // A file of the player's in the staging folder must come out of the install untouched, while
  // every file the package put there is removed.
  WriteFile(package_ + "/Temp/notes.txt", "the player's own file");
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  EXPECT_EQ(ReadText(package_ + "/Temp/notes.txt"), "the player's own file");
  EXPECT_FALSE(Exists(package_ + "/Temp/ship1.dat"));
  EXPECT_FALSE(Exists(package_ + "/Temp/Art"));
}

// A file of the player's where the package would write is never written over: the install
// fails before extracting anything and names it. The same names left by an interrupted run
// that listed them before extracting are leftovers, removed by the next install.
TEST_F(KyrpatchTest, PlayersFileInTheStagingFolderIsInTheWayLeftoversAreNot) {
  struct Case {
    // Each path is relative to the Temp folder. The last case makes a file named Art where the
    // package needs a folder.
    std::string stagingFile;  // below the staging folder
    std::string shown;        // as the message names it
  };
  // The message names paths with the system's separator, so the expected text does too.
  const std::string sep = host::kIsWindows ? "\\" : "/";
  for (const Case& c : {Case{"ship1.dat", "Temp" + sep + "ship1.dat"},
                        Case{"Art/hud2.dat", "Temp" + sep + "Art" + sep + "hud2.dat"},
                        Case{"Art", "Temp" + sep + "Art"}}) {
    WritePackage();
    // The player's file is written at a place the package's extraction would use.
    WriteFile(package_ + "/Temp/" + c.stagingFile, "the player's own file");
    const auto before = Snapshot(game_);
    const Outcome refused = Run({"install", "--game", game_});
    EXPECT_EQ(refused.code, 1) << c.stagingFile;
    EXPECT_NE(refused.err.find(c.shown + " is in the way: move it out of the Temp folder"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadText(package_ + "/Temp/" + c.stagingFile), "the player's own file");
    EXPECT_FALSE(Exists(package_ + "/Temp/kyr9.dat")) << "nothing was extracted";
    EXPECT_EQ(Snapshot(game_), before);
    EXPECT_FALSE(Exists(package_ + "/QUARN Backup"));

    // The same file named by the list of an install that was interrupted.
    WriteFile(package_ + "/QUARN Backup/Staging list.txt",
              "D Art\r\nF " + c.stagingFile + "\r\n");
    const Outcome installed = Run({"install", "--game", game_});
    EXPECT_EQ(installed.code, 0) << installed.err;
    EXPECT_FALSE(Exists(package_ + "/Temp")) << c.stagingFile;
    EXPECT_FALSE(Exists(package_ + "/QUARN Backup/Staging list.txt"));
    // The uninstall restores game and package, so the next case starts from the same state.
    ASSERT_EQ(Run({"uninstall"}).code, 0);
  }
}

TEST_F(KyrpatchTest, GameFolderThatDoesNotExistIsRefusedBeforeAnythingChanges) {
  WritePackage();
  const auto before = Snapshot(root_.path());
  // The game folder does not exist, so no file anywhere under the root may be created or changed.
  const Outcome install = Run({"install", "--game", root_ / "no such game"});
  EXPECT_EQ(install.code, 1);
  EXPECT_NE(install.err.find("does not exist"), std::string::npos) << install.err;
  EXPECT_EQ(Snapshot(root_.path()), before);
}

// A game folder whose name holds a line break could never be uninstalled (the log holds one
// path per line): refused before the package is even unpacked.
TEST_F(KyrpatchTest, GameFolderWithALineBreakIsRefusedBeforeAnythingChanges) {
  // The test needs a folder name that holds a newline, which can only be made outside Windows.
  if (host::kIsWindows) GTEST_SKIP() << "Windows names hold no line breaks";
  WritePackage();
  const std::string odd = root_ / "Game\nFolder";
  // The folder exists and has a Data folder, so the only reason left for the refusal is the line
  // break in its name.
  testing_support::MakeFolders(odd + "/Data");
  const auto before = Snapshot(root_.path());
  const Outcome install = Run({"install", "--game", odd});
  EXPECT_EQ(install.code, 1);
  EXPECT_NE(install.err.find("control character"), std::string::npos) << install.err;
  EXPECT_EQ(Snapshot(root_.path()), before);
}

// What an interrupted install listed and left in the staging folder goes with the next
// uninstall too; the player's own files there stay.
TEST_F(KyrpatchTest, UninstallRemovesTheLeftoversOfAnInterruptedInstall) {
  WritePackage();
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  // The install cleaned Temp and removed its staging list. These writes bring back the state that
  // an interrupted run would leave: a listed file, and a list naming it and its Art folder.
  WriteFile(package_ + "/Temp/Art/hud2.dat", "left by the interrupted run");
  WriteFile(package_ + "/Temp/notes.txt", "the player's own file");
  WriteFile(package_ + "/QUARN Backup/Staging list.txt",
            "D Art\r\nF Install.cfg\r\nF Art\\hud2.dat\r\n");
  const Outcome uninstall = Run({"uninstall"});
  EXPECT_EQ(uninstall.code, 0) << uninstall.err;
  // The listed Art folder goes because it held only listed files. notes.txt was never listed, so
  // it stays.
  EXPECT_FALSE(Exists(package_ + "/Temp/Art"));
  EXPECT_EQ(ReadText(package_ + "/Temp/notes.txt"), "the player's own file");
  EXPECT_FALSE(Exists(package_ + "/QUARN Backup"));
}

TEST_F(KyrpatchTest, UninstallWithoutAnInstallSaysThereIsNothingToUninstall) {
  const Outcome uninstall = Run({"uninstall"});
  EXPECT_EQ(uninstall.code, 1);
  EXPECT_EQ(uninstall.out, "");
  EXPECT_EQ(uninstall.err, "No install is recorded in this folder: there is nothing to uninstall.\n");
}

// `path` with the system's own separators, as the program writes paths.
std::string Native(std::string path) {
  if (host::kIsWindows) {
    std::replace(path.begin(), path.end(), '/', '\\');
  } else {
    std::replace(path.begin(), path.end(), '\\', '/');
  }
  return path;
}

// A whole path as messages show it: in quotes when it holds a space.
std::string Shown(const std::string& path) {
  // Example: a path such as /tmp/x/Game Folder is shown as "/tmp/x/Game Folder", while a path with
  // no space is shown as it is.
  return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

TEST_F(KyrpatchTest, UninstallFromAMovedPackageFolderSaysItMoved) {
  WritePackage();
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  const std::string moved = root_ / "moved folder";
  // The rename moves the backup and its record along with the folder. The record still names the
  // old location.
  std::filesystem::rename(package_, moved);
  const Outcome uninstall = testing_support::RunKyrpatch(moved, {"uninstall"}, previousDirectory_);
  EXPECT_EQ(uninstall.code, 1);
  EXPECT_NE(uninstall.err.find("The package folder was moved since the install"), std::string::npos)
      << uninstall.err;
  // The old location is matched in its native form, since that is how the program writes paths.
  EXPECT_NE(uninstall.err.find(Native(package_)), std::string::npos)
      << "says where it was: " << uninstall.err;
  // A moved folder must be reported as moved; an error calling the record damaged would mislead
  // the player.
  EXPECT_EQ(uninstall.err.find("damaged"), std::string::npos) << uninstall.err;
  EXPECT_EQ(ReadText(game_ + "/Data/ship1.dat"), "patched ship one") << "nothing was undone";
}

// The game folder as players type or paste it: each form names the same folder, and the
// log records it cleaned, so a second install through another form is the same install.
TEST_F(KyrpatchTest, GameFolderIsTakenAsPlayersTypeIt) {
  WritePackage();
  char separator[] = {host::kIsWindows ? '\\' : '/', '\0'};
  // package_ and game_ are siblings under root_, so "../Game Folder", taken from the package
  // folder where each run starts, names the game.
  const std::string relative = std::string("..") + separator + "Game Folder";
  const std::vector<std::string> typed = {
      game_ + separator,                        // a trailing separator
      game_ + separator + separator,            // several
      "\"" + game_ + "\"",                       // Explorer's "Copy as path"
      "  " + game_ + " \t",                      // white space around it
      "\"" + relative + separator + " \"",       // ... and inside the quotes
      relative,                                 // relative to -C DIR, as the help says
  };
  // Every form is installed in turn over the same game. The status line must show the same cleaned
  // path each time, so the log treats them all as one install.
  for (const std::string& form : typed) {
    SCOPED_TRACE(form);
    const Outcome install = Run({"install", "--game", form});
    ASSERT_EQ(install.code, 0) << install.err;
    const Outcome status = Run({"status"});
    const std::string firstLine = status.out.substr(0, status.out.find('\n'));
    EXPECT_EQ(firstLine, "Installed into: \"" + Native(game_) + "\"") << "quoted: it holds a space";
  }
  EXPECT_EQ(ReadText(game_ + "/Data/ship1.dat"), "patched ship one");
  ASSERT_EQ(Run({"uninstall"}).code, 0);
  // Several installs in a row, then one uninstall, give back the file from before the first
  // install, so no later install saved a patched file as the original.
  EXPECT_EQ(ReadText(game_ + "/Data/ship1.dat"), "original ship one") << "the true original is back";
}

#ifndef _WIN32
// An older version recorded the folder as typed, trailing separator included: its game files
// read "…/Game Folder//Data/ship1.dat", and they are the same files.
TEST_F(KyrpatchTest, LogOfAFolderTypedWithATrailingSeparatorIsTheSameInstall) {
  WritePackage();
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  const std::string log = package_ + "/QUARN Backup/Uninstall.cfg";
  std::string text = ReadText(log);
  // Each game path that a '\' follows gets a second '\': "<game>\Data\ship1.dat" becomes
  // "<game>\\Data\ship1.dat". The position moves past both separators so the one just added is not
  // found again. The log's first line, which holds the folder alone, is not followed by '\' and
  // stays as it is.
  for (std::size_t at = 0; (at = text.find(game_ + "\\", at)) != std::string::npos;) {
    text.replace(at, game_.size(), game_ + "\\");
    at += game_.size() + 2;
  }
  WriteFile(log, text);
  // The install must treat the altered entries as the files it already knows. Otherwise it would
  // save patched files as originals, and the uninstall below would not give back "original ship
  // one".
  const Outcome again = Run({"install", "--game", game_});
  EXPECT_EQ(again.code, 0) << again.err;
  ASSERT_EQ(Run({"uninstall"}).code, 0);
  EXPECT_EQ(ReadText(game_ + "/Data/ship1.dat"), "original ship one");
}

TEST_F(KyrpatchTest, GameFolderFromTheHomeFolderOrAsItsWindowsPath) {
  WritePackage();
  const std::string home = root_ / "home";
  // A fake Wine prefix: dosdevices/c: is a symlink to ../drive_c, so a C: path can be turned into
  // a path under this prefix.
  const std::string prefix = home + "/.wine";
  testing_support::MakeFolders(prefix + "/drive_c/Games");
  testing_support::MakeFolders(prefix + "/dosdevices");
  ASSERT_EQ(symlink("../drive_c", (prefix + "/dosdevices/c:").c_str()), 0);
  std::filesystem::rename(game_, prefix + "/drive_c/Games/XvT");
  const std::string game = prefix + "/drive_c/Games/XvT";
  const char* savedHome = std::getenv("HOME");
  const std::string previousHome = savedHome ? savedHome : "";
  // HOME points at the fake home, and WINEPREFIX is removed so that nothing set outside the test
  // can choose another prefix.
  setenv("HOME", home.c_str(), 1);
  unsetenv("WINEPREFIX");
  // All three forms, "~" for the home folder, a Windows path with a trailing '\', and a quoted
  // lowercase Windows path, must come to the same folder. Its path holds no space, so status shows
  // it without quotes.
  for (const std::string form : {"~/.wine/drive_c/Games/XvT", "C:\\Games\\XvT\\",
                                 "\"c:\\games\\xvt\""}) {
    SCOPED_TRACE(form);
    const Outcome install = Run({"install", "--game", form});
    EXPECT_EQ(install.code, 0) << install.err;
    const Outcome status = Run({"status"});
    EXPECT_EQ(status.out.substr(0, status.out.find('\n')), "Installed into: " + game);
  }
  // The saved HOME is put back before the checks that follow.
  setenv("HOME", previousHome.c_str(), 1);
  EXPECT_EQ(ReadText(game + "/Data/ship1.dat"), "patched ship one");
}
#endif

TEST_F(KyrpatchTest, FolderThatIsNotTheGameFolderIsSaidAsSuch) {
  WritePackage();
  const std::string downloads = Native(root_ / "Downloads");
  // This folder has a Flight folder but no Data folder, so the refusal shown is the one given for
  // a missing Data folder.
  testing_support::MakeFolders(downloads + "/Flight");
  const std::string file = Native(game_ + "/Data/ship1.dat");
  const struct {
    std::string typed;
    std::string expected;  // the lines that say why
  } cases[] = {
      {downloads, Shown(downloads) + " is not the game folder: it has no Data folder.\n"
                  "Nothing was installed: the game files are unchanged.\n"
                  "Choose the folder where X-Wing vs. TIE Fighter is installed."},
      {file, Shown(file) + " is a file, not a folder.\n"
             "Nothing was installed: the game files are unchanged.\n"
             "Choose the folder where X-Wing vs. TIE Fighter is installed."},
  };
  const auto before = Snapshot(root_.path());
  for (const auto& c : cases) {
    const Outcome install = Run({"install", "--game", c.typed});
    EXPECT_EQ(install.code, 1);
    // The whole standard error is compared, so the refusal must give exactly these lines and
    // nothing more.
    EXPECT_EQ(install.err, "Patch not installed.\n" + c.expected + "\n");
  }
  EXPECT_EQ(Snapshot(root_.path()), before) << "nothing changed, nothing was left";
  EXPECT_FALSE(Exists(package_ + "/QUARN Backup")) << "a refused install made it";
}

TEST_F(KyrpatchTest, StatusOfAMalformedLogFails) {
  // The log's first line names the game folder, but the next line names a file outside it. That
  // makes the log unusable, and status must fail and not report on it.
  WriteFile(package_ + "/QUARN Backup/Uninstall.cfg",
            game_ + "\r\n/elsewhere/ship1.dat\r\n" + game_ + "/Data/ship1.dat\r\n");
  const Outcome status = Run({"status"});
  EXPECT_EQ(status.code, 1);
  EXPECT_NE(status.err.find("cannot be used"), std::string::npos) << status.err;
}

// While another run holds the package folder, every command that needs it fails at once.
TEST_F(KyrpatchTest, AnotherRunInThePackageFolderMakesEveryCommandFail) {
  WritePackage();
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  const auto game = Snapshot(game_);
  const auto package = Snapshot(package_);
  host::HANDLE lock = host::kInvalidHandle;
  // The test itself takes the package folder's lock, as another run would, before it runs each
  // command.
  ASSERT_EQ(host::LockFolder(package_.c_str(), true, &lock), host::LockOutcome::kLocked);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"install", "--game", game_}, {"uninstall"}, {"status"}}) {
    const Outcome refused = Run(args);
    EXPECT_EQ(refused.code, 1) << args[0];
    EXPECT_NE(refused.err.find("Another install or uninstall is running for"), std::string::npos)
        << args[0] << ": " << refused.err;
  }
  host::UnlockFolder(lock);
  // The refused commands wrote nothing. Once the lock is released, an uninstall succeeds, which
  // shows no command left a lock or a state behind.
  EXPECT_EQ(Snapshot(game_), game);
  EXPECT_EQ(Snapshot(package_), package);
  EXPECT_EQ(Run({"uninstall"}).code, 0);
}

TEST(KyrpatchMakePatch, WritesAPatchOrSaysWhyNot) {
  TempDir temp;
  WriteFile(temp / "ships.lst", "speed=090 turn=070");
  WriteFile(temp / "faster.lst", "speed=115 turn=070 boost=1");
  WriteFile(temp / "short.lst", "speed=115");
  char current[host::kMaxPath];
  ASSERT_GT(host::GetCurrentDirectoryA(host::kMaxPath, current), 0u);
  const std::string here = current;
  // The run starts in the temporary folder, so the relative names given are read and written
  // there.
  const Outcome made = testing_support::RunKyrpatch(
      temp.path(), {"make-patch", "ships.lst", "faster.lst", "speed.bpf"}, here);
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.out, "Wrote speed.bpf: 2 records, 36 bytes.\n");
  EXPECT_EQ(ReadFile(temp / "speed.bpf").size(), 36u);

  const Outcome shorter = testing_support::RunKyrpatch(
      temp.path(), {"make-patch", "ships.lst", "short.lst", "short.bpf"}, here);
  EXPECT_EQ(shorter.code, 1);
  EXPECT_EQ(shorter.err,
            "kyrpatch: short.lst is shorter than ships.lst, and a byte patch cannot shorten a "
            "file; no patch was written.\n");
  // A refused make-patch must not leave an output file behind, not even an empty one.
  EXPECT_FALSE(Exists(temp / "short.bpf"));

  const Outcome missing = testing_support::RunKyrpatch(
      temp.path(), {"make-patch", "nothing.lst", "faster.lst", "x.bpf"}, here);
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "kyrpatch: nothing.lst cannot be read; no patch was written.\n");
}

// A patch folder as an author keeps it.
void WritePatchFolder(const std::string& folder) {
  // The author's folder holds the package's files loose. Unlike WritePackage, it adds no kyr9.dat.
  WriteFile(folder + "/Install.cfg",
            "copyfile ship1.dat \\Data\r\n"
            "copyfile Art\\hud2.dat \\Data\r\n"
            "patchfile speed.bpf Flight\\ships.lst\r\n");
  WriteFile(folder + "/ship1.dat", "patched ship one");
  WriteFile(folder + "/Art/hud2.dat", "patched hud two");
  WriteFile(folder + "/speed.bpf", BytePatch({{6, "115"}}));
}

TEST_F(KyrpatchTest, PackTwiceGivesTheSameBytesAndThePackageInstalls) {
  const std::string folder = root_ / "author";
  WritePatchFolder(folder);
  WriteFile(folder + "/notes.txt", "not for players");
  const auto yearAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // The file is dated a year back so that the check at the end can tell the packed file's time
  // from the time of the install.
  std::filesystem::last_write_time(folder + "/ship1.dat", yearAgo);
  const Outcome first = Run({"pack", folder});
  EXPECT_EQ(first.code, 0) << first.err;
  // A file not named in Install.cfg is left out with a warning only; the pack still succeeds.
  EXPECT_EQ(first.err, "warning: notes.txt is not named by Install.cfg; it was left out.\n");
  const Bytes package = ReadFile(package_ + "/Kyr.jxf");

  const Outcome again = Run({"pack", folder});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "kyrpatch: Kyr.jxf already exists; add --force to replace it.\n");
  EXPECT_EQ(Run({"pack", folder, "--force"}).code, 0);
  // The same folder packed again gives the same bytes, so nothing that changes from one run to the
  // next, such as the current time, goes into the archive.
  EXPECT_EQ(ReadFile(package_ + "/Kyr.jxf"), package) << "packing again gave other bytes";

  const Outcome install = Run({"install", "--game", game_});
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(ReadText(game_ + "/Data/ship1.dat"), "patched ship one");
  EXPECT_EQ(ReadText(game_ + "/Data/Art/hud2.dat"), "patched hud two");
  EXPECT_EQ(ReadText(game_ + "/Flight/ships.lst"), "speed=115 turn=070");
  // ZIP times count in steps of two seconds.
  const auto stamped = std::filesystem::last_write_time(game_ + "/Data/ship1.dat");
  EXPECT_LE(std::chrono::abs(stamped - yearAgo), std::chrono::seconds(2))
      << "the game file does not carry the packed file's time";
}

TEST_F(KyrpatchTest, PackRefusesWhatTheInstallWouldRefuse) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no script", [](const std::string& f) { std::filesystem::remove(f + "/Install.cfg"); },
       "has no Install.cfg; nothing was packed."},
      {"a missing file", [](const std::string& f) { std::filesystem::remove(f + "/ship1.dat"); },
       "command 1 (copyfile): ship1.dat is not in"},
      {"a name that climbs out",
       [](const std::string& f) {
         // "..\\ship1.dat" names a file outside the patch folder, so this script must be refused.
         WriteFile(f + "/Install.cfg", "copyfile ..\\ship1.dat \\Data\r\n");
       },
       "command 1 (copyfile): the name \"..\\ship1.dat\" "},
      {"an incomplete byte patch",
       [](const std::string& f) {
         Bytes patch = BytePatch({{6, "115"}});
         // Removing the last byte leaves two data bytes after a record that declares three.
         patch.pop_back();
         WriteFile(f + "/speed.bpf", patch);
       },
       "The byte patch speed.bpf is cut short"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets its own folder, named after the case, so one spoiled folder cannot affect the
    // next case.
    const std::string folder = root_ / test.name;
    WritePatchFolder(folder);
    test.spoil(folder);
    const Outcome packed = Run({"pack", folder});
    EXPECT_EQ(packed.code, 1);
    EXPECT_NE(packed.err.find(test.says), std::string::npos) << packed.err;
    // No package may be written when a pack is refused.
    EXPECT_FALSE(Exists(package_ + "/Kyr.jxf"));
  }
}

// The table of a preview: action and game file, one pair per line that starts with two spaces.
std::vector<std::pair<std::string, std::string>> PreviewRows(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Only lines that start with two spaces are rows of the table.
    if (line.rfind("  ", 0) != 0) continue;
    // The action ends at the next pair of spaces, and the name starts after the padding. Example:
    // "  replace   Data\ship1.dat" gives ("replace", "Data\ship1.dat").
    const std::size_t gap = line.find("  ", 2);
    const std::size_t name = line.find_first_not_of(' ', gap);
    rows.emplace_back(line.substr(2, gap - 2), line.substr(name));
  }
  return rows;
}

TEST_F(KyrpatchTest, CheckAndDryRunShowWhatTheInstallDoesAndChangeNothing) {
  WritePackage();
  WriteFile(game_ + "/Flight/ships.lst", "speed=090 turn=070");
  const auto game = Snapshot(game_);
  const auto package = Snapshot(package_);
  const Outcome check = Run({"check", "--game", game_});
  const Outcome dryRun = Run({"install", "--game", game_, "--dry-run"});
  EXPECT_EQ(Snapshot(game_), game) << "a preview changed the game folder";
  EXPECT_EQ(Snapshot(package_), package) << "a preview changed the package folder";
  EXPECT_EQ(check.code, 0) << check.err;
  // The check and the dry run must print exactly the same preview.
  EXPECT_EQ(check.out, dryRun.out);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"replace", Native("Data\\ship1.dat")},
      {"add", Native("Data\\kyr9.dat")},
      {"replace", Native("Data\\Art\\hud2.dat")},
      {"patch", Native("Flight\\ships.lst")},
  };
  EXPECT_EQ(PreviewRows(check.out), expected) << check.out;
  EXPECT_NE(check.out.find("The install would succeed."), std::string::npos);

  // The install that follows does just that: every file listed changes, nothing else.
  ASSERT_EQ(Run({"install", "--game", game_}).code, 0);
  std::vector<std::string> changed;
  const auto after = Snapshot(game_);
  // Names that are new, or whose contents differ from the snapshot taken before, count as changed.
  for (const auto& [name, content] : after) {
    const auto before = std::find_if(game.begin(), game.end(),
                                     [&](const auto& entry) { return entry.first == name; });
    if (before == game.end() || before->second != content) changed.push_back(name);
  }
  std::vector<std::string> listed;
  for (const auto& row : expected) {
    std::string name = row.second;
    // Snapshot names use '/', so the previewed names are converted to match before the lists are
    // compared.
    std::replace(name.begin(), name.end(), '\\', '/');
    listed.push_back(name);
  }
  listed.push_back("JXPatch/Back.JX");  // the flag file, which every install writes
  std::sort(listed.begin(), listed.end());
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, listed);
}

TEST_F(KyrpatchTest, CheckOfAPatchForAnotherVersionSaysWhatTheInstallWouldSay) {
  ZipBuilder(package_ + "/Kyr.jxf")
      .AddFile("Install.cfg",
               "copyfile ship1.dat \\Data\r\npatchfile speed.bpf Flight\\ships.lst\r\n")
      .AddFile("ship1.dat", "patched ship one")
      .AddFile("speed.bpf", MarkedPatch("speed=080 turn=070", "speed=115 turn=070"))
      .Finish();
  const auto game = Snapshot(game_);
  const auto package = Snapshot(package_);
  const Outcome check = Run({"check", "--game", game_});
  EXPECT_EQ(Snapshot(game_), game);
  EXPECT_EQ(Snapshot(package_), package);
  EXPECT_EQ(check.code, 1);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"replace", Native("Data\\ship1.dat")}, {"refused", Native("Flight\\ships.lst")}};
  // The copyfile line is still shown as a replacement; only the patched file is marked refused.
  EXPECT_EQ(PreviewRows(check.out), rows) << check.out;
  const std::string refusal = Native("Flight\\ships.lst") +
                              " is not the version this patch was made for (it has been "
                              "changed, or the game is another version).";
  EXPECT_NE(check.err.find(refusal), std::string::npos) << check.err;
  const Outcome install = Run({"install", "--game", game_});
  EXPECT_EQ(install.code, 1);
  // The real install must refuse with the same message the check gave, and leave the game as it
  // was.
  EXPECT_NE(install.err.find(refusal), std::string::npos) << install.err;
  EXPECT_EQ(Snapshot(game_), game);
}

TEST_F(KyrpatchTest, CheckWithoutAGameChecksThePackageAlone) {
  ZipBuilder(package_ + "/Kyr.jxf")
      .AddFile("Install.cfg", "copyfile ship1.dat \\Data\r\ncopyfile gone.dat \\Data\r\n")
      .AddFile("ship1.dat", "patched ship one")
      .Finish();
  // With no --game, only the package is checked: every file its script names must be in the
  // archive.
  const Outcome check = Run({"check"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.err.find("command 2 (copyfile): gone.dat is not part of the package."),
            std::string::npos)
      << check.err;
}

// These tests call cli::Run directly with their own streams, outside the fixture, since no package
// folder is involved.
TEST(KyrpatchCommandLine, UsageErrorsExitWithTwoAndPointToHelp) {
  struct Case {
    std::vector<const char*> argv;
    std::string says;  // the problem line
  };
  // When the expected text has no newline, only part of the message is matched, and the rest of
  // the line may say more.
  const std::vector<Case> cases = {
      {{"kyrpatch"}, "kyrpatch: no command given\n"},
      {{"kyrpatch", "frobnicate"}, "kyrpatch: unknown command frobnicate\n"},
      {{"kyrpatch", "instal"}, "kyrpatch: unknown command instal; did you mean install?\n"},
      {{"kyrpatch", "instal", "--game", "x"},
       "kyrpatch: unknown command instal; did you mean install?\n"},
      {{"kyrpatch", "statsu"}, "kyrpatch: unknown command statsu; did you mean status?\n"},
      {{"kyrpatch", "install", "Games/XvT"},
       "kyrpatch: unexpected argument Games/XvT; did you mean --game Games/XvT?\n"},
      {{"kyrpatch", "install", "--game"}, "kyrpatch: option --game needs a value\n"},
      {{"kyrpatch", "install", "--prefix"}, "kyrpatch: option --prefix needs a value\n"},
      {{"kyrpatch", "install", "--game", "x", "--prefix", "y"}, "not both"},
      {{"kyrpatch", "status", "--prefix", "y"},
       "kyrpatch: --prefix belongs to install and check\n"},
      {{"kyrpatch", "find-game", "--game", "x"}, "kyrpatch: --game belongs to install and check\n"},
      {{"kyrpatch", "--game", "x"}, "kyrpatch: --game belongs to install and check\n"},
      {{"kyrpatch", "uninstall", "--game=x"}, "kyrpatch: --game belongs to install and check\n"},
      {{"kyrpatch", "uninstall", "--bogus"}, "kyrpatch: unknown option --bogus\n"},
      {{"kyrpatch", "status", "extra"}, "kyrpatch: unexpected argument extra\n"},
      {{"kyrpatch", "status", "uninstall"}, "kyrpatch:"},
      {{"kyrpatch", "-C"}, "kyrpatch: option -C needs a value\n"},
      {{"kyrpatch", "-C", "a", "-C", "b", "status"},
       "kyrpatch: option -C is given more than once\n"},
      {{"kyrpatch", "pack"}, "kyrpatch: pack needs one folder"},
      {{"kyrpatch", "make-patch", "a", "b"},
       "kyrpatch: make-patch needs three files: ORIGINAL MODIFIED OUT\n"},
  };
  for (const Case& test : cases) {
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        cli::Run(static_cast<int>(test.argv.size()), test.argv.data(), out, err);
    SCOPED_TRACE(test.says);
    // Exit code 2 sets usage errors apart from failed operations, which the tests above show
    // exiting with 1.
    EXPECT_EQ(code, 2);
    EXPECT_EQ(out.str(), "");
    const std::string text = err.str();
    EXPECT_NE(text.find(test.says), std::string::npos) << text;
    EXPECT_NE(text.find("usage: kyrpatch"), std::string::npos) << text;
    const std::string last = "Try 'kyrpatch --help'.\n";
    // The hint must be the last line and cannot be the whole message.
    EXPECT_TRUE(text.size() > last.size() && text.ends_with(last)) << text;
  }
}

TEST(KyrpatchCommandLine, HelpAndVersion) {
  struct Case {
    std::vector<const char*> argv;
    std::string starts;
  };
  const std::vector<Case> cases = {
      {{"kyrpatch", "--help"}, "Usage: kyrpatch [-C DIR] COMMAND"},
      {{"kyrpatch", "-h"}, "Usage: kyrpatch [-C DIR] COMMAND"},
      {{"kyrpatch", "--version"}, "kyrpatch "},
      {{"kyrpatch", "install", "--help"}, "Usage: kyrpatch [-C DIR] install"},
      {{"kyrpatch", "uninstall", "-h"}, "Usage: kyrpatch [-C DIR] uninstall"},
      {{"kyrpatch", "find-game", "--help"}, "Usage: kyrpatch find-game"},
      {{"kyrpatch", "make-patch", "--help"}, "Usage: kyrpatch make-patch"},
      {{"kyrpatch", "pack", "--help"}, "Usage: kyrpatch pack"},
      {{"kyrpatch", "check", "--help"}, "Usage: kyrpatch [-C DIR] check"},
  };
  for (const Case& test : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::Run(static_cast<int>(test.argv.size()), test.argv.data(), out, err), 0)
        << test.starts;
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the expected text.
    EXPECT_EQ(out.str().rfind(test.starts, 0), 0u) << out.str();
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
