// End-to-end tests of KyrShipPatch.exe: the program runs as a player runs it, in a package
// folder of its own, and the driver presses its buttons and keys and reads its dialogs and
// message boxes. Each test has a fresh package folder and game folder, and the game's
// registry entry is removed before and after it.
//
// The ids, captions and texts are written out here, not taken from the program's headers:
// the tests hold the program to the values a player and the game's files rely on.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"
#include "tests/windows/WindowDriver.h"

namespace {

// Names parameterised cases by the `name` of their parameter.
struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& tested) const {
    // gtest appends this string to the test name (for example .../EmptyLog). It must therefore be
    // unique within the suite and made only of letters, digits and underscores.
    return tested.param.name;
  }
};

// Failure messages show a case by its name.
template <class Case>
auto operator<<(std::ostream& out, const Case& tested) -> decltype(tested.name, out) {
  // The decltype in the return type removes this overload for any type without a `name` member, so
  // it applies only to the case structs that gtest prints in failure messages.
  return out << tested.name;
}

namespace ts = testing_support;
using ui_driver::Program;

constexpr char kMainCaption[] = "Kyr Ship Patch";
constexpr char kPathCaption[] = "Select Velmont Folder";
// Control ids: Install and Uninstall on the main dialog; the edit box, "...", Cancel and Continue
// on the game folder dialog. ShownDialogsHaveTheirControlsInTabOrder checks their order.
constexpr int kInstall = 1001;
constexpr int kUninstall = 1002;
constexpr int kGameFolderEdit = 1003;
constexpr int kBrowse = 1004;
constexpr int kCancel = 1005;
constexpr int kContinue = 1006;

// Message texts are compared with what the program shows, character for character.
constexpr char kMissingPackageText[] = "Can't find installion package!  Aborting install!";
constexpr char kNotInstalled[] = "Patch not installed.";
constexpr char kNotUninstalled[] = "Patch not fully uninstalled.";
constexpr char kFlagText[] = "This is a flag, do not delete.";

// The game's key under HKEY_LOCAL_MACHINE. SetGameRegistryValue writes "Install Path" here, and
// ClearGameRegistry deletes the key's whole company branch.
constexpr char kGameKey[] =
    "SOFTWARE\\LucasArts Entertainment Company\\X-Wing vs. TIE Fighter\\2.0";

// Test paths are built with '/'. Text typed into the program, and paths given to Win32 calls, get
// backslashes instead.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// KyrShipPatch.exe is built next to this driver.
std::string ProgramPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  // Keeps everything up to and including the last backslash. If there is none, npos + 1 wraps to 0
  // and only the bare file name is returned.
  return folder.substr(0, folder.find_last_of('\\') + 1) + "KyrShipPatch.exe";
}

// ---- the game's registry entry -------------------------------------------------------

void ClearGameRegistry() {
  // Both registry views are cleared, because FolderDialogRegistry writes the value into either
  // one. If a view cannot be opened, that view is silently skipped.
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) ==
        ERROR_SUCCESS) {
      RegDeleteTreeA(software, "LucasArts Entertainment Company");
      RegCloseKey(software);
    }
  }
}

