// The words a player reads, situation by situation: each case provokes one situation with
// real files and kyrpatch, and compares every line said with the lines expected on this
// system. The same lines, as Linux says them, are the list in docs/messages.md: the test
// compares that file with what it provoked, and writes it afresh when KYR_WRITE_MESSAGES
// names the file to write (scripts/update-messages.sh), so that a change of wording shows in
// review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Messages.h"
#include "platform/Host.h"
#include "tests/support/RunKyrpatch.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"

namespace {

namespace ts = testing_support;

// The text for this system: Linux's or Windows'.
std::string OnThisSystem(const std::string& onLinux, const std::string& onWindows) {
  return host::kIsWindows ? onWindows : onLinux;
}

constexpr char kNotGameFolderAdvice[] =
    "Choose the folder where X-Wing vs. TIE Fighter is installed.";
constexpr char kDamagedAdvice[] = "Download the patch again, unpack it, and try again.";

std::string ReadOnlyAdvice() {
  return OnThisSystem("Make the file writable (chmod u+w), then try again.",
                      "Clear the file's Read-only box (right-click it in Explorer, Properties), "
                      "then try again.");
}

// A package folder "Kyr" and a game folder "XvT" in a fresh folder.
struct World {
  ts::TempDir root;
  std::string package = root / "Kyr";
  std::string game = root / "XvT";
  std::string previous;

  World() {
    char current[host::kMaxPath];
    host::GetCurrentDirectoryA(host::kMaxPath, current);
    previous = current;
    ts::MakeFolders(package);
    ts::WriteFile(game + "/Data/ship1.dat", "original ship one");
    ts::WriteFile(game + "/Data/Art/hud2.dat", "original hud two");
    ts::MakeFolders(game + "/JXPatch");
  }
  ~World() { host::SetCurrentDirectoryA(previous.c_str()); }

  void Package(const std::string& script = "copyfile ship1.dat \\Data\r\n"
                                           "copyfile hud2.dat \\Data\\Art\r\n") {
    ts::ZipBuilder(package + "/Kyr.jxf")
        .AddFile("Install.cfg", script)
        .AddFile("ship1.dat", "patched ship one")
        .AddFile("hud2.dat", "patched hud two")
        .Finish();
  }

