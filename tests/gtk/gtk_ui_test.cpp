// End-to-end tests of kyr-ship-patch, the GTK program: it runs as a Linux player runs it, in
// a package folder of its own, with a home folder of its own that holds the Wine prefixes
// of each case; the test presses keys on its desktop, reads its dialogs and message boxes
// through the accessibility interface, and checks the files. Each test has fresh folders.
//
// The captions and texts are written out here, not taken from the program's headers: the
// tests hold the program to the values a player sees and the Windows program shows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <thread>
#include <chrono>

#include "tests/gtk/Accessible.h"
#include "tests/gtk/Desktop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"

namespace {

// Names parameterised cases by the `name` of their parameter.
struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& tested) const {
    return tested.param.name;
  }
};

// Failure messages show a case by its name.
template <class Case>
auto operator<<(std::ostream& out, const Case& tested) -> decltype(tested.name, out) {
  return out << tested.name;
}

namespace ts = testing_support;
namespace fs = std::filesystem;
using gtk_driver::Accessible;
using gtk_driver::Program;
using gtk_driver::WaitUntil;

constexpr char kMainCaption[] = "Kyr Ship Patch";
constexpr char kPathCaption[] = "Select Velmont Folder";
constexpr char kChooserCaption[] = "Choose the X-Wing vs. TIE Fighter folder";
constexpr char kChooserText[] = "Current folder is:";
constexpr char kMissingPackageText[] = "Can't find installion package!  Aborting install!";
constexpr char kNotInstalled[] = "Patch not installed.";
constexpr char kNotUninstalled[] = "Patch not fully uninstalled.";
constexpr char kFlagText[] = "This is a flag, do not delete.";

// ---- a game, its Wine prefix, a package ------------------------------------------------

const ts::Bytes kShip1Original = ts::ToBytes("ship one as the game shipped it\r\n\x1a tail");
const ts::Bytes kShip1Patched = ts::ToBytes("ship one, patched");
const ts::Bytes kShip2Original = ts::ToBytes("ship two\r\n");
const ts::Bytes kShip2Patched = ts::ToBytes("ship two, patched, longer than before");
const ts::Bytes kExeOriginal = ts::ToBytes("MZ..the game's own program, as it was installed");

// A byte patch that writes "KYR" at offset 4: 13 header bytes, a record count, one record.
ts::Bytes ExePatch() {
  ts::Bytes patch = ts::ToBytes("BYTE PATCH 1.");
  const std::uint8_t countAndRecord[] = {1, 0, 4, 0, 0, 0, 3, 'K', 'Y', 'R'};
  patch.insert(patch.end(), std::begin(countAndRecord), std::end(countAndRecord));
  return patch;
}

void MakeGame(const std::string& folder) {
  ts::WriteFile(folder + "/Data/ship1.dat", kShip1Original);
  ts::WriteFile(folder + "/Data/ship2.dat", kShip2Original);
  ts::WriteFile(folder + "/XvT.exe", kExeOriginal);
  ts::MakeFolders(folder + "/JXPatch");
}

// A 64-bit Wine prefix as Wine makes it (system.reg, drive_c, dosdevices/c: -> ../drive_c)
// whose registry holds the game's entry `installPath` (none when empty).
void MakePrefix(const std::string& prefix, const std::string& installPath = "") {
  std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
                    "#arch=win64\n\n[Software\\\\Classes\\\\.txt] 1700000000\n@=\"txtfile\"\n\n";
  if (!installPath.empty()) {
    std::string escaped;
    for (const char c : installPath) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    reg += "[Software\\\\Wow6432Node\\\\LucasArts Entertainment Company\\\\X-Wing vs. TIE "
           "Fighter\\\\2.0] 1700000000\n\"Install Path\"=\"" + escaped + "\"\n";
  }
  ts::WriteFile(prefix + "/system.reg", reg);
  ts::MakeFolders(prefix + "/drive_c/windows/system32");
  ts::MakeFolders(prefix + "/dosdevices");
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
}

enum class PackageKind {
  kNone,                // no Kyr.jxf at all
  kGood,                // replaces two ship files and patches the game's program
  kNotAnArchive,        // a Kyr.jxf that is no ZIP archive
  kNamesMissingFolder,  // a good archive whose script names a game folder that is not there
};

class KyrShipPatchGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(gtk_driver::Display().empty()) << "the test desktop did not start";
    ts::MakeFolders(package_);
    ts::MakeFolders(home_);
    MakeGame(game_);
  }

  void WritePackage(PackageKind kind) {
    const std::string path = package_ + "/Kyr.jxf";
    switch (kind) {
      case PackageKind::kNone:
        return;
      case PackageKind::kNotAnArchive:
        ts::WriteFile(path, "PK\x03\x04 but nothing of a ZIP archive follows");
        return;
      case PackageKind::kGood:
        ts::ZipBuilder(path)
            .AddFile("Install.cfg",
                     "copyfile ship1.dat \\Data\r\ncopyfile ship2.dat \\Data\r\n"
                     "patchfile exe.pat XvT.exe\r\n")
            .AddFile("ship1.dat", kShip1Patched)
            .AddFile("ship2.dat", kShip2Patched)
            .AddFile("exe.pat", ExePatch())
            .Finish();
        return;
      case PackageKind::kNamesMissingFolder:
        ts::ZipBuilder(path)
            .AddFile("Install.cfg", "copyfile ship1.dat \\Data\r\ncopyfile ship2.dat \\Missing\r\n")
            .AddFile("ship1.dat", kShip1Patched)
            .AddFile("ship2.dat", kShip2Patched)
            .Finish();
        return;
    }
  }

  void Start(const std::vector<std::string>& arguments = {}) {
    program_ = std::make_unique<Program>(KYR_SHIP_PATCH, package_, environment_, arguments);
  }

  // Waits for the top-level window `caption` and gives it the focus, as a window manager
  // gives it to a window that appears.
  Accessible Show(AtspiRole role, const std::string& caption) {
    Accessible window = gtk_driver::WaitForTopLevel(program_->Pid(), role, caption);
    if (!window) {
      ADD_FAILURE() << "no window \"" << caption << "\"";
      return {};
    }
    EXPECT_TRUE(gtk_driver::Focus(gtk_driver::WaitForWindow(caption)))
        << "cannot focus \"" << caption << "\"";
    return window;
  }

  Accessible WaitForMain() { return Show(ATSPI_ROLE_FRAME, kMainCaption); }

  // Enter on "MAIN" presses Install, which opens "PATH".
  Accessible OpenPathDialog() {
    EXPECT_TRUE(gtk_driver::Focus(gtk_driver::WaitForWindow(kMainCaption)));
    EXPECT_TRUE(gtk_driver::PressKeys({"Return"}));
    return Show(ATSPI_ROLE_FRAME, kPathCaption);
  }

  struct MessageView {
    std::string text;
    bool hasIcon = false;
    std::vector<std::string> buttons;
  };

  // Waits for the message box `caption`, reads it, answers it with Enter and waits until
  // it is gone.
  MessageView AnswerMessage(const std::string& caption, const std::string& screenshot = "") {
    const Accessible box = Show(ATSPI_ROLE_ALERT, caption);
    if (!box) return {};
    if (!screenshot.empty()) gtk_driver::Screenshot(screenshot, gtk_driver::FindWindow(caption));
    MessageView view;
    view.text = box.Find(ATSPI_ROLE_LABEL).Name();
    view.hasIcon = static_cast<bool>(box.Find(ATSPI_ROLE_ICON));
    for (const Accessible& button : box.FindAll(ATSPI_ROLE_PUSH_BUTTON)) {
      view.buttons.push_back(button.Name());
    }
    EXPECT_TRUE(gtk_driver::PressKeys({"Return"}));
    EXPECT_TRUE(WaitUntil([&] { return !box.Showing(); })) << "the message box did not close";
    return view;
  }

  // Esc on "MAIN" must end the program with exit code 0.
  void EndWithEsc() {
    ASSERT_TRUE(gtk_driver::Focus(gtk_driver::WaitForWindow(kMainCaption)));
    ASSERT_TRUE(gtk_driver::PressKeys({"Escape"}));
    ASSERT_TRUE(program_->WaitForExit()) << "Esc did not end the program";
    EXPECT_EQ(program_->ExitCode(), 0);
  }

  std::string LogPath() const { return package_ + "/QUARN Backup/Uninstall.cfg"; }

  // Starts the program with every file operation slowed down, and Continue into the game
  // folder: the install takes seconds. Returns the game folder dialog, or empty.
  Accessible StartSlowInstall() {
    environment_.push_back("KYR_TEST_HOST_DELAY_MS=60");
    Start();
    if (!WaitForMain()) return {};
    const Accessible path = OpenPathDialog();
    if (!path || !path.Find(ATSPI_ROLE_TEXT).SetText(game_) ||
        !path.Find(ATSPI_ROLE_PUSH_BUTTON, "Continue").Press()) {
      return {};
    }
    return path;
  }

  ts::TempDir temp_;
  const std::string package_ = temp_ / "Kyr package";
  const std::string home_ = temp_ / "home";
  const std::string game_ = temp_ / "XvT Game";
  // The program's own variables; the desktop's are added by Program. No WINEPREFIX unless
  // a case sets one.
  std::vector<std::string> environment_ = {"HOME=" + home_};
  std::unique_ptr<Program> program_;
};

// The controls of a dialog in the order the program made them, which is the tab order.
std::vector<std::string> ControlNames(const Accessible& dialog) {
  std::vector<std::string> names;
  for (const Accessible& control : dialog.Find(ATSPI_ROLE_PANEL).Children()) {
    if (!control.Has(ATSPI_STATE_VISIBLE)) continue;  // the status line, while nothing runs
    names.push_back(control.Role() == ATSPI_ROLE_TEXT ? "<edit>" : control.Name());
  }
  return names;
}

Accessible Button(const Accessible& dialog, const std::string& name) {
  return dialog.Find(ATSPI_ROLE_PUSH_BUTTON, name);
}

Accessible Edit(const Accessible& dialog) { return dialog.Find(ATSPI_ROLE_TEXT); }

// ---- the main dialog ------------------------------------------------------------------

struct StartCase {
  const char* name;
  bool logFolder;
  bool log;  // an empty uninstall log: it exists, so an install is recorded
  std::vector<std::string> arguments;
  bool record = false;  // an install record: the uninstall works from it without a log
};

class MainDialogStart : public KyrShipPatchGtk, public ::testing::WithParamInterface<StartCase> {};