void SetGameRegistryValue(REGSAM view, DWORD type, const std::string& data) {
  HKEY key = nullptr;
  // ASSERT inside a void helper returns only from the helper; the calling test goes on, and its
  // own checks then fail.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, 0, KEY_SET_VALUE | view,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const bool text = type == REG_SZ || type == REG_EXPAND_SZ;
  // For string types the terminating NUL is counted in the size: "D:\x" is 4 characters and is
  // written as 5 bytes. A REG_DWORD is written as the 4 bytes given, with no NUL.
  const auto size = static_cast<DWORD>(data.size() + (text ? 1 : 0));
  EXPECT_EQ(RegSetValueExA(key, "Install Path", 0, type,
                           reinterpret_cast<const BYTE*>(data.c_str()), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::string Expanded(const std::string& text) {
  char expanded[MAX_PATH] = {};
  // Gives the text expected for REG_EXPAND_SZ cases. The buffer holds at most MAX_PATH characters.
  ExpandEnvironmentStringsA(text.c_str(), expanded, MAX_PATH);
  return expanded;
}

// ---- a game folder and a package ------------------------------------------------------

const ts::Bytes kShip1Original = ts::ToBytes("ship one as the game shipped it\r\n\x1a tail");
// The patched ship files differ in length from the originals: ship1 gets shorter and ship2 gets
// longer. A restore must therefore both shrink and grow files to match byte for byte.
const ts::Bytes kShip1Patched = ts::ToBytes("ship one, patched");
const ts::Bytes kShip2Original = ts::ToBytes("ship two\r\n");
const ts::Bytes kShip2Patched = ts::ToBytes("ship two, patched, longer than before");
const ts::Bytes kExeOriginal = ts::ToBytes("MZ..the game's own program, as it was installed");

// A byte patch that writes "KYR" at offset 4: 13 header bytes, a record count, one record.
ts::Bytes ExePatch() {
  ts::Bytes patch = ts::ToBytes("BYTE PATCH 1.");
  // InstallAndUninstall expects this record to turn bytes 4 to 6 of XvT.exe into 'K', 'Y', 'R' and
  // leave every other byte alone.
  const std::uint8_t countAndRecord[] = {1, 0, 4, 0, 0, 0, 3, 'K', 'Y', 'R'};
  patch.insert(patch.end(), std::begin(countAndRecord), std::end(countAndRecord));
  return patch;
}

enum class PackageKind {
  kNone,                // no Kyr.jxf at all
  kGood,                // replaces two ship files and patches the game's program
  kNotAnArchive,        // a Kyr.jxf that is no ZIP archive
  kNamesMissingFolder,  // a good archive whose script names a game folder that is not there
};

class KyrShipPatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is cleared first, so that no value left by an earlier test or by the machine
    // changes the folder the dialog proposes. The game folder holds the files the kGood script
    // targets, plus JXPatch, the folder that receives the flag file Back.JX.
    ClearGameRegistry();
    ts::MakeFolders(package_);
    ts::WriteFile(game_ + "/Data/ship1.dat", kShip1Original);
    ts::WriteFile(game_ + "/Data/ship2.dat", kShip2Original);
    ts::WriteFile(game_ + "/XvT.exe", kExeOriginal);
    ts::MakeFolders(game_ + "/JXPatch");
  }
  void TearDown() override { ClearGameRegistry(); }

  void WritePackage(PackageKind kind) {
    const std::string path = package_ + "/Kyr.jxf";
    switch (kind) {
      case PackageKind::kNone:
        return;
      case PackageKind::kNotAnArchive:
        // A short file that starts like an archive but holds nothing more.
        ts::WriteFile(path, "PK\x03\x04 but nothing of a ZIP archive follows");
        return;
      case PackageKind::kGood:
        // The builder is a temporary, and Finish writes the central directory before the full
        // expression ends. The script copies the two ship files into \Data and applies exe.pat to
        // XvT.exe.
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
        // The second command names \Missing, which the game folder does not have. RefusedInstall
        // expects the install to be refused with both folders left unchanged, although the first
        // command could be carried out.
        ts::ZipBuilder(path)
            .AddFile("Install.cfg", "copyfile ship1.dat \\Data\r\ncopyfile ship2.dat \\Missing\r\n")
            .AddFile("ship1.dat", kShip1Patched)
            .AddFile("ship2.dat", kShip2Patched)
            .Finish();
        return;
    }
  }

  std::unique_ptr<Program> Start(const std::string& arguments = "") {
    // The package folder is passed in backslash form. EXPECT rather than ASSERT lets the caller go
    // on; its WaitForMain then reports the failure.
    auto program = std::make_unique<Program>(ProgramPath(), WindowsPath(package_), arguments);
    EXPECT_TRUE(program->Started()) << "cannot start " << ProgramPath();
    return program;
  }

  HWND WaitForMain(const Program& program) {
    // Returns nullptr when no dialog with the caption appears, after adding a failure; callers
    // assert on it.
    HWND main = program.WaitForDialog(kMainCaption);
    EXPECT_NE(main, nullptr) << "the main dialog did not appear";
    return main;
  }

  HWND OpenFolderDialog(const Program& program, HWND main) {
    ui_driver::Click(main, kInstall);
    HWND path = program.WaitForDialog(kPathCaption);
    EXPECT_NE(path, nullptr) << "Install did not open the game folder dialog";
    return path;
  }

  // Waits for the message box with `caption`, reads it, answers OK and waits until it is gone.
  ui_driver::MessageBoxView AnswerMessageBox(const Program& program, const std::string& caption,
                                             const std::string& screenshot = "") {
    // On a missing box this returns an empty view, so the caller's comparisons fail instead of
    // touching a null window. The box is read before OK is clicked. The wait until it is gone
    // keeps a later wait for the same caption, such as a second "Success", from finding this one.
    HWND box = program.WaitForDialog(caption);
    if (box == nullptr) {
      ADD_FAILURE() << "no message box \"" << caption << "\"";
      return {};
    }
    if (!screenshot.empty()) ui_driver::Screenshot(screenshot, box);
    const ui_driver::MessageBoxView view = ui_driver::ReadMessageBox(box);
    ui_driver::Click(box, IDOK);
    EXPECT_TRUE(ui_driver::WaitUntil([&] { return !IsWindow(box); }))
        << "the message box did not close";
    return view;
  }

  // Esc on the main dialog must end the program with exit code 0.
  void EndWithEsc(const Program& program) {
    HWND main = program.FindDialog(kMainCaption);
    HWND focus = nullptr;
    // Esc is sent to the focused window, so the test first waits until the focus is in the main
    // dialog. A key pressed while the focus is elsewhere, for instance on a message box that is
    // still closing, would not reach the dialog.
    EXPECT_TRUE(ui_driver::WaitUntil([&] {
      focus = program.FocusedWindow();
      return focus != nullptr && (focus == main || IsChild(main, focus));
    })) << "the main dialog has no keyboard focus; focus: " << focus << " "
        << (focus ? ui_driver::ClassName(focus) + " " + ui_driver::WindowText(focus) : "");
    ui_driver::PressKey(focus, VK_ESCAPE);
    // ASSERT, so that ExitCode is never read from a program that is still running.
    ASSERT_TRUE(program.WaitForExit()) << "Esc did not end the program";
    EXPECT_EQ(program.ExitCode(), 0u);
  }

  // Whether this file exists is what several tests read as "an install is recorded".
  std::string LogPath() const { return package_ + "/QUARN Backup/Uninstall.cfg"; }

  // Starts the program with every file operation slowed down, and Continue into the game
  // folder: the install takes seconds. Returns the game folder dialog, or nullptr.
  HWND StartSlowInstall(std::unique_ptr<Program>* program) {
    // The delay variable is set only around Start, and deleting it with nullptr afterwards keeps
    // it out of programs the test starts later.
    SetEnvironmentVariableA("KYR_TEST_HOST_DELAY_MS", "50");
    *program = Start();
    SetEnvironmentVariableA("KYR_TEST_HOST_DELAY_MS", nullptr);
    HWND main = WaitForMain(**program);
    if (main == nullptr) return nullptr;
    HWND path = OpenFolderDialog(**program, main);
    if (path == nullptr) return nullptr;
    ui_driver::SetControlText(path, kGameFolderEdit, WindowsPath(game_));
    ui_driver::Click(path, kContinue);
    return path;
  }

  // temp_ is declared before package_ and game_, and members are initialised in declaration order,
  // so the temporary folder exists when the two paths are built from it.
  ts::TempDir temp_;
  const std::string package_ = temp_ / "Kyr package";
  const std::string game_ = temp_ / "XvT Game";
};

// ---- the main dialog ------------------------------------------------------------------

struct StartCase {
  const char* name;
  bool logFolder;
  bool log;  // an empty uninstall log: it exists, so an install is recorded
  bool uninstallEnabled;
  bool record = false;  // an install record: the uninstall works from it without a log
};

class MainDialogStart : public KyrShipPatchTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(MainDialogStart, UninstallIsEnabledExactlyWhenTheLogOrTheRecordExists) {
  // A backup folder without a log or record still leaves Uninstall greyed
  // (BackupFolderWithoutLog).
  if (GetParam().logFolder) ts::MakeFolders(package_ + "/QUARN Backup");
  if (GetParam().log) ts::WriteFile(LogPath(), "");
  if (GetParam().record) {
    ts::WriteFile(package_ + "/QUARN Backup/Install.rec", "Kyr Ship Patch install record 1\r\n");
  }
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  // Only the cases with nothing recorded take this screenshot, so two cases never write the same
  // name.
  if (!GetParam().log && !GetParam().record) ui_driver::Screenshot("main-first-start", main);

  EXPECT_EQ(ui_driver::ControlEnabled(main, kUninstall), GetParam().uninstallEnabled);
  EXPECT_TRUE(ui_driver::ControlEnabled(main, kInstall));
  EXPECT_EQ(program->FocusedWindow(), ui_driver::Control(main, kInstall)) << "Install has the focus";
  // Install has the focus and is the default button, so Enter installs.
  EXPECT_EQ(ui_driver::DefaultButton(main), kInstall) << "Enter presses Install";
  EndWithEsc(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Ui, MainDialogStart,
    ::testing::Values(StartCase{"NoLog", false, false, false},
                      StartCase{"BackupFolderWithoutLog", true, false, false},
                      StartCase{"EmptyLog", true, true, true},
                      StartCase{"RecordWithoutLog", true, false, true, true}),
    CaseName());

struct EndCase {
  const char* name;
  // A plain function pointer, so the captureless lambdas below can serve as cases.
  void (*end)(const Program&, HWND main);
};

class MainDialogEnd : public KyrShipPatchTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MainDialogEnd, EndsTheProgramWithExitCodeZero) {
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  GetParam().end(*program, main);
  ASSERT_TRUE(program->WaitForExit()) << "the program still runs";
  EXPECT_EQ(program->ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ui, MainDialogEnd,
    ::testing::Values(
        EndCase{"Esc", [](const Program& p, HWND) { ui_driver::PressKey(p.FocusedWindow(), VK_ESCAPE); }},
        EndCase{"CloseBox", [](const Program&, HWND main) { ui_driver::PressCloseBox(main); }}),
    CaseName());

TEST_F(KyrShipPatchTest, CommandLineArgumentsChangeNothing) {
  ts::WriteFile(LogPath(), "");
  // Arguments shaped like switches and a quoted path must start no install and no uninstall.
  auto program = Start("/uninstall /S --install \"C:\\Some Game\"");
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  Sleep(1000);  // anything the arguments started would show by now
  // After a second, the main dialog must be the program's only visible window.
  EXPECT_EQ(program->VisibleWindows(), std::vector<HWND>{main});
  EXPECT_TRUE(ui_driver::ControlEnabled(main, kUninstall));
  EXPECT_EQ(program->FocusedWindow(), ui_driver::Control(main, kInstall));
  EndWithEsc(*program);
  // The log still exists afterwards, so "/uninstall" did not run an uninstall.
  EXPECT_TRUE(ts::Exists(LogPath())) << "no uninstall ran";
}

// The dialogs as the program shows them: window styles, and the controls in tab order.
TEST_F(KyrShipPatchTest, ShownDialogsHaveTheirControlsInTabOrder) {
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  const auto childIds = [](HWND dialog) {
    std::vector<int> ids;
    // Child windows are listed in z-order, which for a dialog is creation order and therefore tab
    // order.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      // A static control's id reads 0xFFFF; the cast to short turns it into -1, the value expected
      // for the label below.
      ids.push_back(static_cast<short>(GetDlgCtrlID(c)));
    }
    return ids;
  };
  // The third child of the main dialog is a static control, id -1.
  EXPECT_EQ(childIds(main), (std::vector<int>{kInstall, kUninstall, -1}));
  EXPECT_EQ(ui_driver::ControlText(main, kInstall), "Install");
  EXPECT_EQ(ui_driver::ControlText(main, kUninstall), "Uninstall");
  const LONG mainStyle = GetWindowLongA(main, GWL_STYLE);
  EXPECT_TRUE(mainStyle & WS_MINIMIZEBOX);
  EXPECT_FALSE(mainStyle & WS_MAXIMIZEBOX);
  EXPECT_FALSE(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

  HWND path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(childIds(path), (std::vector<int>{kBrowse, kCancel, kGameFolderEdit, kContinue}));
  EXPECT_EQ(ui_driver::ControlText(path, kBrowse), "...");
  EXPECT_EQ(ui_driver::ControlText(path, kCancel), "Cancel");
  EXPECT_EQ(ui_driver::ControlText(path, kContinue), "Continue");
  EXPECT_TRUE(GetWindowLongA(path, GWL_STYLE) & WS_MAXIMIZEBOX);
  EXPECT_TRUE(GetWindowLongA(path, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  // The folder dialog is owned by the main dialog, and the main dialog is disabled while it is
  // open, so it behaves as a modal dialog.
  EXPECT_EQ(GetWindow(path, GW_OWNER), main);
  EXPECT_FALSE(IsWindowEnabled(main)) << "the main dialog waits while the folder dialog is open";
}

// ---- the game folder dialog -----------------------------------------------------------

struct RegistryCase {
  const char* name;
  // A view of 0 writes no value, so the program finds no key at all.
  REGSAM view;  // 0: no entry at all
  DWORD type;
  std::string data;
  std::string shown;  // what the edit box shows; "" means the value itself, expanded
};

class FolderDialogRegistry : public KyrShipPatchTest,
                             public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(FolderDialogRegistry, ProposesTheGameFolderFromThe32BitRegistryView) {
  const RegistryCase& c = GetParam();
  if (c.view != 0) SetGameRegistryValue(c.view, c.type, c.data);
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  HWND path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);

  // A case with an empty `shown` expects the value itself with environment variables expanded, so
  // %SystemRoot%\XvT becomes the real Windows folder.
  const std::string expected = c.shown.empty() ? Expanded(c.data) : c.shown;
  EXPECT_EQ(ui_driver::ControlText(path, kGameFolderEdit), expected);
  EXPECT_EQ(program->FocusedWindow(), ui_driver::Control(path, kBrowse)) << "\"...\" has the focus";
  EXPECT_EQ(ui_driver::DefaultButton(path), kBrowse) << "Enter opens the folder browser";
  // Screenshot taken by one case only, to keep its name unique.
  if (std::string(c.name) == "Value") ui_driver::Screenshot("path-dialog", path);
}

INSTANTIATE_TEST_SUITE_P(
    Ui, FolderDialogRegistry,
    ::testing::Values(
        RegistryCase{"NoEntry", 0, REG_NONE, "", "C:\\"},
        RegistryCase{"Value", KEY_WOW64_32KEY, REG_SZ, "C:\\Games\\X-Wing vs. TIE Fighter", ""},
        // An empty value names no folder: the dialog proposes what it would without one.
        RegistryCase{"EmptyValue", KEY_WOW64_32KEY, REG_SZ, "", "C:\\"},
        RegistryCase{"ExpandableValue", KEY_WOW64_32KEY, REG_EXPAND_SZ, "%SystemRoot%\\XvT", ""},
        RegistryCase{"ValueOf259Characters", KEY_WOW64_32KEY, REG_SZ,
                     "D:\\" + std::string(256, 'x'), ""},
        // The game's 32-bit installer never writes the 64-bit view.
        RegistryCase{"ValueIn64BitViewOnly", KEY_WOW64_64KEY, REG_SZ, "D:\\Elsewhere", "C:\\"},
        RegistryCase{"ValueThatIsNoText", KEY_WOW64_32KEY, REG_DWORD, std::string(4, '\x01'),
                     "C:\\"},
        RegistryCase{"ValueTooLongForAPath", KEY_WOW64_32KEY, REG_SZ,
                     "D:\\" + std::string(297, 'x'), "C:\\"}),
    CaseName());

struct CloseCase {
  const char* name;
  void (*close)(const Program&, HWND path);
};

class FolderDialogClose : public KyrShipPatchTest,
                          public ::testing::WithParamInterface<CloseCase> {};

TEST_P(FolderDialogClose, ClosingChangesNothingAndUninstallStaysGreyed) {
  WritePackage(PackageKind::kGood);
  // Snapshots are taken before the program starts, so anything it creates or changes, even just by
  // opening and closing the dialog, shows up in the comparisons below.
  const auto packageBefore = ts::Snapshot(package_);
  const auto gameBefore = ts::Snapshot(game_);
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  // The key goes to whatever has the focus; at start that is Install.
  ui_driver::PressKey(program->FocusedWindow(), VK_RETURN);  // Enter presses Install
  HWND path = program->WaitForDialog(kPathCaption);
  ASSERT_NE(path, nullptr) << "Enter did not press Install";
  ui_driver::SetControlText(path, kGameFolderEdit, WindowsPath(game_));

  GetParam().close(*program, path);
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return !IsWindowVisible(path); }))
      << "the game folder dialog is still open";
  // The main dialog is enabled again once the modal folder dialog has ended.
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }));
  EXPECT_TRUE(program->Running());
  EXPECT_FALSE(ui_driver::ControlEnabled(main, kUninstall)) << "no install was recorded";
  EXPECT_EQ(ts::Snapshot(package_), packageBefore);
  // Opening and closing the dialog creates neither the backup folder nor the staging folder.
  EXPECT_FALSE(ts::Exists(package_ + "/QUARN Backup"));
  EXPECT_FALSE(ts::Exists(package_ + "/Temp"));
  EXPECT_EQ(ts::Snapshot(game_), gameBefore);
  EndWithEsc(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Ui, FolderDialogClose,
    ::testing::Values(
        CloseCase{"Cancel", [](const Program&, HWND path) { ui_driver::Click(path, kCancel); }},
        CloseCase{"Esc",
                  [](const Program& p, HWND) { ui_driver::PressKey(p.FocusedWindow(), VK_ESCAPE); }},
        CloseCase{"CloseBox", [](const Program&, HWND path) { ui_driver::PressCloseBox(path); }}),
    CaseName());