  // What `kyrpatch args` says, one line each (standard output first), with the root folder
  // written as <root>.
  std::vector<std::string> Say(const std::vector<std::string>& args) {
    const ts::Outcome outcome = ts::RunKyrpatch(package, args, previous);
    std::string text = outcome.out + outcome.err;
    const std::string shownRoot = engine::messages::NativePath(root.path());
    for (std::size_t at = text.find(shownRoot); at != std::string::npos;
         at = text.find(shownRoot, at)) {
      text.replace(at, shownRoot.size(), "<root>");
    }
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  void SetReadOnly(const std::string& path, bool readOnly) { ts::SetReadOnly(path, readOnly); }
};

struct Situation {
  const char* name;
  const char* situation;  // what produces it, as docs/messages.md says
  std::function<std::vector<std::string>(World&)> provoke;
  // The lines expected; '/' stands for this system's separator.
  std::function<std::vector<std::string>()> expected;
};

std::vector<std::string> Native(std::vector<std::string> lines) {
  if (host::kIsWindows) {
    for (std::string& line : lines) std::replace(line.begin(), line.end(), '/', '\\');
  }
  return lines;
}

const std::vector<Situation>& Situations() {
  static const std::vector<Situation> situations = {
      {"installed", "An install that did everything it says.",
       [](World& w) {
         w.Package();
         return w.Say({"install", "--game", w.game});
       },
       [] { return std::vector<std::string>{"Patch Installed!"}; }},
      {"installed-with-warning",
       "An install that did everything, but the game folder has no JXPatch folder for the flag "
       "file.",
       [](World& w) {
         w.Package();
         std::filesystem::remove_all(w.game + "/JXPatch");
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return Native({"Patch Installed!",
                        "warning: The flag file JXPatch/Back.JX could not be written: its "
                        "folder does not exist."});
       }},
      {"package-missing", "Install in a folder without Kyr.jxf (the system's own text).",
       [](World& w) { return w.Say({"install", "--game", w.game}); },
       [] { return std::vector<std::string>{"Can't find installion package!  Aborting install!"}; }},
      {"game-folder-missing", "Install into a folder that does not exist.",
       [](World& w) {
         w.Package();
         return w.Say({"install", "--game", w.game + "/Missing"});
       },
       [] {
         return Native({"Patch not installed.", "The game folder <root>/XvT/Missing does not exist.",
                        "Nothing was installed: the game files are unchanged.",
                        kNotGameFolderAdvice});
       }},
      {"game-folder-is-a-file", "Install into a file instead of a folder.",
       [](World& w) {
         w.Package();
         return w.Say({"install", "--game", w.game + "/Data/ship1.dat"});
       },
       [] {
         return Native({"Patch not installed.", "<root>/XvT/Data/ship1.dat is a file, not a folder.",
                        "Nothing was installed: the game files are unchanged.",
                        kNotGameFolderAdvice});
       }},
      {"not-the-game-folder", "Install into a folder that lacks the folders the script writes into.",
       [](World& w) {
         w.Package();
         ts::MakeFolders(w.root / "Downloads");
         return w.Say({"install", "--game", w.root / "Downloads"});
       },
       [] {
         return Native({"Patch not installed.",
                        "<root>/Downloads is not the game folder: it has no Data folder.",
                        "Nothing was installed: the game files are unchanged.",
                        kNotGameFolderAdvice});
       }},
      {"game-file-read-only", "Install over a game file that is read-only.",
       [](World& w) {
         w.Package();
         w.SetReadOnly(w.game + "/Data/ship1.dat", true);
         auto lines = w.Say({"install", "--game", w.game});
         w.SetReadOnly(w.game + "/Data/ship1.dat", false);
         return lines;
       },
       [] {
         return Native({"Patch not installed.",
                        "Data/ship1.dat is read-only, so it cannot be replaced.",
                        "Nothing was installed: the game files are unchanged.", ReadOnlyAdvice()});
       }},
      {"package-damaged", "Install from a Kyr.jxf that is not a ZIP archive.",
       [](World& w) {
         ts::WriteFile(w.package + "/Kyr.jxf", "PK\x03\x04 and nothing of an archive");
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return std::vector<std::string>{
             "Patch not installed.",
             "The package Kyr.jxf is damaged or incomplete: not a ZIP archive.",
             "Nothing was installed: the game files are unchanged.", kDamagedAdvice};
       }},
      {"package-data-damaged", "Install from a package whose file data were damaged on the way.",
       [](World& w) {
         w.Package();
         ts::SetZipCrc(w.package + "/Kyr.jxf", "ship1.dat", 0x12345678);
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return std::vector<std::string>{
             "Patch not installed.",
             "The package Kyr.jxf is damaged or incomplete: ship1.dat: its data do not match "
             "their checksum.",
             "Nothing was installed: the game files are unchanged.", kDamagedAdvice};
       }},
      {"package-without-script", "Install from a package that holds no Install.cfg.",
       [](World& w) {
         ts::ZipBuilder(w.package + "/Kyr.jxf").AddFile("ship1.dat", "patched").Finish();
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return std::vector<std::string>{
             "Patch not installed.",
             "The package has no install script (Install.cfg): it is damaged.",
             "Nothing was installed: the game files are unchanged.", kDamagedAdvice};
       }},
      {"uninstalled", "An uninstall that put every saved file back.",
       [](World& w) {
         w.Package();
         w.Say({"install", "--game", w.game});
         return w.Say({"uninstall"});
       },
       [] { return std::vector<std::string>{"Patch Uninstalled!"}; }},
      {"nothing-to-uninstall", "Uninstall where no install is recorded.",
       [](World& w) { return w.Say({"uninstall"}); },
       [] {
         return std::vector<std::string>{
             "No install is recorded in this folder: there is nothing to uninstall."};
       }},
      {"uninstall-read-only", "Uninstall while two patched game files are read-only.",
       [](World& w) {
         w.Package();
         w.Say({"install", "--game", w.game});
         w.SetReadOnly(w.game + "/Data/ship1.dat", true);
         w.SetReadOnly(w.game + "/Data/Art/hud2.dat", true);
         auto lines = w.Say({"uninstall"});
         w.SetReadOnly(w.game + "/Data/ship1.dat", false);
         w.SetReadOnly(w.game + "/Data/Art/hud2.dat", false);
         return lines;
       },
       [] {
         return Native({"Patch not fully uninstalled.",
                        "Data/ship1.dat could not be restored from \"QUARN Backup/ship1.dat\": "
                        "access denied; the saved copy is kept (also Data/Art/hud2.dat).",
                        "The saved copies of the files not restored are kept: Uninstall can be "
                        "run again once the problem is solved.",
                        ReadOnlyAdvice()});
       }},
      {"changed-since-install", "Uninstall after a game file was changed since the install.",
       [](World& w) {
         w.Package();
         w.Say({"install", "--game", w.game});
         ts::WriteFile(w.game + "/Data/ship1.dat", "changed by another patch");
         return w.Say({"uninstall"});
       },
       [] {
         return Native({"Patch not fully uninstalled.",
                        "Data/ship1.dat was changed after this patch was installed. If you "
                        "installed another patch after this one, uninstall that one first.",
                        "Nothing was uninstalled: the game files are unchanged.",
                        "To keep the changed versions in \"QUARN Backup/Changed files\" and "
                        "put the originals back anyway: kyrpatch uninstall --force"});
       }},
      {"status", "kyrpatch status after an install.",
       [](World& w) {
         w.Package();
         w.Say({"install", "--game", w.game});
         return w.Say({"status"});
       },
       [] {
         return Native({"Installed into: <root>/XvT", "  replaced  Data/ship1.dat: as installed",
                        "  replaced  Data/Art/hud2.dat: as installed"});
       }},
  };
  return situations;
}

void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.name; }

class Words : public ::testing::TestWithParam<Situation> {};

TEST_P(Words, AreThoseExpectedOnThisSystem) {
  World world;
  EXPECT_EQ(GetParam().provoke(world), GetParam().expected());
}

INSTANTIATE_TEST_SUITE_P(Situations, Words, ::testing::ValuesIn(Situations()),
                         [](const ::testing::TestParamInfo<Situation>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p != '\0'; ++p) {
                             if (*p != '-') name += *p;
                           }
                           return name;
                         });