TEST_P(MainDialogStart, UninstallIsEnabledExactlyWhenTheLogOrTheRecordExists) {
  if (GetParam().logFolder) ts::MakeFolders(package_ + "/QUARN Backup");
  if (GetParam().log) ts::WriteFile(LogPath(), "");
  if (GetParam().record) {
    ts::WriteFile(package_ + "/QUARN Backup/Install.rec", "Kyr Ship Patch install record 1\r\n");
  }
  const bool recorded = GetParam().log || GetParam().record;
  Start(GetParam().arguments);
  const Accessible main = WaitForMain();
  ASSERT_TRUE(main);
  if (!recorded) gtk_driver::Screenshot("main-first-start", gtk_driver::FindWindow(kMainCaption));

  EXPECT_EQ(ControlNames(main),
            (std::vector<std::string>{"Install", "Uninstall", "Install/Uninstall Kyr Ship Patch"}));
  const Accessible install = Button(main, "Install");
  EXPECT_TRUE(install.Enabled());
  EXPECT_EQ(Button(main, "Uninstall").Enabled(), recorded);
  EXPECT_TRUE(WaitUntil([&] { return install.Focused(); })) << "Install has the focus";
  EXPECT_TRUE(install.IsDefault()) << "Enter presses Install";

  // Tab goes through the enabled buttons in template order and comes back.
  ASSERT_TRUE(gtk_driver::PressKeys({"Tab"}));
  if (recorded) {
    EXPECT_TRUE(WaitUntil([&] { return Button(main, "Uninstall").Focused(); }));
    ASSERT_TRUE(gtk_driver::PressKeys({"Tab"}));
  }
  EXPECT_TRUE(WaitUntil([&] { return install.Focused(); }));
  EndWithEsc();
  EXPECT_EQ(ts::Exists(LogPath()), GetParam().log) << "nothing ran";
}

INSTANTIATE_TEST_SUITE_P(
    Gtk, MainDialogStart,
    ::testing::Values(StartCase{"NoLog", false, false, {}},
                      StartCase{"BackupFolderWithoutLog", true, false, {}},
                      StartCase{"EmptyLog", true, true, {}},
                      StartCase{"RecordWithoutLog", true, false, {}, true},
                      // The program has no options, GTK's own included.
                      StartCase{"ArgumentsChangeNothing", true, true,
                                {"uninstall", "--display=:9999", "--install"}}),
    CaseName());

struct EndCase {
  const char* name;
  bool closeBox;  // else Esc
};

class MainDialogEnd : public KyrShipPatchGtk, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MainDialogEnd, EndsTheProgramWithExitCodeZero) {
  Start();
  ASSERT_TRUE(WaitForMain());
  if (GetParam().closeBox) {
    ASSERT_TRUE(gtk_driver::PressCloseBox(gtk_driver::WaitForWindow(kMainCaption)));
  } else {
    ASSERT_TRUE(gtk_driver::PressKeys({"Escape"}));
  }
  ASSERT_TRUE(program_->WaitForExit()) << "the program still runs";
  EXPECT_EQ(program_->ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Gtk, MainDialogEnd,
                         ::testing::Values(EndCase{"Esc", false}, EndCase{"CloseBox", true}),
                         CaseName());

TEST_F(KyrShipPatchGtk, WithoutADisplaySaysSoAndFails) {
  environment_.push_back("DISPLAY=");
  Start();
  ASSERT_TRUE(program_->WaitForExit());
  EXPECT_EQ(program_->ExitCode(), 1);
}

// ---- the game folder dialog -----------------------------------------------------------

enum class Prefixes {
  kNone,                 // no Wine prefix at all
  kWithoutGame,          // ~/.wine, whose registry does not name the game
  kGameInHomeWine,       // ~/.wine names C:\Games\XvT, which is there
  kGameInWinePrefix,     // WINEPREFIX names it; ~/.wine has no game
  kGameInProton,         // only a Proton prefix of Steam names it
  kGameFolderMissing,    // ~/.wine names C:\Games\XvT, which is not there
};

struct ProposalCase {
  const char* name;
  Prefixes prefixes;
  std::string proposed;  // below the test's folder; empty: nothing
};

class FolderDialogProposal : public KyrShipPatchGtk,
                             public ::testing::WithParamInterface<ProposalCase> {};

TEST_P(FolderDialogProposal, ProposesTheGameFromTheWinePrefixRegistry) {
  const std::string wine = home_ + "/.wine";
  switch (GetParam().prefixes) {
    case Prefixes::kNone:
      break;
    case Prefixes::kWithoutGame:
      MakePrefix(wine);
      break;
    case Prefixes::kGameInHomeWine:
      MakePrefix(wine, "C:\\Games\\XvT");
      MakeGame(wine + "/drive_c/Games/XvT");
      break;
    case Prefixes::kGameInWinePrefix:
      MakePrefix(wine);
      MakePrefix(temp_ / "prefix", "C:\\Games\\XvT");
      MakeGame(temp_ / "prefix/drive_c/Games/XvT");
      environment_.push_back("WINEPREFIX=" + (temp_ / "prefix"));
      break;
    case Prefixes::kGameInProton: {
      const std::string proton = home_ + "/.local/share/Steam/steamapps/compatdata/311210/pfx";
      MakePrefix(proton, "C:\\Games\\XvT");
      MakeGame(proton + "/drive_c/Games/XvT");
      break;
    }
    case Prefixes::kGameFolderMissing:
      MakePrefix(wine, "C:\\Games\\XvT");
      break;
  }
  Start();
  ASSERT_TRUE(WaitForMain());
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);