TEST_F(KyrShipPatchTest, EnterInTheEditBoxOpensTheFolderBrowser) {
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  HWND path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);
  // The typed text must survive both Enter and a cancelled browser.
  ui_driver::SetControlText(path, kGameFolderEdit, "typed but not used");
  ui_driver::FocusControl(path, kGameFolderEdit);
  // "..." is the dialog's default button, so Enter in the edit box opens the folder browser
  // instead of installing.
  ui_driver::PressKey(ui_driver::Control(path, kGameFolderEdit), VK_RETURN);

  HWND browser = nullptr;
  ASSERT_TRUE(ui_driver::WaitUntil([&] {
    for (HWND w : program->VisibleWindows()) {
      // The browser is recognised as a visible window, other than the folder dialog, that the
      // folder dialog owns.
      if (w != path && GetWindow(w, GW_OWNER) == path) browser = w;
    }
    return browser != nullptr;
  })) << "no folder browser opened";
  ui_driver::Screenshot("folder-browser", browser);
  // Posted, not sent, so the driver is not held up while the browser's own message loop handles
  // the command.
  PostMessageA(browser, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return !IsWindow(browser); }));
  EXPECT_EQ(program->FindDialog(kPathCaption), path) << "the game folder dialog stays open";
  EXPECT_EQ(ui_driver::ControlText(path, kGameFolderEdit), "typed but not used")
      << "a cancelled browser leaves the edit box as it was";
}

