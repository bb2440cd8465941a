// What a message box says, put together from a report.
#include <gtest/gtest.h>

#include <string>

#include "engine/Messages.h"
#include "platform/Host.h"
#include "ui/Messages.h"

namespace {

namespace messages = engine::messages;

// The expected text runs: the first line, a blank line, each failure and then each warning on its
// own line, a blank line, and the advice picked from the failure's error code. The path is shown
// relative to the game folder as Data\ship1.dat, and the advice names drive C:, which is where the
// folders set here are.
TEST(FailureText, FirstLineThenTheFailuresThenTheWarningsThenTheAdvice) {
  engine::Report report;
  report.SetFolders("C:\\Games\\XvT", "C:\\Patch");
  report.Warn("Temp was not fully removed.");
  report.Fail(messages::Path("C:\\Games\\XvT\\Data\\ship1.dat") +
                  " could not be saved: the disk is full.",
              host::kErrorDiskFull);
  report.Fail("The game files are unchanged.");
  EXPECT_EQ(ui::FailureText("Patch not installed.", report, "fallback"),
            "Patch not installed.\n\nData\\ship1.dat could not be saved: the disk is full.\n"
            "The game files are unchanged.\nTemp was not fully removed.\n\n"
            "Free some space on drive C:, then try again.");
}

TEST(FailureText, AsksForAdministratorRightsAfterADeniedAccess) {
  engine::Report report;
  report.Fail("Data\\ship1.dat could not be replaced: access denied.", host::kErrorAccessDenied);
  const std::string text = ui::FailureText("Patch not installed.", report, "fallback");
  // The advice is whatever follows the last blank line. Comparing it with messages::Advice avoids
  // pinning its exact wording, while the next check still requires the word administrator.
  EXPECT_EQ(text.substr(text.rfind("\n\n") + 2),
            messages::Advice(engine::Cause::kAccessDenied, "", {}));
  EXPECT_NE(text.find("administrator"), std::string::npos) << text;
}

TEST(FailureText, ReportWithoutFailuresGivesTheFallback) {
  // With no failure in the report, the fallback text stands in for both the failure lines and the
  // advice.
  EXPECT_EQ(ui::FailureText("Patch not fully uninstalled.", engine::Report{}, "why"),
            "Patch not fully uninstalled.\n\nwhy");
}

TEST(FailureText, CountsTheFailuresPastFifteen) {
  engine::Report report;
  // There are twenty failures: the first fifteen are listed, and the count line says 5 because 20
  // - 15 = 5.
  for (int i = 1; i <= 20; ++i) report.Fail("problem " + std::to_string(i));
  const std::string text = ui::FailureText("Patch not installed.", report, "");
  EXPECT_NE(text.find("\nproblem 15\n(and 5 more)"), std::string::npos) << text;
  EXPECT_EQ(text.find("problem 16"), std::string::npos) << text;
}

TEST(SuccessText, ShowsTheWarningsUnderTheFirstLine) {
  engine::Report report;
  report.Warn("Install.cfg ends in the middle of a command (copyfile); it was skipped.");
  EXPECT_EQ(ui::SuccessText("Patch Installed!", report),
            "Patch Installed!\n\nInstall.cfg ends in the middle of a command (copyfile); it was "
            "skipped.");
  // With no warnings the success text is the first line alone, with no trailing blank line.
  EXPECT_EQ(ui::SuccessText("Patch Installed!", engine::Report{}), "Patch Installed!");
}

}  // namespace