  const std::string expected = GetParam().proposed.empty() ? "" : temp_ / GetParam().proposed;
  EXPECT_EQ(Edit(path).Text(), expected);
  EXPECT_EQ(ControlNames(path), (std::vector<std::string>{"...", "Cancel", "<edit>", "Continue"}));
  const Accessible browse = Button(path, "...");
  EXPECT_TRUE(WaitUntil([&] { return browse.Focused(); })) << "\"...\" has the focus";
  EXPECT_TRUE(browse.IsDefault()) << "Enter opens the folder chooser";
  if (GetParam().prefixes == Prefixes::kGameInHomeWine) {
    gtk_driver::Screenshot("path-dialog", gtk_driver::FindWindow(kPathCaption));
  }
  if (GetParam().prefixes == Prefixes::kNone) {
    gtk_driver::Screenshot("path-dialog-empty", gtk_driver::FindWindow(kPathCaption));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gtk, FolderDialogProposal,
    ::testing::Values(
        // Nothing to propose: the edit box starts empty (with a hint), not with "C:\".
        ProposalCase{"NoPrefix", Prefixes::kNone, ""},
        // "C:\" is the prefix's C: drive, shown as the Linux folder it is.
        ProposalCase{"PrefixWithoutGame", Prefixes::kWithoutGame, "home/.wine/drive_c"},
        ProposalCase{"GameInHomeWine", Prefixes::kGameInHomeWine,
                     "home/.wine/drive_c/Games/XvT"},
        ProposalCase{"GameInWinePrefix", Prefixes::kGameInWinePrefix, "prefix/drive_c/Games/XvT"},
        ProposalCase{"GameInProtonPrefix", Prefixes::kGameInProton,
                     "home/.local/share/Steam/steamapps/compatdata/311210/pfx/drive_c/Games/XvT"},
        ProposalCase{"RegisteredFolderMissing", Prefixes::kGameFolderMissing,
                     "home/.wine/drive_c"}),
    CaseName());

TEST_F(KyrShipPatchGtk, TabGoesThroughTheFolderDialogInTemplateOrder) {
  Start();
  ASSERT_TRUE(WaitForMain());
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  const std::vector<Accessible> order = {Button(path, "..."), Button(path, "Cancel"), Edit(path),
                                         Button(path, "Continue"), Button(path, "...")};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_TRUE(WaitUntil([&] { return order[i].Focused(); })) << "tab stop " << i;
    if (i + 1 < order.size()) {
      ASSERT_TRUE(gtk_driver::PressKeys({"Tab"}));
    }
  }
  ASSERT_TRUE(gtk_driver::PressKeys({"shift+Tab"}));
  EXPECT_TRUE(WaitUntil([&] { return order[3].Focused(); })) << "Shift+Tab goes back";
}

struct CloseCase {
  const char* name;
  enum { kCancel, kEsc, kCloseBox } how;
};

class FolderDialogClose : public KyrShipPatchGtk,
                          public ::testing::WithParamInterface<CloseCase> {};

TEST_P(FolderDialogClose, EndsTheDialogAndChangesNothing) {
  WritePackage(PackageKind::kGood);
  const auto packageBefore = ts::Snapshot(package_);
  const auto gameBefore = ts::Snapshot(game_);
  Start();
  const Accessible main = WaitForMain();
  ASSERT_TRUE(main);
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  ASSERT_TRUE(Edit(path).SetText(game_));

  switch (GetParam().how) {
    case CloseCase::kCancel:
      ASSERT_TRUE(gtk_driver::PressKeys({"Tab", "Return"}));  // from "..." to Cancel
      break;
    case CloseCase::kEsc:
      ASSERT_TRUE(gtk_driver::PressKeys({"Escape"}));
      break;
    case CloseCase::kCloseBox:
      ASSERT_TRUE(gtk_driver::PressCloseBox(gtk_driver::FindWindow(kPathCaption)));
      break;
  }
  EXPECT_TRUE(WaitUntil([&] { return !path.Showing(); })) << "the game folder dialog is open";
  EXPECT_TRUE(program_->Running());
  EXPECT_FALSE(Button(main, "Uninstall").Enabled()) << "no install was recorded";
  EXPECT_EQ(ts::Snapshot(package_), packageBefore);
  EXPECT_EQ(ts::Snapshot(game_), gameBefore);
  EndWithEsc();
}

INSTANTIATE_TEST_SUITE_P(Gtk, FolderDialogClose,
                         ::testing::Values(CloseCase{"Cancel", CloseCase::kCancel},
                                           CloseCase{"Esc", CloseCase::kEsc},
                                           CloseCase{"CloseBox", CloseCase::kCloseBox}),
                         CaseName());

// Enter in the edit box opens the folder chooser on the game folder (not on the typed text);
// a cancel leaves the typed text, a choice replaces it.
TEST_F(KyrShipPatchGtk, EnterInTheEditBoxOpensTheFolderChooserOnTheGameFolder) {
  const std::string wine = home_ + "/.wine";
  MakePrefix(wine, "C:\\Games\\XvT");
  MakeGame(wine + "/drive_c/Games/XvT");
  Start();
  ASSERT_TRUE(WaitForMain());
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  const Accessible edit = Edit(path);
  ASSERT_TRUE(gtk_driver::PressKeys({"Tab", "Tab"}));  // "..." -> Cancel -> the edit box
  ASSERT_TRUE(WaitUntil([&] { return edit.Focused(); }));
  ASSERT_TRUE(gtk_driver::Type("typed but not used"));
  ASSERT_TRUE(WaitUntil([&] { return edit.Text() == "typed but not used"; })) << edit.Text();

  ASSERT_TRUE(gtk_driver::PressKeys({"Return"}));
  Accessible chooser = Show(ATSPI_ROLE_FILE_CHOOSER, kChooserCaption);
  ASSERT_TRUE(chooser) << "Enter did not open the folder chooser";
  EXPECT_TRUE(chooser.Find(ATSPI_ROLE_LABEL, kChooserText)) << "the text inside says what it is";
  gtk_driver::Screenshot("folder-chooser", gtk_driver::FindWindow(kChooserCaption));
  ASSERT_TRUE(gtk_driver::PressKeys({"Escape"}));
  EXPECT_TRUE(WaitUntil([&] { return !chooser.Showing(); }));
  EXPECT_TRUE(path.Showing()) << "the game folder dialog stays open";
  EXPECT_EQ(edit.Text(), "typed but not used") << "a cancelled chooser changes nothing";

  ASSERT_TRUE(gtk_driver::Focus(gtk_driver::FindWindow(kPathCaption)));
  ASSERT_TRUE(gtk_driver::PressKeys({"Return"}));
  chooser = Show(ATSPI_ROLE_FILE_CHOOSER, kChooserCaption);
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(Button(chooser, "Select").Press());
  EXPECT_TRUE(WaitUntil([&] { return !chooser.Showing(); }));
  EXPECT_TRUE(WaitUntil([&] { return edit.Text() == wine + "/drive_c/Games/XvT"; }))
      << "the chooser opens on the game folder and its choice fills the edit box: "
      << edit.Text();
}