// ---- install and uninstall ------------------------------------------------------------

struct InstallCase {
  const char* name;
  bool flagFolder;  // without "JXPatch" the flag file cannot be written: a warning only
};

class InstallAndUninstall : public KyrShipPatchTest,
                            public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallAndUninstall, InstallsThenUninstallRestoresEveryByte) {
  // Screenshots are taken in one case only, so two cases never write the same names.
  const bool screenshots = GetParam().flagFolder;
  // JXPatch is still empty here, so RemoveDirectoryA can delete it. This happens before the
  // snapshots, so "as before" means without the folder.
  if (!GetParam().flagFolder) RemoveDirectoryA(WindowsPath(game_ + "/JXPatch").c_str());
  WritePackage(PackageKind::kGood);
  const auto packageBefore = ts::Snapshot(package_);
  const auto gameBefore = ts::Snapshot(game_);

  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  HWND path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);
  // The registry was cleared in SetUp, so the dialog proposes C:\.
  EXPECT_EQ(ui_driver::ControlText(path, kGameFolderEdit), "C:\\");
  ui_driver::SetControlText(path, kGameFolderEdit, WindowsPath(game_));
  ui_driver::Click(path, kContinue);

  HWND box = program->WaitForDialog("Success");
  ASSERT_NE(box, nullptr) << "no success message";
  EXPECT_EQ(program->FindDialog(kPathCaption), nullptr) << "the game folder dialog has ended";
  // The success box comes only after the folder dialog has ended, and it is modal to the main
  // dialog.
  EXPECT_FALSE(IsWindowEnabled(main)) << "the main dialog waits for the message";
  const auto installed = AnswerMessageBox(*program, "Success", screenshots ? "installed-message" : "");
  if (GetParam().flagFolder) {
    EXPECT_EQ(installed.text, "Patch Installed!");
  } else {  // the flag file could not be written: said below the success
    EXPECT_EQ(ui_driver::FirstLine(installed.text), "Patch Installed!");
    // The flag file could not be written, so its warning follows the success line in the same box.
    EXPECT_NE(installed.text.find("Back.JX"), std::string::npos) << installed.text;
  }
  EXPECT_FALSE(installed.hasIcon);
  EXPECT_EQ(installed.buttons, std::vector<int>{IDOK});
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return ui_driver::ControlEnabled(main, kUninstall); }))
      << "Uninstall is enabled after an install";
  if (screenshots) ui_driver::Screenshot("main-installed", main);

  EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship1.dat"), kShip1Patched);
  EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship2.dat"), kShip2Patched);
  // The expected program is the original with the three bytes the patch writes at offsets 4 to 6.
  ts::Bytes patchedExe = kExeOriginal;
  patchedExe[4] = 'K';
  patchedExe[5] = 'Y';
  patchedExe[6] = 'R';
  EXPECT_EQ(ts::ReadFile(game_ + "/XvT.exe"), patchedExe);
  if (GetParam().flagFolder) {
    EXPECT_EQ(ts::ReadText(game_ + "/JXPatch/Back.JX"), kFlagText);
  }
  EXPECT_TRUE(ts::Exists(LogPath()));
  // The install stages the package's files under package_/Temp, and nothing of it may remain.
  EXPECT_FALSE(ts::Exists(package_ + "/Temp")) << "the staging folder is cleaned up";

  // A second opening in the same run proposes the folder of the install.
  path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(ui_driver::ControlText(path, kGameFolderEdit), WindowsPath(game_));
  ui_driver::Click(path, kCancel);
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }));
  EXPECT_TRUE(ui_driver::ControlEnabled(main, kUninstall));

  ui_driver::Click(main, kUninstall);
  const auto uninstalled = AnswerMessageBox(*program, "Success");
  EXPECT_EQ(uninstalled.text, "Patch Uninstalled!");
  EXPECT_FALSE(uninstalled.hasIcon);
  // The uninstall deletes the log, and with it Uninstall is greyed.
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return !ui_driver::ControlEnabled(main, kUninstall); }))
      << "Uninstall is greyed once the log is gone";
  EXPECT_TRUE(ui_driver::WaitUntil(
      [&] { return program->FocusedWindow() == ui_driver::Control(main, kInstall); }))
      << "the focus moves from the greyed Uninstall to Install";

  // Equal snapshots mean every changed file has its old bytes again, Back.JX is gone and nothing
  // was added.
  EXPECT_EQ(ts::Snapshot(game_), gameBefore) << "every byte of the game is as before";
  EXPECT_EQ(ts::Snapshot(package_), packageBefore);
  // The whole backup folder is removed, not just the log.
  EXPECT_FALSE(ts::Exists(package_ + "/QUARN Backup"));
  EndWithEsc(*program);
}