// The list of docs/messages.md, from the situations as provoked here.
std::string MessageList() {
  std::string text =
      "# What the program says\n\n"
      "Every situation below was provoked by the test `Situations/Words` "
      "(tests/cli_messages_test.cpp), which compares this file with what kyrpatch said; run\n"
      "`scripts/update-messages.sh` after a change of wording. The lines are those of Linux;\n"
      "on Windows files are named with `\\`, and the advice for a read-only file and a denied\n"
      "access reads as the Windows program says it. The dialogs show the same lines in their\n"
      "message box, without the `warning: ` of the command line. `<root>` stands for the\n"
      "folder that holds the game folder `XvT` and the package folder `Kyr`.\n";
  for (const Situation& situation : Situations()) {
    World world;
    text += "\n## " + std::string(situation.name) + "\n\n" + situation.situation + "\n\n```\n";
    for (const std::string& line : situation.provoke(world)) text += line + "\n";
    text += "```\n";
  }
  return text;
}

TEST(MessageList, IsTheOneInTheDocs) {
  if (host::kIsWindows) GTEST_SKIP() << "the list holds the words of Linux";
  const std::string list = MessageList();
  if (const char* target = std::getenv("KYR_WRITE_MESSAGES"); target != nullptr && *target) {
    std::ofstream(target, std::ios::binary) << list;
    return;
  }
  std::ifstream file(KYR_MESSAGES_FILE, std::ios::binary);
  std::ostringstream docs;
  docs << file.rdbuf();
  EXPECT_EQ(docs.str(), list) << "the words changed: run scripts/update-messages.sh and "
                                 "review docs/messages.md";
}

}  // namespace