// ---- install and uninstall ------------------------------------------------------------

struct InstallCase {
  const char* name;
  bool inPrefix;  // the game in ~/.wine, proposed by the dialog; else typed into the edit box
};

class InstallAndUninstall : public KyrShipPatchGtk,
                            public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallAndUninstall, InstallsThenUninstallRestoresEveryByte) {
  const bool screenshots = GetParam().inPrefix;
  std::string game = game_;
  if (GetParam().inPrefix) {
    MakePrefix(home_ + "/.wine", "C:\\Games\\XvT");
    game = home_ + "/.wine/drive_c/Games/XvT";
    MakeGame(game);
  }
  WritePackage(PackageKind::kGood);
  const auto packageBefore = ts::Snapshot(package_);
  const auto gameBefore = ts::Snapshot(game);

  Start();
  const Accessible main = WaitForMain();
  ASSERT_TRUE(main);
  Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  if (GetParam().inPrefix) {
    EXPECT_EQ(Edit(path).Text(), game);
    ASSERT_TRUE(gtk_driver::PressKeys({"Tab", "Tab", "Tab", "Return"}));  // to Continue
  } else {
    EXPECT_EQ(Edit(path).Text(), "");
    ASSERT_TRUE(gtk_driver::PressKeys({"Tab", "Tab"}));  // to the edit box, its text selected
    ASSERT_TRUE(WaitUntil([&] { return Edit(path).Focused(); }));
    ASSERT_TRUE(gtk_driver::Type(game));
    ASSERT_TRUE(WaitUntil([&] { return Edit(path).Text() == game; })) << Edit(path).Text();
    ASSERT_TRUE(gtk_driver::PressKeys({"Tab", "Return"}));  // to Continue
  }

  const Accessible box = Show(ATSPI_ROLE_ALERT, "Success");
  ASSERT_TRUE(box) << "no success message";
  EXPECT_FALSE(path.Showing()) << "the game folder dialog has ended";
  const MessageView installed = AnswerMessage("Success", screenshots ? "installed-message" : "");
  EXPECT_EQ(installed.text, "Patch Installed!");
  EXPECT_FALSE(installed.hasIcon);
  EXPECT_EQ(installed.buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(WaitUntil([&] { return Button(main, "Uninstall").Enabled(); }))
      << "Uninstall is enabled after an install";
  if (screenshots) gtk_driver::Screenshot("main-installed", gtk_driver::FindWindow(kMainCaption));

  EXPECT_EQ(ts::ReadFile(game + "/Data/ship1.dat"), kShip1Patched);
  EXPECT_EQ(ts::ReadFile(game + "/Data/ship2.dat"), kShip2Patched);
  ts::Bytes patchedExe = kExeOriginal;
  patchedExe[4] = 'K';
  patchedExe[5] = 'Y';
  patchedExe[6] = 'R';
  EXPECT_EQ(ts::ReadFile(game + "/XvT.exe"), patchedExe);
  EXPECT_EQ(ts::ReadText(game + "/JXPatch/Back.JX"), kFlagText);
  EXPECT_TRUE(ts::Exists(LogPath()));
  EXPECT_FALSE(ts::Exists(package_ + "/Temp")) << "the staging folder is cleaned up";

  // A second opening in the same run proposes the folder of the install.
  path = OpenPathDialog();
  ASSERT_TRUE(path);
  EXPECT_EQ(Edit(path).Text(), game);
  ASSERT_TRUE(gtk_driver::PressKeys({"Escape"}));
  ASSERT_TRUE(WaitUntil([&] { return !path.Showing(); }));

  ASSERT_TRUE(gtk_driver::Focus(gtk_driver::WaitForWindow(kMainCaption)));
  ASSERT_TRUE(gtk_driver::PressKeys({"Tab", "Return"}));  // Install -> Uninstall
  const MessageView uninstalled = AnswerMessage("Success");
  EXPECT_EQ(uninstalled.text, "Patch Uninstalled!");
  EXPECT_FALSE(uninstalled.hasIcon);
  EXPECT_TRUE(WaitUntil([&] { return !Button(main, "Uninstall").Enabled(); }))
      << "Uninstall is greyed once the log is gone";
  ASSERT_TRUE(gtk_driver::Focus(gtk_driver::WaitForWindow(kMainCaption)));
  EXPECT_TRUE(WaitUntil([&] { return Button(main, "Install").Focused(); }))
      << "the focus moves from the greyed Uninstall to Install";

  EXPECT_EQ(ts::Snapshot(game), gameBefore) << "every byte of the game is as before";
  EXPECT_EQ(ts::Snapshot(package_), packageBefore);
  EXPECT_FALSE(ts::Exists(package_ + "/QUARN Backup"));
  EndWithEsc();
}

INSTANTIATE_TEST_SUITE_P(Gtk, InstallAndUninstall,
                         ::testing::Values(InstallCase{"GameProposedFromPrefix", true},
                                           InstallCase{"GameFolderTyped", false}),
                         CaseName());

enum class Typed { kGameFolder, kNothing, kMissingFolder, kTooLong, kAFile, kOtherFolder };

struct RefusedCase {
  const char* name;
  PackageKind package;
  Typed typed;
  std::string message;  // the whole text, or its first line when it ends in '.'
  bool readOnlyGameFile = false;  // Data/ship1.dat has its read-only flag
  const char* screenshot = "";    // the error box is photographed under this name
};

class RefusedInstall : public KyrShipPatchGtk,
                       public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInstall, ShowsAnErrorChangesNothingAndKeepsTheDialogOpen) {
  const RefusedCase& c = GetParam();
  WritePackage(c.package);
  const auto packageBefore = ts::Snapshot(package_);
  const auto gameBefore = ts::Snapshot(game_);
  std::string typed;
  switch (c.typed) {
    case Typed::kGameFolder: typed = game_; break;
    case Typed::kNothing: break;
    case Typed::kMissingFolder: typed = game_ + "/Missing"; break;
    case Typed::kTooLong: typed = game_ + "/" + std::string(300, 'x'); break;
    case Typed::kAFile: typed = game_ + "/XvT.exe"; break;
    case Typed::kOtherFolder: typed = temp_ / "Downloads"; break;
  }
  if (c.typed == Typed::kOtherFolder) ts::MakeFolders(typed);
  const std::string readOnly = game_ + "/Data/ship1.dat";
  if (c.readOnlyGameFile) {
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  }

  Start();
  const Accessible main = WaitForMain();
  ASSERT_TRUE(main);
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  ASSERT_TRUE(Edit(path).SetText(typed));
  ASSERT_TRUE(Button(path, "Continue").Press());

  const MessageView error = AnswerMessage("Error", c.screenshot);
  if (c.message.back() == '!') {
    EXPECT_EQ(error.text, c.message);
  } else {
    EXPECT_EQ(error.text.substr(0, error.text.find('\n')), c.message) << error.text;
    EXPECT_GT(error.text.size(), c.message.size() + 2) << "the message says why";
  }
  EXPECT_TRUE(error.hasIcon);
  EXPECT_EQ(error.buttons, std::vector<std::string>{"OK"});

  EXPECT_TRUE(path.Showing()) << "the game folder dialog stays open";
  EXPECT_EQ(Edit(path).Text(), typed);
  EXPECT_EQ(ts::Snapshot(game_), gameBefore) << "no game file changed";
  EXPECT_EQ(ts::Snapshot(package_), packageBefore) << "nothing was left in the package folder";
  if (c.readOnlyGameFile) chmod(readOnly.c_str(), 0644);

  ASSERT_TRUE(Button(path, "Cancel").Press());
  ASSERT_TRUE(WaitUntil([&] { return !path.Showing(); }));
  EXPECT_FALSE(Button(main, "Uninstall").Enabled()) << "no install was recorded";
  EndWithEsc();
}

