// Finding the game: the registry value in Wine prefixes (system.reg with its escapes and two
// views), drive letters through dosdevices/, the usual places of prefixes below $HOME, the
// order in which kyrpatch looks, and an install into a Proton prefix without --game.
// Every prefix, Steam library and home folder is built by the test in a fresh folder, with
// HOME and WINEPREFIX pointing there for the test only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/Cli.h"
#include "platform/Host.h"
#include "registry/GameLocator.h"
#include "tests/support/RunKyrpatch.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"

#ifndef _WIN32  // Wine prefixes are what the Linux program reads.

namespace {

namespace fs = std::filesystem;
using registry::Located;
using registry::MapProblem;
using registry::Source;
using testing_support::Exists;
using testing_support::MakeFolders;
using testing_support::ReadText;
using testing_support::Snapshot;
using testing_support::TempDir;
using testing_support::WriteFile;

// Sets an environment variable, or removes it (nullptr), for the life of the object.
class ScopedEnvironment {
 public:
  // The old value is copied into old_ before setenv or unsetenv runs, because the pointer
  // std::getenv returns may no longer be valid once the environment changes.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that existed, even with an empty value, is set back to its saved text. One that did
  // not exist is removed again, so each test leaves the process environment as it found it.
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  // A copy would restore the same variable a second time when it is destroyed, so copying is not
  // allowed.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Name of the variable, kept so the destructor can restore it.
  std::string name_;
  // Empty when the variable did not exist before the object changed it.
  std::optional<std::string> old_;
};

// Section lines as Wine writes them: key paths below HKEY_LOCAL_MACHINE, backslashes doubled.
constexpr char kPlainKey[] =
    "[Software\\\\LucasArts Entertainment Company\\\\X-Wing vs. TIE Fighter\\\\2.0] 1700000000\n";
// The same key below Wow6432Node, with Wine's #time line after the section line, so the reader
// must skip that line to reach the values.
constexpr char kWowKey[] =
    "[Software\\\\Wow6432Node\\\\LucasArts Entertainment Company\\\\X-Wing vs. TIE Fighter\\\\2.0]"
    " 1700000000\n#time=1d9a0b0c0d0e0f0\n";

// A system.reg: Wine's header, the architecture line (none when `arch` is empty), the body.
std::string SystemReg(const std::string& arch, const std::string& body) {
  // Wine's header line and the comment line that makes keys relative to the machine root.
  std::string text = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n";
  // Tests pass an empty arch to reach the case where the architecture has to be judged from
  // drive_c/windows/syswow64.
  if (!arch.empty()) text += "#arch=" + arch + "\n";
  // An unrelated key comes before the body, so the reader has to skip other sections and their
  // values.
  text += "\n[Software\\\\Classes\\\\.txt] 1700000000\n@=\"txtfile\"\n\n";
  return text + body + "\n";
}

// `value` is the text between the quotes, escapes and all.
std::string GameEntry(const std::string& value) {
  // Always a win64 prefix with the value under kWowKey, which is the 32-bit view the reader takes
  // on 64-bit prefixes. Example: the literal "C:\\\\Games\\\\XvT" puts C:\\Games\\XvT into the
  // file, which reads back as C:\Games\XvT.
  return SystemReg("win64", std::string(kWowKey) + "\"Install Path\"=\"" + value + "\"\n");
}

// A prefix as Wine makes it: system.reg, drive_c, and dosdevices/c: -> ../drive_c.
void MakePrefix(const std::string& prefix, const std::string& systemReg) {
  // The body alone decides what the registry says; the folders below only make the tree look like
  // a prefix.
  WriteFile(prefix + "/system.reg", systemReg);
  MakeFolders(prefix + "/drive_c/windows/system32");
  MakeFolders(prefix + "/dosdevices");
  // The link target is relative to dosdevices/, so c: resolves to this prefix's drive_c wherever
  // the prefix lies. No syswow64 folder is made here.
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
}

// A prefix whose registry names C:\Games\XvT, with the game there (or without it).
std::string MakeGamePrefix(const std::string& prefix, bool withGameFolder = true) {
  // The registry entry is written whether or not the folder exists, so withGameFolder false gives
  // an entry whose folder is missing.
  MakePrefix(prefix, GameEntry("C:\\\\Games\\\\XvT"));
  const std::string folder = prefix + "/drive_c/Games/XvT";
  // The folder path is returned in both cases; callers compare it with what the locator reports.
  if (withGameFolder) WriteFile(folder + "/Data/ship1.dat", "original ship one");
  return folder;
}

// std::filesystem::canonical resolves links such as ~/.steam/steam and throws when the path does
// not exist. Paths reached by different routes therefore compare equal, and every path passed here
// must exist.
std::string Canonical(const std::string& path) { return fs::canonical(path).string(); }

// Members are initialised in declaration order, so root_ exists before home_ is built from it, and
// HOME is set to home_ afterwards. WINEPREFIX is removed so a prefix from the surrounding
// environment cannot be found. Both variables are restored when the fixture is destroyed.
class WineTest : public ::testing::Test {
 protected:
  TempDir root_;
  std::string home_ = root_ / "home";
  ScopedEnvironment homeVariable_{"HOME", home_.c_str()};
  ScopedEnvironment winePrefixVariable_{"WINEPREFIX", nullptr};
};

// ---- The registry value -----------------------------------------------------------------

struct ReadCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* name;
  // Full text of system.reg for the case.
  std::string systemReg;
  bool syswow64;  // the prefix has drive_c/windows/syswow64
  // The path ReadInstallPath should return; nullopt means no path is proposed.
  std::optional<std::string> expected;
};