INSTANTIATE_TEST_SUITE_P(Ui, InstallAndUninstall,
                         ::testing::Values(InstallCase{"WithFlagFolder", true},
                                           InstallCase{"WithoutFlagFolder", false}),
                         CaseName());

enum class Typed { kGameFolder, kNothing, kMissingFolder, kTooLong, kAFile, kOtherFolder };

struct RefusedCase {
  const char* name;
  PackageKind package;
  Typed typed;
  // In the test, a message ending in '!' is compared whole. Any other message must be the box's
  // first line, with more text after it that gives the reason.
  std::string message;  // the whole text, or its first line when it ends in '.'
  bool readOnlyGameFile = false;  // Data/ship1.dat has its read-only flag
  const char* screenshot = "";    // the error box is photographed under this name
};

class RefusedInstall : public KyrShipPatchTest,
                       public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInstall, ShowsAnErrorChangesNothingAndKeepsTheDialogOpen) {
  const RefusedCase& c = GetParam();
  WritePackage(c.package);
  const auto packageBefore = ts::Snapshot(package_);
  const auto gameBefore = ts::Snapshot(game_);
  std::string typed;
  switch (c.typed) {
    case Typed::kGameFolder: typed = WindowsPath(game_); break;
    case Typed::kNothing: break;
    case Typed::kMissingFolder: typed = WindowsPath(game_ + "/Missing"); break;
    // The game folder, a backslash and 300 characters: longer than MAX_PATH whatever the temporary
    // folder's length.
    case Typed::kTooLong: typed = WindowsPath(game_) + "\\" + std::string(300, 'x'); break;
    case Typed::kAFile: typed = WindowsPath(game_ + "/XvT.exe"); break;
    case Typed::kOtherFolder: typed = WindowsPath(temp_ / "Downloads"); break;
  }
  // An existing folder that holds none of the game's files.
  if (c.typed == Typed::kOtherFolder) ts::MakeFolders(temp_ / "Downloads");
  const std::string readOnly = WindowsPath(game_ + "/Data/ship1.dat");
  if (c.readOnlyGameFile) {
    // A read-only ship1.dat makes copying the new ship1 fail partway through; both snapshots must
    // still come out unchanged.
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  }

  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  HWND path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);
  ui_driver::SetControlText(path, kGameFolderEdit, typed);
  ui_driver::Click(path, kContinue);

  const auto error = AnswerMessageBox(*program, "Error", c.screenshot);
  if (c.message.back() == '!') {
    EXPECT_EQ(error.text, c.message);
  } else {
    EXPECT_EQ(ui_driver::FirstLine(error.text), c.message) << error.text;
    // At least 3 more characters than the first line: a line break and some text after it.
    EXPECT_GT(error.text.size(), c.message.size() + 2) << "the message says why";
  }
  EXPECT_TRUE(error.hasIcon);
  EXPECT_EQ(error.buttons, std::vector<int>{IDOK});

  EXPECT_EQ(program->FindDialog(kPathCaption), path) << "the game folder dialog stays open";
  // The edit box keeps what was typed, so the player can correct it.
  EXPECT_EQ(ui_driver::ControlText(path, kGameFolderEdit), typed);
  EXPECT_EQ(ts::Snapshot(game_), gameBefore) << "no game file changed";
  EXPECT_EQ(ts::Snapshot(package_), packageBefore) << "nothing was left in the package folder";
  EXPECT_FALSE(ts::Exists(LogPath()));
  // The flag is cleared once the checks are done; an earlier failing ASSERT skips this line.
  if (c.readOnlyGameFile) SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

  ui_driver::Click(path, kCancel);
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }));
  EXPECT_FALSE(ui_driver::ControlEnabled(main, kUninstall)) << "no install was recorded";
  EndWithEsc(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Ui, RefusedInstall,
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

TEST_F(KyrShipPatchTest, ContinueWorksOnceThePackageIsInPlace) {
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  HWND path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);
  ui_driver::SetControlText(path, kGameFolderEdit, WindowsPath(game_));
  ui_driver::Click(path, kContinue);
  // The folder dialog stays open after the error. Each Continue looks for the package again, so
  // writing it now is enough.
  EXPECT_EQ(AnswerMessageBox(*program, "Error").text, kMissingPackageText);

  WritePackage(PackageKind::kGood);
  ui_driver::Click(path, kContinue);
  EXPECT_EQ(AnswerMessageBox(*program, "Success").text, "Patch Installed!");
  EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship1.dat"), kShip1Patched);
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return ui_driver::ControlEnabled(main, kUninstall); }));
}

