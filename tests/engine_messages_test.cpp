// How a report reads when it is shown: files named relative to the game folder or the
// package folder with this system's separators, problems that differ only in their files on
// one line, and the one line of advice that fits the cause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Messages.h"
#include "tests/engine_test_support.h"

namespace {

namespace messages = engine::messages;
using engine_testing::TempDir;
using engine_testing::WriteFile;

// `text` with '/' as this system's separator.
std::string Native(std::string text) {
  // On Windows every '/' becomes '\'; on other systems the text comes back unchanged. Applying it
  // to an expectation that is already native changes nothing, so expectations can be written once
  // with '/'.
  if (host::kIsWindows) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// One row of the ShownPath table; `what` only labels a failing row in the test output.
struct PathCase {
  const char* what;
  std::string path;   // as the engine builds it, '\' between the pieces
  bool verbose;
  std::string shown;  // '/' standing for this system's separator
};

TEST(ShownPath, NamesFilesAsAPlayerThinksOfThem) {
  // The package folder holds a space, so a name shown relative to it has to be quoted, as the
  // saved-copy row expects.
  const std::string game = host::kIsWindows ? "C:\\Games\\XvT" : "/home/p/Games/XvT";
  const std::string package = host::kIsWindows ? "C:\\Users\\p\\Kyr Patch" : "/home/p/Kyr Patch";
  // Drive prefix on Windows and empty elsewhere, so that a whole path can be written as root +
  // "/..." and passed through Native.
  const std::string root = host::kIsWindows ? "C:" : "";
  // A name inside the game folder loses the folder, and a doubled separator is taken as one. A
  // differently cased folder matches only on Windows; elsewhere that row is a plain file. A
  // package name is quoted. The game folder itself and "XvTdata" are shown whole: the prefix must
  // end at a separator to count as inside. Verbose shows everything whole.
  const PathCase cases[] = {
      {"a game file", game + "\\Data\\ship1.dat", false, "Data/ship1.dat"},
      {"a doubled separator", game + "\\\\Data\\ship1.dat", false, "Data/ship1.dat"},
      {"another case", host::kIsWindows ? "c:\\games\\xvt\\Data\\ship1.dat" : game + "\\Data\\x",
       false, host::kIsWindows ? "Data/ship1.dat" : "Data/x"},
      {"a saved copy", package + "\\QUARN Backup\\ship1.dat", false, "\"QUARN Backup/ship1.dat\""},
      {"the game folder itself", game, false, Native(root + "/" + (host::kIsWindows ? "Games/XvT" : "home/p/Games/XvT"))},
      {"a folder beside the game", game + "data\\x.dat", false,
       Native(root + (host::kIsWindows ? "/Games/XvTdata/x.dat" : "/home/p/Games/XvTdata/x.dat"))},
      {"verbose: the whole path", game + "\\Data\\ship1.dat", true,
       Native(root + (host::kIsWindows ? "/Games/XvT/Data/ship1.dat" : "/home/p/Games/XvT/Data/ship1.dat"))},
  };
  for (const PathCase& c : cases) {
    // The options are the game folder, the package folder and the verbose switch, in that order.
    EXPECT_EQ(messages::ShownPath(c.path, {game, package, c.verbose}), Native(c.shown)) << c.what;
  }
}

TEST(NameProblemText, EveryProblemHasAPhraseOfItsOwn) {
  // Takes 0 through kTemporaryName as all the problems, so an enumerator declared after
  // kTemporaryName would not be checked here.
  for (int p = 0; p <= static_cast<int>(host::NameProblem::kTemporaryName); ++p) {
    // Each problem must map to a phrase of its own, not to the phrase every unmatched value gets.
    EXPECT_NE(messages::NameProblemText(static_cast<host::NameProblem>(p)), "is not acceptable")
        << "problem " << p;
  }
}

TEST(Show, PutsTheFirstLineTheProblemsAndTheAdviceInThatOrder) {
  const std::string game = host::kIsWindows ? "C:\\G" : "/g";
  // The report keeps failures and warnings in the order given, each with the system error that
  // explains it. SetFolders gives it the folders that names are shortened against.
  engine::Report report;
  report.SetFolders(game, host::kIsWindows ? "C:\\P" : "/p");
  report.Fail(messages::NotReplaced(game + "\\Data\\ship1.dat", host::kErrorSharingViolation),
              host::kErrorSharingViolation);
  // No system error is passed here, so this failure carries no cause to advise on.
  report.Fail(messages::InstallUndone());
  report.Warn(messages::FlagNotWritten(game + "\\JXPatch\\Back.JX", host::kErrorPathNotFound),
              host::kErrorPathNotFound);
  // Warnings come out in a list of their own, apart from the failures, and the advice is chosen
  // from the first failure's sharing violation.
  const messages::ShownReport shown = messages::Show("Patch not installed.", report);
  EXPECT_EQ(shown.headline, "Patch not installed.");
  EXPECT_EQ(shown.failures,
            (std::vector<std::string>{
                Native("Data/ship1.dat") +
                    " could not be replaced: the file is in use by another program.",
                "The install was undone: the game files are unchanged."}));
  EXPECT_EQ(shown.warnings, (std::vector<std::string>{
                                "The flag file " + Native("JXPatch/Back.JX") +
                                " could not be written: its folder does not exist."}));
  EXPECT_EQ(shown.advice,
            "Close the game and every program that may have its files open, then try again.");

  // With the third argument set, names stay whole and each line ends with the system error number.
  const messages::ShownReport verbose = messages::Show("Patch not installed.", report, true);
  EXPECT_EQ(verbose.failures.front(),
            Native(game + "/Data/ship1.dat") +
                " could not be replaced: the file is in use by another program. (system error 32)");
}

TEST(Show, NamesAtMostFiveFilesOfOneKindOfProblem) {
  const std::string game = host::kIsWindows ? "C:\\G" : "/g";
  engine::Report report;
  report.SetFolders(game, {});
  // Eight failures with the same error and text pattern, differing only in the file, are shown as
  // one line.
  for (int i = 1; i <= 8; ++i) {
    const std::string file = game + "\\Data\\ship" + std::to_string(i) + ".dat";
    report.Fail(messages::NotReplaced(file, host::kErrorDiskFull), host::kErrorDiskFull);
  }
  report.Fail(messages::InstallUndone());
  const messages::ShownReport shown = messages::Show("Patch not installed.", report);
  // The eight file failures make one line and InstallUndone makes the other.
  ASSERT_EQ(shown.failures.size(), 2u);
  // Five files are named: the first is the subject and four more are in parentheses, and the rest
  // are counted (8 = 1 + 4 + 3).
  EXPECT_EQ(shown.failures[0],
            Native("Data/ship1.dat could not be replaced: the disk is full (also Data/ship2.dat, "
                   "Data/ship3.dat, Data/ship4.dat, Data/ship5.dat and 3 more)."));
  // On Windows the advice names the drive taken from the game folder ("C:\G" gives "C:").
  // Elsewhere it names the game folder itself.
  EXPECT_EQ(shown.advice, host::kIsWindows ? "Free some space on drive C:, then try again."
                                           : "Free some space on the disk that holds /g, then "
                                             "try again.");
}

// The advice follows the cause of the first failure that has one; a denied access to a
// read-only file is a read-only file, whatever the system called it.
TEST(Show, AdvisesWhatFitsTheCause) {
  TempDir dir;
  const std::string readOnly = dir.path() + "/Data/ship1.dat";
  WriteFile(readOnly, "x");
  // Only ship1.dat is read-only, so the same access-denied error is advised as a read-only file
  // for it and as a permission problem for hud2.dat.
  ASSERT_TRUE(host::SetFileAttributesA(readOnly.c_str(), host::kAttributeReadOnly));
  const std::string protectedFile = dir.path() + "/Data/hud2.dat";
  WriteFile(protectedFile, "x");

  // Each row holds the text and code passed to Fail, with the advice expected on each platform. A
  // code of 0 leaves the cause to be found in the text.
  const struct {
    const char* what;
    std::string text;
    host::DWORD error;
    std::string onLinux;
    std::string onWindows;
  } cases[] = {
      {"read-only", messages::NotReplaced(readOnly, host::kErrorAccessDenied),
       host::kErrorAccessDenied, "Make the file writable (chmod u+w), then try again.",
       "Clear the file's Read-only box (right-click it in Explorer, Properties), then try "
       "again."},
      {"denied", messages::NotReplaced(protectedFile, host::kErrorAccessDenied),
       host::kErrorAccessDenied,
       "Run it as the user who owns the files, or have the owner give you write access, then "
       "try again.",
       "Run Kyr Ship Patch as administrator (right-click it, Run as administrator) and try "
       "again."},
      {"not the game folder", messages::NotTheGameFolder(dir.path(), "Data"), 0,
       "Choose the folder where X-Wing vs. TIE Fighter is installed.",
       "Choose the folder where X-Wing vs. TIE Fighter is installed."},
      {"damaged package", messages::PackageDamaged("Art\\hud2.dat: CRC-32 mismatch"), 0,
       "Download the patch again, unpack it, and try again.",
       "Download the patch again, unpack it, and try again."},
      {"words before a damaged byte patch",
       "Install.cfg, command 4 (patchfile): " + messages::PatchCutShort("speed.bpf", 1, 2), 0,
       "Download the patch again, unpack it, and try again.",
       "Download the patch again, unpack it, and try again."},
      {"no cause", messages::NothingChanged(), 0, "", ""},
  };
  for (const auto& c : cases) {
    engine::Report report;
    // A fresh report for each row, so that only that row's failure decides the advice.
    report.SetFolders(dir.path(), {});
    report.Fail(c.text, c.error);
    const messages::ShownReport shown = messages::Show("Patch not installed.", report);
    EXPECT_EQ(shown.advice, host::kIsWindows ? c.onWindows : c.onLinux) << c.what;
    // The message builders may embed these control bytes as marks. Show must strip every one of
    // them from the text it returns.
    EXPECT_EQ(shown.failures.front().find_first_of("\x01\x02\x05"), std::string::npos)
        << c.what << ": nothing of the marks is shown: " << shown.failures.front();
  }
  // Clears the read-only attribute again so that the file can be deleted along with the temporary
  // folder.
  host::SetFileAttributesA(readOnly.c_str(), host::kAttributeNormal);
}

}  // namespace