// The plain key names C:\Plain and the Wow6432Node key names C:\Wow, so the result shows which of
// the two views was read for the given arch.
std::string BothViews(const std::string& arch) {
  return SystemReg(arch, std::string(kPlainKey) + "\"Install Path\"=\"C:\\\\Plain\"\n\n" +
                             kWowKey + "\"Install Path\"=\"C:\\\\Wow\"\n");
}

// Each case names what it checks. In the escape case, \x00e9a gives one character and then the
// letter a, because at most four hex digits are taken, and the expected text is UTF-8. In the
// hex(1) case, the value after the continued line shows that parsing goes on correctly afterwards.
std::vector<ReadCase> ReadCases() {
  // "C:\" plus 256 letters is 259 characters, which is accepted. Adding "b" makes 260, which is
  // rejected.
  const std::string long259 = std::string(256, 'a');  // "C:\" and 256 letters
  return {
      {"64-bit prefix: the 32-bit view under Wow6432Node", BothViews("win64"), false, "C:\\Wow"},
      {"32-bit prefix: the plain key is the 32-bit view", BothViews("win32"), false, "C:\\Plain"},
      {"no #arch line, syswow64 present: 64-bit", BothViews(""), true, "C:\\Wow"},
      {"no #arch line, no syswow64: 32-bit", BothViews(""), false, "C:\\Plain"},
      {"64-bit prefix with the key only in the 64-bit view",
       SystemReg("win64", std::string(kPlainKey) + "\"Install Path\"=\"C:\\\\Plain\"\n"), false,
       std::nullopt},
      {"key and value names compare without case",
       SystemReg("win64",
                 "[software\\\\wow6432node\\\\LUCASARTS ENTERTAINMENT COMPANY\\\\x-wing vs. tie "
                 "fighter\\\\2.0] 1700000000\n\"install PATH\"=\"C:\\\\XvT\"\n"),
       false, "C:\\XvT"},
      {"Wine's escapes: \\\\ \\\" \\t \\xNNNN (at most four digits) and octal",
       GameEntry("C:\\\\Games\\\\\\\"X\\\" \\xe9t\\xe9 \\x00e9a \\x4e2d\\101\\t."), false,
       "C:\\Games\\\"X\" \xC3\xA9t\xC3\xA9 \xC3\xA9" "a \xE4\xB8\xAD" "A\t."},
      {"REG_EXPAND_SZ is expanded with the prefix's environment",
       SystemReg("win64",
                 std::string(kWowKey) +
                     "\"Install Path\"=str(2):\"%SystemDrive%\\\\Games\\\\%GAMEDIR%\\\\%Nope%\"\n\n"
                     "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment] "
                     "1700000000\n\"GameDir\"=\"XvT\"\n"),
       false, "C:\\Games\\XvT\\%Nope%"},
      {"string data written as hex(1), continued over two lines",
       SystemReg("win64", std::string(kWowKey) +
                              "\"Install Path\"=hex(1):43,00,3a,00,5c,00,58,00,\\\n"
                              "  76,00,54,00,00,00\n\"After\"=\"x\"\n"),
       false, "C:\\XvT"},
      {"a DWORD is no string",
       SystemReg("win64", std::string(kWowKey) + "\"Install Path\"=dword:00000001\n"), false,
       std::nullopt},
      {"binary data are no string",
       SystemReg("win64", std::string(kWowKey) + "\"Install Path\"=hex:43,3a,5c,00\n"), false,
       std::nullopt},
      {"a multi-string is no string",
       SystemReg("win64", std::string(kWowKey) + "\"Install Path\"=str(7):\"C:\\\\XvT\\0\"\n"),
       false, std::nullopt},
      {"the key without the value",
       SystemReg("win64", std::string(kWowKey) + "\"Version\"=\"2.0\"\n"), false, std::nullopt},
      {"a subkey or a key with a longer name does not count",
       SystemReg("win64",
                 "[Software\\\\Wow6432Node\\\\LucasArts Entertainment Company\\\\X-Wing vs. TIE "
                 "Fighter\\\\2.0\\\\Patch] 1700000000\n\"Install Path\"=\"C:\\\\A\"\n\n"
                 "[Software\\\\Wow6432Node\\\\LucasArts Entertainment Company\\\\X-Wing vs. TIE "
                 "Fighter\\\\2.01] 1700000000\n\"Install Path\"=\"C:\\\\B\"\n"),
       false, std::nullopt},
      {"259 characters fit a path", GameEntry("C:\\\\" + long259), false, "C:\\" + long259},
      {"260 characters do not", GameEntry("C:\\\\" + long259 + "b"), false, std::nullopt},
      {"text after an embedded terminator does not count", GameEntry("C:\\\\XvT\\0junk"), false,
       "C:\\XvT"},
      {"an empty value proposes nothing", GameEntry(""), false, std::nullopt},
      {"a file that is no Wine registry",
       "REGEDIT4\n" + std::string(kWowKey) + "\"Install Path\"=\"C:\\\\XvT\"\n", false,
       std::nullopt},
  };
}