TEST_F(KyrShipPatchTest, FailedUninstallKeepsTheLogAndTheButton) {
  // A log whose pairs point outside its backup folder is not one this program wrote.
  const std::string log = WindowsPath(game_) + "\r\nC:\\Elsewhere\\ship1.dat\r\n" +
                          WindowsPath(game_) + "\\Data\\ship1.dat\r\nC:\\Elsewhere\\ship2.dat\r\n" +
                          WindowsPath(game_) + "\\Data\\ship2.dat\r\n";
  ts::WriteFile(LogPath(), log);
  const auto gameBefore = ts::Snapshot(game_);
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(ui_driver::ControlEnabled(main, kUninstall));

  ui_driver::Click(main, kUninstall);
  const auto error = AnswerMessageBox(*program, "Error", "uninstall-error-message");
  EXPECT_EQ(ui_driver::FirstLine(error.text), kNotUninstalled) << error.text;
  EXPECT_TRUE(error.hasIcon);
  // A failed uninstall leaves the log as it was, byte for byte, so it can be run again.
  EXPECT_EQ(ts::ReadText(LogPath()), log);
  EXPECT_EQ(ts::Snapshot(game_), gameBefore);
  EXPECT_TRUE(ui_driver::ControlEnabled(main, kUninstall)) << "Uninstall can be run again";
  EndWithEsc(*program);
}

// ---- the dialogs while they work ------------------------------------------------------