INSTANTIATE_TEST_SUITE_P(
    Gtk, RefusedInstall,
    ::testing::Values(
        RefusedCase{"MissingPackage", PackageKind::kNone, Typed::kGameFolder, kMissingPackageText},
        // The package check comes first, whatever was typed.
        RefusedCase{"MissingPackageAndNoFolder", PackageKind::kNone, Typed::kNothing,
                    kMissingPackageText},
        RefusedCase{"NoGameFolder", PackageKind::kGood, Typed::kNothing, kNotInstalled},
        RefusedCase{"GameFolderDoesNotExist", PackageKind::kGood, Typed::kMissingFolder,
                    kNotInstalled, false, "error-message"},
        RefusedCase{"NotTheGameFolder", PackageKind::kGood, Typed::kOtherFolder, kNotInstalled,
                    false, "error-not-game-folder"},
        RefusedCase{"GameFileIsReadOnly", PackageKind::kGood, Typed::kGameFolder, kNotInstalled,
                    true, "error-read-only"},
        RefusedCase{"GameFolderTooLong", PackageKind::kGood, Typed::kTooLong, kNotInstalled},
        RefusedCase{"GameFolderIsAFile", PackageKind::kGood, Typed::kAFile, kNotInstalled},
        RefusedCase{"DamagedPackage", PackageKind::kNotAnArchive, Typed::kGameFolder,
                    kNotInstalled},
        RefusedCase{"ScriptNamesAMissingGameFolder", PackageKind::kNamesMissingFolder,
                    Typed::kGameFolder, kNotInstalled}),
    CaseName());

TEST_F(KyrShipPatchGtk, ContinueWorksOnceThePackageIsInPlace) {
  Start();
  const Accessible main = WaitForMain();
  ASSERT_TRUE(main);
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  ASSERT_TRUE(Edit(path).SetText(game_));
  ASSERT_TRUE(Button(path, "Continue").Press());
  EXPECT_EQ(AnswerMessage("Error").text, kMissingPackageText);

  WritePackage(PackageKind::kGood);
  ASSERT_TRUE(Button(path, "Continue").Press());
  EXPECT_EQ(AnswerMessage("Success").text, "Patch Installed!");
  EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship1.dat"), kShip1Patched);
  EXPECT_TRUE(WaitUntil([&] { return Button(main, "Uninstall").Enabled(); }));
}

TEST_F(KyrShipPatchGtk, FailedUninstallKeepsTheLogAndTheButton) {
  // A log the Windows program wrote: its paths carry drive letters, which mean nothing here.
  const std::string log =
      "C:\\Games\\XvT\r\nC:\\Kyr package\\QUARN Backup\\ship1.dat\r\n"
      "C:\\Games\\XvT\\Data\\ship1.dat\r\n";
  ts::WriteFile(LogPath(), log);
  ts::WriteFile(package_ + "/QUARN Backup/ship1.dat", "saved ship one");
  const auto gameBefore = ts::Snapshot(game_);
  Start();
  const Accessible main = WaitForMain();
  ASSERT_TRUE(main);
  ASSERT_TRUE(Button(main, "Uninstall").Enabled());

  ASSERT_TRUE(gtk_driver::PressKeys({"Tab", "Return"}));  // Install -> Uninstall
  const MessageView error = AnswerMessage("Error", "uninstall-error-message");
  EXPECT_EQ(error.text.substr(0, error.text.find('\n')), kNotUninstalled) << error.text;
  EXPECT_TRUE(error.hasIcon);
  EXPECT_EQ(ts::ReadText(LogPath()), log);
  EXPECT_EQ(ts::ReadText(package_ + "/QUARN Backup/ship1.dat"), "saved ship one");
  EXPECT_EQ(ts::Snapshot(game_), gameBefore);
  EXPECT_TRUE(Button(main, "Uninstall").Enabled()) << "Uninstall can be run again";
  EndWithEsc();
}