// Each case gets its own pfxN folder, so no file is carried over from one case to the next.
// syswow64 is created only for cases that ask for it, after MakePrefix.
TEST_F(WineTest, InstallPathIsReadFromTheThirtyTwoBitViewUnderWinesRules) {
  int index = 0;
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    const std::string prefix = root_ / ("pfx" + std::to_string(index++));
    MakePrefix(prefix, c.systemReg);
    if (c.syswow64) MakeFolders(prefix + "/drive_c/windows/syswow64");
    EXPECT_EQ(registry::ReadInstallPath(prefix), c.expected);
  }
  // A folder that does not exist at all gives nullopt rather than an error.
  EXPECT_EQ(registry::ReadInstallPath(root_ / "no prefix"), std::nullopt);
}

// ---- Drive letters -------------------------------------------------------------------------

TEST_F(WineTest, WindowsPathsMapThroughDosdevicesAsWindowsWouldOpenThem) {
  // The registry value is left empty; this test calls MapWindowsPath directly and never reads the
  // registry.
  const std::string prefix = root_ / "pfx";
  MakePrefix(prefix, GameEntry(""));
  // The file is stored in capitals, so the lower-case lookup below has to match names without
  // regard to case.
  WriteFile(prefix + "/drive_c/Games/XvT/Z_XVT.EXE", "game");
  // Saves and SAVES both exist, which needs a case-sensitive file system. The exact spelling Saves
  // must be picked over the other match.
  MakeFolders(prefix + "/drive_c/Dup/Saves");
  MakeFolders(prefix + "/drive_c/Dup/SAVES");
  // Neither saves nor SAVES spells Saves exactly, so the lookup has two equal matches and reports
  // kAmbiguous.
  MakeFolders(prefix + "/drive_c/Twin/saves");
  MakeFolders(prefix + "/drive_c/Twin/SAVES");
  MakeFolders(root_ / "cdrom/XvT");
  // An absolute link to a folder outside the prefix, so d: maps out of it.
  fs::create_directory_symlink(root_ / "cdrom", prefix + "/dosdevices/d:");
  // The link's target is never created, so e: counts as a drive that does not exist, the same as
  // the missing f:.
  fs::create_directory_symlink(root_ / "gone", prefix + "/dosdevices/e:");

  // Expected paths keep the spelling found on disk, not the spelling of the Windows path.
  const std::string c = prefix + "/drive_c";
  const struct {
    const char* windowsPath;
    MapProblem problem;
    std::string linuxPath;
  } cases[] = {
      {"C:\\Games\\XvT", MapProblem::kNone, c + "/Games/XvT"},
      {"c:/GAMES/xvt/", MapProblem::kNone, c + "/Games/XvT"},
      {"C:\\Games\\.\\Other\\..\\XvT", MapProblem::kNone, c + "/Games/XvT"},
      {"C:\\..\\..\\Games\\XvT", MapProblem::kNone, c + "/Games/XvT"},
      {"C:\\Games\\XvT\\z_xvt.exe", MapProblem::kNone, c + "/Games/XvT/Z_XVT.EXE"},
      {"C:\\", MapProblem::kNone, c},
      {"C:", MapProblem::kNone, c},
      {"D:\\XvT", MapProblem::kNone, root_ / "cdrom/XvT"},
      {"C:\\Dup\\Saves", MapProblem::kNone, c + "/Dup/Saves"},  // the exact name wins
      {"C:\\Twin\\Saves", MapProblem::kAmbiguous, ""},
      {"C:\\Games\\Missing", MapProblem::kNotFound, ""},
      {"E:\\XvT", MapProblem::kNoSuchDrive, ""},  // the link's target is gone
      {"F:\\XvT", MapProblem::kNoSuchDrive, ""},  // no link at all
      {"Games\\XvT", MapProblem::kNotADrivePath, ""},
      {"C:Games", MapProblem::kNotADrivePath, ""},
      {"\\\\server\\share\\XvT", MapProblem::kNotADrivePath, ""},
      {"", MapProblem::kNotADrivePath, ""},
  };
  // Each row checks both the problem and the path. Every failing row expects an empty path, and
  // ".." at the drive root stays at the root.
  for (const auto& t : cases) {
    SCOPED_TRACE(t.windowsPath);
    const registry::MappedPath mapped = registry::MapWindowsPath(prefix, t.windowsPath);
    EXPECT_EQ(mapped.problem, t.problem);
    EXPECT_EQ(mapped.path, t.linuxPath);
  }
}