// Every file operation of the program is slowed down, so that the install takes seconds:
// meanwhile the dialog answers, shows how far it is, holds off the end of the session and
// takes no input; what was pressed meanwhile never reaches the message that follows, and
// the warnings of the install are in it.
TEST_F(KyrShipPatchTest, DuringALongInstallTheDialogAnswersAndTheResultStays) {
  RemoveDirectoryA(WindowsPath(game_ + "/JXPatch").c_str());  // the flag file: a warning
  WritePackage(PackageKind::kGood);
  std::unique_ptr<Program> program;
  HWND path = StartSlowInstall(&program);
  ASSERT_NE(path, nullptr);
  // The main dialog is looked up only now, after StartSlowInstall has waited for it.
  HWND main = program->FindDialog(kMainCaption);

  HWND status = nullptr;
  ASSERT_TRUE(ui_driver::WaitUntil([&] {
    for (HWND c = GetWindow(path, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      // rfind with position 0 can match only at the start, so this tests for the prefix
      // "Installing... ".
      if (ui_driver::WindowText(c).rfind("Installing... ", 0) == 0) status = c;
    }
    return status != nullptr;
  })) << "no progress is shown";
  // The kGood script has three commands (two copyfile, one patchfile), so the status counts 3
  // files.
  EXPECT_NE(ui_driver::WindowText(status).find(" of 3 files"), std::string::npos)
      << ui_driver::WindowText(status);
  ui_driver::Screenshot("path-dialog-installing", path);
  for (int id : {kBrowse, kCancel, kGameFolderEdit, kContinue}) {
    EXPECT_FALSE(ui_driver::ControlEnabled(path, id)) << id;
  }
  // Set to 1 first, so that the FALSE expected below must come from the program's answer.
  DWORD_PTR answer = 1;
  // SendMessageTimeoutA returns nonzero only if the dialog handled the message within 2 seconds;
  // SMTO_ABORTIFHUNG gives up at once on a window that is not answering.
  EXPECT_NE(SendMessageTimeoutA(path, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0)
      << "the dialog answers while it works";
  EXPECT_NE(SendMessageTimeoutA(path, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer),
            0);
  // A FALSE answer to WM_QUERYENDSESSION asks Windows not to end the session.
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE)) << "the session may not end meanwhile";
  // Keys and clicks of an impatient player, all while the install runs.
  ui_driver::Click(path, kCancel);
  ui_driver::Click(path, kContinue);
  ui_driver::PressKey(path, VK_ESCAPE);
  ui_driver::PressKey(path, VK_RETURN);

  HWND box = program->WaitForDialog("Success");
  ASSERT_NE(box, nullptr) << "no success message";
  // Any keys or clicks still queued have had 1.5 seconds to act; the box must still be showing.
  Sleep(1500);
  EXPECT_TRUE(IsWindowVisible(box)) << "the input made during the install closed the result";
  const auto installed = AnswerMessageBox(*program, "Success", "installed-with-warning-message");
  EXPECT_EQ(ui_driver::FirstLine(installed.text), "Patch Installed!");
  EXPECT_NE(installed.text.find("Back.JX"), std::string::npos)
      << "the warning is shown under the success: " << installed.text;
  EXPECT_FALSE(installed.hasIcon);
  EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship1.dat"), kShip1Patched);
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return ui_driver::ControlEnabled(main, kUninstall); }));
}

// The session ends anyway during a long install: the program is told at WM_ENDSESSION, asks
// the install to stop and answers only once it has ended soundly.
TEST_F(KyrShipPatchTest, EndOfSessionDuringALongInstallWaitsForASoundEnd) {
  WritePackage(PackageKind::kGood);
  const auto gameBefore = ts::Snapshot(game_);
  std::unique_ptr<Program> program;
  HWND path = StartSlowInstall(&program);
  ASSERT_NE(path, nullptr);
  // Continue greys once the install has begun, so WM_ENDSESSION is sent while the install runs.
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return !ui_driver::ControlEnabled(path, kContinue); }));
  DWORD_PTR answer = 0;
  // SendMessageTimeoutA returns only after the dialog has handled the message, here within 60
  // seconds. The checks below therefore see the state the program left when it answered.
  ASSERT_NE(SendMessageTimeoutA(path, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 60000, &answer), 0);
  EXPECT_FALSE(ts::Exists(package_ + "/Temp")) << "the install has ended when the answer comes";
  // The install stopped either after it finished, so the log exists and the files are patched, or
  // before it, in which case it put everything back.
  if (ts::Exists(LogPath())) {
    EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship1.dat"), kShip1Patched);
    EXPECT_EQ(ts::ReadFile(game_ + "/Data/ship2.dat"), kShip2Patched);
  } else {
    EXPECT_EQ(ts::Snapshot(game_), gameBefore) << "a stopped install put everything back";
  }
}

TEST_F(KyrShipPatchTest, UninstallWithNothingRecordedSaysOnlyThat) {
  ts::WriteFile(LogPath(), "");
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(ui_driver::ControlEnabled(main, kUninstall));
  // Uninstall was enabled at start, when the log existed. The log is deleted only now, so the
  // click finds no record.
  DeleteFileA(WindowsPath(LogPath()).c_str());  // another copy of the program uninstalled
  ui_driver::Click(main, kUninstall);
  const auto error = AnswerMessageBox(*program, "Error");
  EXPECT_EQ(error.text, "No install is recorded in this folder: there is nothing to uninstall.");
  EXPECT_TRUE(error.hasIcon);
  // After the message the program greys Uninstall, since nothing is recorded any more.
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return !ui_driver::ControlEnabled(main, kUninstall); }));
  EndWithEsc(*program);
}