// ---- the dialogs while they work ------------------------------------------------------

// Every file operation is slowed down, so that the install takes seconds: meanwhile the
// dialog answers, shows how far it is, and takes no input; what was pressed meanwhile never
// reaches the message that follows, and the warnings of the install are in it.
TEST_F(KyrShipPatchGtk, DuringALongInstallTheDialogAnswersAndTheResultStays) {
  WritePackage(PackageKind::kGood);
  fs::remove(game_ + "/JXPatch");  // the flag file cannot be written: a warning
  const Accessible path = StartSlowInstall();
  ASSERT_TRUE(path);

  Accessible status;
  ASSERT_TRUE(WaitUntil([&] {
    status = {};
    for (const Accessible& label : path.FindAll(ATSPI_ROLE_LABEL)) {
      if (label.Name().rfind("Installing... ", 0) == 0) status = label;
    }
    return static_cast<bool>(status);
  })) << "no progress is shown";
  EXPECT_NE(status.Name().find(" of 3 files"), std::string::npos) << status.Name();
  gtk_driver::Screenshot("path-dialog-installing", gtk_driver::FindWindow(kPathCaption));
  for (const char* name : {"...", "Cancel", "Continue"}) {
    EXPECT_FALSE(Button(path, name).Enabled()) << name;
  }
  EXPECT_FALSE(Edit(path).Enabled());
  // Keys and clicks of an impatient player, all while the install runs.
  Button(path, "Cancel").Press();
  ASSERT_TRUE(gtk_driver::PressKeys({"Return", "space", "Escape", "Return"}));
  EXPECT_TRUE(path.Showing()) << "Esc does not end the dialog while it works";

  const Accessible box = Show(ATSPI_ROLE_ALERT, "Success");
  ASSERT_TRUE(box);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(box.Showing()) << "the input made during the install closed the result";
  const MessageView installed = AnswerMessage("Success", "installed-with-warning-message");
  EXPECT_EQ(installed.text.substr(0, installed.text.find('\n')), "Patch Installed!");
  EXPECT_NE(installed.text.find("Back.JX"), std::string::npos)
      << "the warning is shown under the success: " << installed.text;
  EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship1.dat"), kShip1Patched);
}