// Every case is a prefix that does not hold the game, and each checks the reason given and the
// Windows path that reason concerns.
TEST_F(WineTest, ExaminingAPrefixSaysWhyItDoesNotHoldTheGame) {
  const struct {
    const char* name;
    std::string systemReg;  // empty: no system.reg at all
    registry::Why why;
    const char* windowsPath;  // the value the reason concerns
  } cases[] = {
      {"no registry", "", registry::Why::kNotAPrefix, ""},
      {"no value", SystemReg("win64", kWowKey), registry::Why::kNoInstallPath, ""},
      {"a drive the prefix lacks", GameEntry("G:\\\\XvT"), registry::Why::kNoSuchDrive, "G:\\XvT"},
      {"a folder that is gone", GameEntry("C:\\\\Games\\\\XvT"), registry::Why::kNotFound,
       "C:\\Games\\XvT"},
      {"a file, not a folder", GameEntry("C:\\\\windows\\\\win.ini"), registry::Why::kNotAFolder,
       "C:\\windows\\win.ini"},
  };
  // Each case builds its own pfxN folder.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = root_ / ("pfx" + std::to_string(index++));
    // No system.reg means only drive_c is created, which gives kNotAPrefix.
    if (c.systemReg.empty()) {
      MakeFolders(prefix + "/drive_c");
    } else {
      MakePrefix(prefix, c.systemReg);
      // win.ini exists in every real prefix here, so the case naming it reaches a file rather than
      // a missing path and gives kNotAFolder.
      WriteFile(prefix + "/drive_c/windows/win.ini", "[windows]\r\n");
    }
    const registry::PrefixExamination examination =
        registry::ExaminePrefix({prefix, registry::Source::kGivenPrefix, {}});
    EXPECT_FALSE(examination.holdsGame);
    EXPECT_EQ(examination.why, c.why);
    EXPECT_EQ(examination.windowsPath, c.windowsPath);
  }
}

// ---- Where prefixes are found ----------------------------------------------------------

// A prefix or a game folder, with where it was found (and the Steam app, if any).
using FoundAt = std::tuple<std::string, Source, std::string>;

// Builds Steam, Flatpak Steam, Lutris-style and Bottles places under the test's HOME.
class DiscoveryTest : public WineTest {
 protected:
  // Native Steam's folder below the test's HOME.
  std::string Steam() const { return home_ + "/.local/share/Steam"; }

  // The usual places, each with a prefix, plus folders that look like places but hold none.
  // Returns every real prefix with where it was found, in canonical form.
  std::vector<FoundAt> BuildPlaces() {
    // Native Steam, reached twice: ~/.steam/steam is a link to ~/.local/share/Steam, and its
    // library list names itself, a second library, and one that no longer exists.
    const std::string library = root_ / "Steam Library";
    // Library 0 names this Steam folder itself, and ~/.steam/steam links to it, so its compatdata
    // can be reached along three routes. The list still expects each of its prefixes once. Library
    // 2 does not exist and must be skipped without failing the search.
    WriteFile(Steam() + "/steamapps/libraryfolders.vdf",
              "\"libraryfolders\"\n{\n"
              "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + Steam() + "\"\n\t\t\"label\"\t\t\"\"\n"
              "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"123\"\n\t\t}\n\t}\n"
              "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library + "\"\n\t}\n"
              "\t\"2\"\n\t{\n\t\t\"path\"\t\t\"/nonexistent/kyr library\"\n\t}\n}\n");
    MakeFolders(home_ + "/.steam");
    fs::create_directory_symlink(Steam(), home_ + "/.steam/steam");
    // App 311210 holds the game. App 228980 has a registry but no game; it is still a prefix and
    // is listed.
    MakeGamePrefix(Steam() + "/steamapps/compatdata/311210/pfx");
    MakePrefix(Steam() + "/steamapps/compatdata/228980/pfx", SystemReg("win64", ""));
    // A compatdata entry without pfx is not listed.
    MakeFolders(Steam() + "/steamapps/compatdata/999");              // never started
    // A pfx without system.reg is not listed either.
    MakeFolders(Steam() + "/steamapps/compatdata/555/pfx/drive_c");  // no registry yet
    MakeGamePrefix(library + "/steamapps/compatdata/400/pfx");

    // Flatpak Steam with a library list in the old format: numbered paths in the root block.
    const std::string oldLibrary = root_ / "Old Library";
    // Old format: a comment line, then numbered keys that map straight to library paths, mixed
    // with keys such as TimeNextStatsReport that name no library and must be ignored.
    WriteFile(home_ + "/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/"
                      "libraryfolders.vdf",
              "// written by an old Steam\n\"LibraryFolders\"\n{\n"
              "\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-42\"\n"
              "\t\"1\"\t\t\"" + oldLibrary + "\"\n}\n");
    MakePrefix(oldLibrary + "/steamapps/compatdata/500/pfx", SystemReg("win32", ""));

    // The expected list gives this place the source kLutris.
    MakeGamePrefix(home_ + "/Games/x-wing-vs-tie-fighter");
    // A folder beside it that is no prefix is not listed.
    MakeFolders(home_ + "/Games/notes");
    // A link to a prefix listed already (under "Steam", which comes first).
    fs::create_directory_symlink(Steam() + "/steamapps/compatdata/311210/pfx",
                                 home_ + "/Games/steam-xvt");
    // Bottles' native and Flatpak folders each hold one prefix, without the game.
    MakePrefix(home_ + "/.local/share/bottles/bottles/XvT", SystemReg("win64", ""));
    MakePrefix(home_ + "/.var/app/com.usebottles.bottles/data/bottles/bottles/Gog",
               SystemReg("win64", ""));

    // Canonical form lets these entries match whatever paths discovery reports, including paths
    // reached through links.
    return {
        {Canonical(Steam() + "/steamapps/compatdata/228980/pfx"), Source::kSteam, "228980"},
        {Canonical(Steam() + "/steamapps/compatdata/311210/pfx"), Source::kSteam, "311210"},
        {Canonical(library + "/steamapps/compatdata/400/pfx"), Source::kSteam, "400"},
        {Canonical(oldLibrary + "/steamapps/compatdata/500/pfx"), Source::kSteam, "500"},
        {Canonical(home_ + "/Games/x-wing-vs-tie-fighter"), Source::kLutris, ""},
        {Canonical(home_ + "/.local/share/bottles/bottles/XvT"), Source::kBottles, ""},
        {Canonical(home_ + "/.var/app/com.usebottles.bottles/data/bottles/bottles/Gog"),
         Source::kBottlesFlatpak, ""},
    };
  }
};