// An uninstall refused because a game file changed since the install asks before it goes
// on: No (the default) changes nothing; Yes keeps the changed version in the backup folder
// and puts the original back.
TEST_F(KyrShipPatchTest, UninstallAsksBeforeItReplacesAChangedFile) {
  WritePackage(PackageKind::kGood);
  const auto gameBefore = ts::Snapshot(game_);
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  HWND path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);
  ui_driver::SetControlText(path, kGameFolderEdit, WindowsPath(game_));
  ui_driver::Click(path, kContinue);
  ASSERT_EQ(AnswerMessageBox(*program, "Success").text, "Patch Installed!");
  const ts::Bytes edited = ts::ToBytes("ship one, edited by the player");
  // The player's edit after the install is what makes the uninstall ask before it replaces the
  // file.
  ts::WriteFile(game_ + "/Data/ship1.dat", edited);
  const auto gameEdited = ts::Snapshot(game_);
  const auto packageEdited = ts::Snapshot(package_);

  // No is answered first and must change nothing. The same question then comes again and is
  // answered Yes.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "answered Yes" : "answered No");
    ASSERT_TRUE(ui_driver::WaitUntil([&] { return ui_driver::ControlEnabled(main, kUninstall); }));
    ui_driver::Click(main, kUninstall);
    HWND box = program->WaitForDialog("Uninstall");
    ASSERT_NE(box, nullptr) << "no question";
    if (yes) ui_driver::Screenshot("uninstall-question", box);
    const ui_driver::MessageBoxView question = ui_driver::ReadMessageBox(box);
    EXPECT_EQ(question.text,
              "Data\\ship1.dat was changed after this patch was installed. If you installed "
              "another patch after this one, uninstall that one first.\n\nUninstall anyway? "
              "Yes keeps the changed version in \"QUARN Backup\\Changed files\", then puts the "
              "original back. No changes nothing.");
    EXPECT_TRUE(question.hasIcon);
    EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
    // No has the focus, so Enter answers No.
    EXPECT_TRUE(ui_driver::WaitUntil(
        [&] { return program->FocusedWindow() == ui_driver::Control(box, IDNO); }))
        << "No has the focus: Enter changes nothing";
    ui_driver::Click(box, yes ? IDYES : IDNO);
    EXPECT_TRUE(ui_driver::WaitUntil([&] { return !IsWindow(box); })) << "the question stays";
    if (!yes) {
      EXPECT_EQ(ts::Snapshot(game_), gameEdited) << "No changes nothing";
      EXPECT_EQ(ts::Snapshot(package_), packageEdited) << "No changes nothing";
    }
  }
  // Only the Yes pass goes on to an uninstall and ends with this success box.
  const auto uninstalled = AnswerMessageBox(*program, "Success");
  EXPECT_EQ(ui_driver::FirstLine(uninstalled.text), "Patch Uninstalled!");
  EXPECT_EQ(ts::Snapshot(game_), gameBefore) << "every original is back";
  // The player's edit is kept under the backup folder, at the same relative path as in the game.
  EXPECT_EQ(ts::ReadFile(package_ + "/QUARN Backup/Changed files/Data/ship1.dat"), edited)
      << "the player's edit is kept";
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return !ui_driver::ControlEnabled(main, kUninstall); }));
  EndWithEsc(*program);
}

// The game folder as players paste it, with Explorer's quotes and a trailing separator.
TEST_F(KyrShipPatchTest, PastedGameFolderIsTheGameFolder) {
  WritePackage(PackageKind::kGood);
  auto program = Start();
  HWND main = WaitForMain(*program);
  ASSERT_NE(main, nullptr);
  HWND path = OpenFolderDialog(*program, main);
  ASSERT_NE(path, nullptr);
  // A leading space, Explorer's quotes, a trailing backslash and a trailing space around the game
  // folder.
  ui_driver::SetControlText(path, kGameFolderEdit, " \"" + WindowsPath(game_) + "\\\" ");
  ui_driver::Click(path, kContinue);
  EXPECT_EQ(AnswerMessageBox(*program, "Success").text, "Patch Installed!");
  // WindowsPath keeps the length, so game_.size() + 2 covers the folder and its CR LF. The log's
  // first line must therefore be the bare folder, with no quotes, spaces or trailing backslash.
  EXPECT_EQ(ts::ReadText(LogPath()).substr(0, game_.size() + 2), WindowsPath(game_) + "\r\n")
      << "the log holds the folder itself";
}

// ---- the release ------------------------------------------------------------------------

// The program of the release zip, run from where a player unpacked it: scripts/test-release.sh
// runs this with KYR_RELEASE_FOLDER (the unpacked release with a Kyr.jxf added) and
// KYR_RELEASE_GAME (a game folder), both Windows paths.
TEST_F(KyrShipPatchTest, DISABLED_ReleaseInstallsAndUninstalls) {
  // The DISABLED_ prefix keeps gtest from running this test unless disabled tests are asked for.
  const char* folder = std::getenv("KYR_RELEASE_FOLDER");
  const char* game = std::getenv("KYR_RELEASE_GAME");
  ASSERT_TRUE(folder != nullptr && game != nullptr) << "KYR_RELEASE_FOLDER, KYR_RELEASE_GAME";
  const std::string backup = std::string(folder) + "\\QUARN Backup";
  const auto gameBefore = ts::Snapshot(game);
  // Runs the release's own program from the unpacked release folder instead of ProgramPath().
  Program program(std::string(folder) + "\\KyrShipPatch.exe", folder);
  ASSERT_TRUE(program.Started()) << "cannot start KyrShipPatch.exe in " << folder;
  HWND main = WaitForMain(program);
  ASSERT_NE(main, nullptr);
  HWND path = OpenFolderDialog(program, main);
  ASSERT_NE(path, nullptr);
  ui_driver::SetControlText(path, kGameFolderEdit, game);
  ui_driver::Click(path, kContinue);
  EXPECT_EQ(AnswerMessageBox(program, "Success").text, "Patch Installed!");
  // The game must differ after the install, so the release's Kyr.jxf really changed something.
  EXPECT_NE(ts::Snapshot(game), gameBefore);
  EXPECT_TRUE(ts::Exists(backup + "\\Uninstall.cfg"));

  ASSERT_TRUE(ui_driver::WaitUntil([&] { return ui_driver::ControlEnabled(main, kUninstall); }));
  ui_driver::Click(main, kUninstall);
  EXPECT_EQ(AnswerMessageBox(program, "Success").text, "Patch Uninstalled!");
  // Every game file holds its bytes of before again (files the patch added may stay).
  const auto gameAfter = ts::Snapshot(game);
  // Each file of before, with its bytes, must be found again unchanged; files that exist only
  // afterwards are allowed.
  for (const auto& file : gameBefore) {
    EXPECT_NE(std::find(gameAfter.begin(), gameAfter.end(), file), gameAfter.end())
        << file.first << " is not as before";
  }
  // The uninstall removes the whole backup folder.
  EXPECT_FALSE(ts::Exists(backup));
  EndWithEsc(program);
}

}  // namespace