// The session ends (the program is told to end) during a long install: the install is
// asked to stop, ends soundly, and only then does the program end.
TEST_F(KyrShipPatchGtk, EndOfSessionDuringALongInstallLeavesTheGameSound) {
  WritePackage(PackageKind::kGood);
  const auto gameBefore = ts::Snapshot(game_);
  const Accessible path = StartSlowInstall();
  ASSERT_TRUE(path);
  ASSERT_TRUE(WaitUntil([&] { return !Button(path, "Continue").Enabled(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_EQ(kill(program_->Pid(), SIGTERM), 0);
  ASSERT_TRUE(program_->WaitForExit());
  EXPECT_EQ(program_->ExitCode(), 0);
  if (ts::Exists(LogPath())) {  // the install had ended
    EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship1.dat"), kShip1Patched);
    EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship2.dat"), kShip2Patched);
  } else {
    EXPECT_EQ(ts::Snapshot(game_), gameBefore) << "a stopped install put everything back";
  }
  EXPECT_FALSE(ts::Exists(package_ + "/Temp"));
}

TEST_F(KyrShipPatchGtk, UninstallWithNothingRecordedSaysOnlyThat) {
  ts::WriteFile(LogPath(), "");
  Start();
  const Accessible main = WaitForMain();
  ASSERT_TRUE(main);
  ASSERT_TRUE(Button(main, "Uninstall").Enabled());
  fs::remove(LogPath());  // another copy of the program uninstalled meanwhile
  ASSERT_TRUE(Button(main, "Uninstall").Press());
  EXPECT_EQ(AnswerMessage("Error").text,
            "No install is recorded in this folder: there is nothing to uninstall.");
  EXPECT_TRUE(WaitUntil([&] { return !Button(main, "Uninstall").Enabled(); }));
}

// An uninstall refused because game files changed since the install asks before it goes
// on: No (the default, Enter) changes nothing; Yes keeps the changed versions in the backup
// folder and puts the originals back.
TEST_F(KyrShipPatchGtk, UninstallAsksBeforeItReplacesChangedFiles) {
  WritePackage(PackageKind::kGood);
  const auto gameBefore = ts::Snapshot(game_);
  Start();
  const Accessible main = WaitForMain();
  ASSERT_TRUE(main);
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  ASSERT_TRUE(Edit(path).SetText(game_));
  ASSERT_TRUE(Button(path, "Continue").Press());
  ASSERT_EQ(AnswerMessage("Success").text, "Patch Installed!");
  const ts::Bytes edited = ts::ToBytes("ship one, edited by the player");
  const ts::Bytes updated = ts::ToBytes("ship two, as a game update left it");
  ts::WriteFile(game_ + "/Data/ship1.dat", edited);
  ts::WriteFile(game_ + "/Data/ship2.dat", updated);
  const auto gameEdited = ts::Snapshot(game_);
  const auto packageEdited = ts::Snapshot(package_);

  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "answered Yes" : "answered No");
    ASSERT_TRUE(WaitUntil([&] { return Button(main, "Uninstall").Enabled(); }));
    ASSERT_TRUE(Button(main, "Uninstall").Press());
    const Accessible box = Show(ATSPI_ROLE_ALERT, "Uninstall");
    ASSERT_TRUE(box);
    if (yes) gtk_driver::Screenshot("uninstall-question", gtk_driver::FindWindow("Uninstall"));
    EXPECT_EQ(box.Find(ATSPI_ROLE_LABEL).Name(),
              "Data/ship1.dat and Data/ship2.dat were changed after this patch was installed. "
              "If you installed another patch after this one, uninstall that one first.\n\n"
              "Uninstall anyway? Yes keeps the changed versions in \"QUARN Backup/Changed files\", "
              "then puts the originals back. No changes nothing.");
    EXPECT_TRUE(box.Find(ATSPI_ROLE_ICON));
    std::vector<std::string> buttons;
    for (const Accessible& button : box.FindAll(ATSPI_ROLE_PUSH_BUTTON)) {
      buttons.push_back(button.Name());
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{"Yes", "No"}));
    if (yes) {
      ASSERT_TRUE(Button(box, "Yes").Press());
    } else {
      ASSERT_TRUE(gtk_driver::PressKeys({"Return"}));
    }
    EXPECT_TRUE(WaitUntil([&] { return !box.Showing(); })) << "the question did not close";
    if (!yes) {
      EXPECT_EQ(ts::Snapshot(game_), gameEdited) << "No changes nothing";
      EXPECT_EQ(ts::Snapshot(package_), packageEdited) << "No changes nothing";
    }
  }
  EXPECT_EQ(AnswerMessage("Success").text.substr(0, 18), "Patch Uninstalled!");
  EXPECT_EQ(ts::Snapshot(game_), gameBefore) << "every original is back";
  EXPECT_EQ(ts::ReadFile(package_ + "/QUARN Backup/Changed files/Data/ship1.dat"), edited)
      << "the player's edit is kept";
  EXPECT_EQ(ts::ReadFile(package_ + "/QUARN Backup/Changed files/Data/ship2.dat"), updated)
      << "the update is kept";
  EXPECT_TRUE(WaitUntil([&] { return !Button(main, "Uninstall").Enabled(); }));
  EndWithEsc();
}

// The game folder dialog opens wide enough for a long path, and its edit box grows with it.
TEST_F(KyrShipPatchGtk, FolderDialogOpensWideAndItsEditBoxGrowsWithIt) {
  const std::string proton = home_ + "/.local/share/Steam/steamapps/compatdata/311210/pfx";
  MakePrefix(proton, "C:\\Games\\XvT");
  MakeGame(proton + "/drive_c/Games/XvT");
  Start();
  ASSERT_TRUE(WaitForMain());
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  const Accessible edit = Edit(path);
  const int continueWidth = Button(path, "Continue").Width();
  ASSERT_GT(continueWidth, 0);
  // The edit box of the template is 174 dialog units, Continue 50: about 90 characters are 360.
  EXPECT_GE(edit.Width() * 10, continueWidth * 68) << "the edit box shows about 90 characters";
  gtk_driver::Screenshot("path-dialog-gtk", gtk_driver::FindWindow(kPathCaption));

  const int before = edit.Width();
  const int windowWidth = path.Width();
  ASSERT_TRUE(gtk_driver::ResizeWindow(gtk_driver::FindWindow(kPathCaption), windowWidth + 200));
  EXPECT_TRUE(WaitUntil([&] { return edit.Width() == before + 200; }))
      << "the edit box grows with the window: " << before << " -> " << edit.Width() << "; window " << windowWidth << " -> " << path.Width();
}

struct TypedFolderCase {
  const char* name;
  std::string (*typed)(const std::string& home);
};

class TypedGameFolder : public KyrShipPatchGtk,
                        public ::testing::WithParamInterface<TypedFolderCase> {};

// The game in ~/.wine, typed as players type it: each form installs into the game.
TEST_P(TypedGameFolder, InstallsIntoTheGame) {
  MakePrefix(home_ + "/.wine");
  const std::string game = home_ + "/.wine/drive_c/Games/XvT";
  MakeGame(game);
  WritePackage(PackageKind::kGood);
  Start();
  ASSERT_TRUE(WaitForMain());
  const Accessible path = OpenPathDialog();
  ASSERT_TRUE(path);
  ASSERT_TRUE(Edit(path).SetText(GetParam().typed(home_)));
  ASSERT_TRUE(Button(path, "Continue").Press());
  EXPECT_EQ(AnswerMessage("Success").text, "Patch Installed!");
  EXPECT_EQ(ts::ReadFile(game + "/Data/ship1.dat"), kShip1Patched);
  EXPECT_EQ(ts::ReadText(LogPath()).substr(0, game.size() + 2), game + "\r\n")
      << "the log holds the folder itself";
}

INSTANTIATE_TEST_SUITE_P(
    Gtk, TypedGameFolder,
    ::testing::Values(
        TypedFolderCase{"QuotedWithTrailingSlash",
                        [](const std::string& home) {
                          return " \"" + home + "/.wine/drive_c/Games/XvT/\" ";
                        }},
        TypedFolderCase{"FromTheHomeFolder",
                        [](const std::string&) { return std::string("~/.wine/drive_c/Games/XvT"); }},
        TypedFolderCase{"AsItsWindowsPath",
                        [](const std::string&) { return std::string("C:\\games\\XVT\\"); }}),
    CaseName());

}  // namespace