// Both lists are sorted because this test checks which prefixes are found, not their order.
// Duplicates would still show up, because sorting keeps them.
TEST_F(DiscoveryTest, EveryUsualPlaceIsSearchedAndEachPrefixListedOnce) {
  auto expected = BuildPlaces();
  std::vector<FoundAt> found;
  for (const registry::Prefix& prefix : registry::DiscoverPrefixes()) {
    // Discovery may report a prefix through a link such as ~/.steam/steam, so the reported path is
    // made canonical first.
    found.emplace_back(Canonical(prefix.path), prefix.source, prefix.steamApp);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

// Here the order matters and no sort is done. WINEPREFIX comes first, then ~/.wine, then Steam
// libraries in the order the list gives them; prefixes without the game are left out.
TEST_F(DiscoveryTest, FindGamesListsThePrefixesThatHoldTheGame) {
  BuildPlaces();
  const std::string winePrefix = home_ + "/Games/x-wing-vs-tie-fighter";
  // WINEPREFIX names the folder that discovery also finds under ~/Games, and the result lists it
  // once, with the source kWinePrefixVariable.
  const ScopedEnvironment variable("WINEPREFIX", winePrefix.c_str());
  const std::string dotWine = MakeGamePrefix(home_ + "/.wine");
  // A bottle that names the game of ~/.wine through its z: drive: the same copy.
  const std::string bottle = home_ + "/.local/share/bottles/bottles/XvT";
  // The bottle's value goes through z:, which is linked to HOME, and so reaches the same folder as
  // ~/.wine. The expected list has no entry for the bottle, so one copy reached through two
  // prefixes is listed once.
  WriteFile(bottle + "/system.reg", GameEntry("Z:\\\\.wine\\\\drive_c\\\\Games\\\\XvT"));
  fs::create_directory_symlink(home_, bottle + "/dosdevices/z:");

  std::vector<FoundAt> games;
  for (const registry::FoundGame& game : registry::FindGames()) {
    EXPECT_EQ(game.windowsPath, "C:\\Games\\XvT");
    // The folder is the mapped path inside the prefix that holds the value.
    EXPECT_EQ(game.folder, game.prefix + "/drive_c/Games/XvT");
    games.emplace_back(Canonical(game.folder), game.source, game.steamApp);
  }
  const std::vector<FoundAt> expected = {
      // also Lutris': listed once
      {Canonical(winePrefix + "/drive_c/Games/XvT"), Source::kWinePrefixVariable, ""},
      {Canonical(dotWine), Source::kHomeWine, ""},
      {Canonical(Steam() + "/steamapps/compatdata/311210/pfx/drive_c/Games/XvT"), Source::kSteam,
       "311210"},
      {Canonical(root_ / "Steam Library/steamapps/compatdata/400/pfx/drive_c/Games/XvT"),
       Source::kSteam, "400"},
  };
  EXPECT_EQ(games, expected);
}

// The prefix is built before HOME is removed. Without HOME none of the usual places can be named,
// so nothing is found even though the prefix exists.
TEST_F(WineTest, NoHomeMeansNoPlacesToSearch) {
  MakeGamePrefix(home_ + "/Games/xvt");
  const ScopedEnvironment noHome("HOME", nullptr);
  EXPECT_TRUE(registry::DiscoverPrefixes().empty());
  EXPECT_EQ(registry::LocateGame().outcome, Located::kNone);
}

// ---- The order in which the game is looked for ----------------------------------------------

TEST_F(WineTest, TheFirstPlaceThatHoldsTheGameWins) {
  // kPlaces is the count of places and sizes the arrays below.
  enum Place { kNamed, kWinePrefix, kDotWine, kProton, kLutris, kPlaces };
  const char* const names[kPlaces] = {"named", "WINEPREFIX", "~/.wine", "Proton", "Lutris"};
  // What a place holds: nothing, the registry entry without the game folder, or the game.
  enum Holds { kNothing, kStaleEntry, kGame };
  // Each row says what every place holds, whether a prefix is named and whether WINEPREFIX is set,
  // and then the outcome and the winning place.
  const struct {
    const char* name;
    Holds holds[kPlaces];
    bool named;              // the player names a prefix (--prefix)
    bool winePrefixSet;      // WINEPREFIX names the kWinePrefix place
    Located outcome;
    int winner;              // the place of the game found, or -1
  } cases[] = {
      {"a named prefix comes first", {kGame, kGame, kGame, kGame, kNothing}, true, true,
       Located::kFound, kNamed},
      {"a named prefix without the game is final", {kNothing, kGame, kGame, kGame, kNothing},
       true, true, Located::kNotInPrefix, -1},
      {"WINEPREFIX before ~/.wine and the search", {kNothing, kGame, kGame, kGame, kNothing},
       false, true, Located::kFound, kWinePrefix},
      {"~/.wine when WINEPREFIX lacks the game", {kNothing, kNothing, kGame, kGame, kGame},
       false, true, Located::kFound, kDotWine},
      {"the search when neither holds it", {kNothing, kNothing, kNothing, kGame, kNothing},
       false, false, Located::kFound, kProton},
      {"an entry whose folder is gone is no game", {kNothing, kNothing, kStaleEntry, kNothing, kGame},
       false, false, Located::kFound, kLutris},
      {"several found: the player chooses", {kNothing, kNothing, kNothing, kGame, kGame}, false,
       false, Located::kSeveral, -1},
      {"nothing anywhere", {kNothing, kStaleEntry, kNothing, kNothing, kNothing}, false, true,
       Located::kNone, -1},
  };
  // Each case gets its own base folder and HOME, so places from earlier cases cannot be found
  // again.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = root_ / ("case" + std::to_string(index++));
    const ScopedEnvironment home("HOME", (base + "/home").c_str());
    // The named prefix and the WINEPREFIX prefix lie outside HOME, so the search of usual places
    // never finds them. The other three lie where that search looks.
    const std::string prefixes[kPlaces] = {
        base + "/named", base + "/wineprefix", base + "/home/.wine",
        base + "/home/.local/share/Steam/steamapps/compatdata/311210/pfx",
        base + "/home/Games/xvt"};
    // Every place gets a prefix even when it holds nothing, so only what its registry says decides
    // the outcome.
    for (int place = 0; place < kPlaces; ++place) {
      if (c.holds[place] == kNothing) {
        MakePrefix(prefixes[place], SystemReg("win64", ""));
      } else {
        MakeGamePrefix(prefixes[place], c.holds[place] == kGame);
      }
    }
    // When winePrefixSet is false, WINEPREFIX is removed, and base/wineprefix is then not looked
    // at.
    const ScopedEnvironment winePrefix("WINEPREFIX",
                                       c.winePrefixSet ? prefixes[kWinePrefix].c_str() : nullptr);

    // An empty string means no prefix was named.
    const registry::Location location = registry::LocateGame(c.named ? prefixes[kNamed] : "");
    EXPECT_EQ(location.outcome, c.outcome);
    if (c.winner >= 0) {
      EXPECT_EQ(location.game.folder, prefixes[c.winner] + "/drive_c/Games/XvT")
          << "expected the game of " << names[c.winner];
      EXPECT_EQ(location.game.windowsPath, "C:\\Games\\XvT");
    }
    // Candidates come in search order: the Steam prefix before the ~/Games one.
    if (c.outcome == Located::kSeveral) {
      ASSERT_EQ(location.candidates.size(), 2u);
      EXPECT_EQ(location.candidates[0].prefix, prefixes[kProton]);
      EXPECT_EQ(location.candidates[1].prefix, prefixes[kLutris]);
    }
    // When nothing is found, including when an entry's folder is gone, the reason reported is
    // kNoGameFound.
    if (c.outcome == Located::kNone) {
      EXPECT_EQ(location.why, registry::Why::kNoGameFound);
    }
    // A named prefix without the game ends the search with kNoInstallPath, even though other
    // places hold the game.
    if (c.outcome == Located::kNotInPrefix) {
      EXPECT_EQ(location.why, registry::Why::kNoInstallPath);
    }
  }
}

// ---- kyrpatch without --game ---------------------------------------------------------------

using testing_support::Outcome;

// Runs the kyrpatch command itself from a patch folder against games that are found without
// --game.
class KyrpatchFindsTheGame : public WineTest {
 protected:
  // The current directory is saved so TearDown can go back to it after runs that change it.
  void SetUp() override {
    char current[host::kMaxPath];
    ASSERT_GT(host::GetCurrentDirectoryA(host::kMaxPath, current), 0u);
    previousDirectory_ = current;
    MakeFolders(package_);
    // The package holds Install.cfg, which copies ship1.dat into the game's Data folder, and the
    // patched ship1.dat that replaces the original.
    testing_support::ZipBuilder(package_ + "/Kyr.jxf")
        .AddFile("Install.cfg", "copyfile ship1.dat \\Data\r\n")
        .AddFile("ship1.dat", "patched ship one")
        .Finish();
  }
  void TearDown() override { host::SetCurrentDirectoryA(previousDirectory_.c_str()); }

  // A Proton prefix as Steam makes it, in a library that Steam's library list names.
  std::string MakeProtonGame(const std::string& library, const char* app) {
    // Adds one library block to Steam's list per call, creating the list when it does not exist
    // yet.
    const std::string list = home_ + "/.local/share/Steam/steamapps/libraryfolders.vdf";
    const std::string before = Exists(list) ? ReadText(list) : "\"libraryfolders\"\n{\n}\n";
    // The text up to the last closing brace is kept and the block is put before a new brace.
    // Example: from an empty list, the first call gives the header, {, the block keyed by the app,
    // and }.
    WriteFile(list, before.substr(0, before.rfind('}')) + "\t\"" + app + "\"\n\t{\n\t\t\"path\"\t\t\"" +
                        library + "\"\n\t}\n}\n");
    // Returns the game folder inside the new Proton prefix.
    return MakeGamePrefix(library + "/steamapps/compatdata/" + app + "/pfx");
  }

  Outcome Run(const std::vector<std::string>& args) {
    return testing_support::RunKyrpatch(package_, args, previousDirectory_);
  }

  // The name has a space, so paths with spaces are exercised.
  std::string package_ = root_ / "patch folder";
  std::string previousDirectory_;
};

// No --game is given, so install has to find the single Proton copy, say where it is, patch it,
// and let uninstall restore it.
TEST_F(KyrpatchFindsTheGame, InstallWithoutGameFolderPatchesTheGameInAProtonPrefix) {
  const std::string game = MakeProtonGame(root_ / "SteamLibrary", "311210");
  // The Snapshot taken before install is compared with one taken after uninstall.
  const auto before = Snapshot(game);

  const Outcome install = Run({"install"});
  ASSERT_EQ(install.code, 0) << install.err;
  // The message gives the folder, the Windows path, the prefix, and the source with its Steam app.
  EXPECT_EQ(install.out, "Game folder: " + game + "\n    C:\\Games\\XvT in the Wine prefix " +
                             root_ / "SteamLibrary/steamapps/compatdata/311210/pfx" +
                             " (Steam (Proton), app 311210)\nPatch Installed!\n");
  EXPECT_EQ(ReadText(game + "/Data/ship1.dat"), "patched ship one");
  EXPECT_NE(Run({"status"}).out.find("Installed into: " + game), std::string::npos);

  const Outcome uninstall = Run({"uninstall"});
  ASSERT_EQ(uninstall.code, 0) << uninstall.err;
  EXPECT_EQ(Snapshot(game), before) << "the player's original ship file must be back";
}

// The number of Proton copies and the command decide the exit code: 0 on success, 1 when no copy
// is found or the named prefix lacks the game, and 2 when several copies are found.
TEST_F(KyrpatchFindsTheGame, WhatTheSearchFindsDecidesTheOutcome) {
  // A prefix without the game, outside every HOME, for the --prefix case.
  const std::string emptyPrefix = root_ / "empty prefix";
  MakePrefix(emptyPrefix, SystemReg("win64", ""));
  const struct {
    const char* name;
    int games;  // Proton prefixes holding the game
    std::vector<std::string> args;
    int code;
    std::vector<std::string> saysOut;
    std::vector<std::string> saysErr;
  } cases[] = {
      {"find-game lists the one copy", 1, {"find-game"}, 0,
       {"/compatdata/311210/pfx/drive_c/Games/XvT\n    C:\\Games\\XvT in the Wine prefix "}, {}},
      {"find-game lists every copy", 2, {"find-game"}, 0,
       {"/compatdata/311210/pfx/drive_c/Games/XvT\n", "/compatdata/311211/pfx/drive_c/Games/XvT\n",
        "(Steam (Proton), app 311211)\n"},
       {}},
      {"find-game without a copy", 0, {"find-game"}, 1, {}, {"no installed", "--game DIR"}},
      {"install with several copies asks for --game", 2, {"install"}, 2, {},
       {"several copies", "/compatdata/311210/pfx/drive_c/Games/XvT",
        "/compatdata/311211/pfx/drive_c/Games/XvT", "--game DIR"}},
      {"install without a copy", 0, {"install"}, 1, {}, {"no installed", "--game DIR"}},
      {"install in a named prefix without the game", 1, {"install", "--prefix", emptyPrefix}, 1,
       {}, {"does not hold the game", "--game DIR"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a fresh HOME, so libraries added by earlier cases are not seen. home_ is
    // reassigned because MakeProtonGame writes Steam's list below home_.
    const std::string home = root_ / ("home" + std::to_string(index));
    const ScopedEnvironment homeVariable("HOME", home.c_str());
    home_ = home;
    for (int game = 0; game < c.games; ++game) {
      const std::string app = std::to_string(311210 + game);
      // App ids count up from 311210, each in a library named after the case and the app.
      MakeProtonGame(root_ / ("library" + std::to_string(index) + "-" + app), app.c_str());
    }
    // The whole test tree is captured so that a failing run can be shown to have changed nothing.
    const auto before = Snapshot(root_.path());

    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.code, c.code) << outcome.err;
    for (const std::string& text : c.saysOut) {
      EXPECT_NE(outcome.out.find(text), std::string::npos) << outcome.out;
    }
    for (const std::string& text : c.saysErr) {
      EXPECT_NE(outcome.err.find(text), std::string::npos) << outcome.err;
    }
    // A failing run writes only to stderr and leaves every file as it was.
    if (c.code != 0) {
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(Snapshot(root_.path()), before) << "nothing may change without a game folder";
    }
    ++index;
  }
}

}  // namespace

#else  // The Windows program reads the system's registry (under Wine, the test prefix's).

#include <windows.h>

namespace {

using registry::Located;

// The company key below SOFTWARE that RemoveKey deletes with everything under it.
constexpr char kLucasArts[] = "LucasArts Entertainment Company";

// SetUp skips the test when the game's key exists in either view, so an existing key is never
// changed. ownsKey_ is set only after that check, so TearDown removes only what the tests created.
class WindowsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, registry::kGameKey, 0, KEY_READ | view, &key) ==
          ERROR_SUCCESS) {
        RegCloseKey(key);
        GTEST_SKIP() << "the game's registry key exists here; it is not touched by tests";
      }
    }
    ownsKey_ = true;
  }
  void TearDown() override {
    if (ownsKey_) RemoveKey();
  }

  // Both the 32-bit and 64-bit views are cleared, since cases write to either one. A view where
  // SOFTWARE cannot be opened is skipped.
  static void RemoveKey() {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY software = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) ==
          ERROR_SUCCESS) {
        RegDeleteTreeA(software, kLucasArts);
        RegCloseKey(software);
      }
    }
  }

  // Creates the key in the given view if needed and writes the install-path value with the given
  // type.
  static void SetValue(REGSAM view, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, registry::kGameKey, 0, nullptr, 0,
                              KEY_SET_VALUE | view, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Text types include the terminating NUL in the size, which c_str provides. Example:
    // "C:\Games\XvT" has 12 characters and is written as 13 bytes. Other types are written with
    // exactly the bytes given.
    const bool text = type == REG_SZ || type == REG_EXPAND_SZ;
    EXPECT_EQ(RegSetValueExA(key, registry::kInstallPathValue, 0, type,
                             reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>(data.size() + (text ? 1 : 0))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // True only when SetUp found no key of the game, so the key is the tests' to remove.
  bool ownsKey_ = false;
};

TEST_F(WindowsRegistryTest, InstallPathIsReadFromTheThirtyTwoBitViewAsText) {
  char windows[MAX_PATH] = {};
  // The system's SystemRoot value builds the expected expansion of %SystemRoot%.
  ASSERT_GT(GetEnvironmentVariableA("SystemRoot", windows, MAX_PATH), 0u);
  // "D:\" plus 256 letters is 259 characters, which is accepted; one more letter is rejected.
  const std::string long259 = "D:\\" + std::string(256, 'x');
  const struct {
    const char* name;
    REGSAM view;
    DWORD type;
    std::string data;
    std::optional<std::string> expected;
  } cases[] = {
      {"text in the 32-bit view", KEY_WOW64_32KEY, REG_SZ, "C:\\Games\\XvT", "C:\\Games\\XvT"},
      {"expandable text", KEY_WOW64_32KEY, REG_EXPAND_SZ, "%SystemRoot%\\XvT",
       std::string(windows) + "\\XvT"},
      {"259 characters", KEY_WOW64_32KEY, REG_SZ, long259, long259},
      {"260 characters", KEY_WOW64_32KEY, REG_SZ, long259 + "y", std::nullopt},
      {"no text", KEY_WOW64_32KEY, REG_DWORD, std::string(4, '\x01'), std::nullopt},
      {"empty text", KEY_WOW64_32KEY, REG_SZ, "", std::nullopt},
      {"only in the 64-bit view", KEY_WOW64_64KEY, REG_SZ, "C:\\Games\\XvT", std::nullopt},
  };
  // Checked before any case writes a value, so a missing key also gives nullopt.
  EXPECT_EQ(registry::ReadInstallPath(), std::nullopt) << "no key at all";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetValue(c.view, c.type, c.data);
    EXPECT_EQ(registry::ReadInstallPath(), c.expected);
    // The key is removed after each case, so a value from the 32-bit view cannot decide the
    // 64-bit-only case.
    RemoveKey();
  }
}

// Reads the value from the registry, then checks the folder: an existing folder is found, and a
// missing one is reported with the value it came from.
TEST_F(WindowsRegistryTest, TheRegistrysFolderIsTheGameWhenItExists) {
  const testing_support::TempDir game;
  std::string folder = game.path();
  // The temporary path uses forward slashes, and the registry value is compared as written, so it
  // is converted to backslashes first.
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  SetValue(KEY_WOW64_32KEY, REG_SZ, folder);
  registry::Location location = registry::LocateGame();
  EXPECT_EQ(location.outcome, Located::kFound);
  EXPECT_EQ(location.game.folder, folder);
  // FindGames gives the same single copy that LocateGame found.
  EXPECT_EQ(registry::FindGames().size(), 1u);

  // A subfolder that was never created.
  SetValue(KEY_WOW64_32KEY, REG_SZ, folder + "\\gone");
  location = registry::LocateGame();
  EXPECT_EQ(location.outcome, Located::kNone);
  // The missing folder is reported as kFolderMissing, together with the Windows path the registry
  // gave.
  EXPECT_EQ(location.why, registry::Why::kFolderMissing);
  EXPECT_EQ(location.windowsPath, folder + "\\gone");
  EXPECT_TRUE(registry::FindGames().empty());
}

}  // namespace

#endif  // _WIN32
