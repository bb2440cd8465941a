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
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Messages.h"
#include "engine/BytePatch.h"
#include "platform/Host.h"
#include "platform/Seam.h"
#include "tests/support/RunKyrpatch.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"

namespace {

namespace ts = testing_support;

// The text for this system: Linux's or Windows'.
std::string OnThisSystem(const std::string& onLinux, const std::string& onWindows) {
  return host::kIsWindows ? onWindows : onLinux;
}

// The closing advice line shared by the game-folder refusals whose folder is missing, a file, or
// lacks Data.
constexpr char kNotGameFolderAdvice[] =
    "Choose the folder where X-Wing vs. TIE Fighter is installed.";
constexpr char kDamagedAdvice[] = "Download the patch again, unpack it, and try again.";

// The read-only advice depends on the system, so it is a function rather than a constant; it is
// used by both the install case and the uninstall case.
std::string ReadOnlyAdvice() {
  return OnThisSystem("Make the file writable (chmod u+w), then try again.",
                      "Clear the file's Read-only box (right-click it in Explorer, Properties), "
                      "then try again.");
}

// A package folder "Kyr" and a game folder "XvT" in a fresh folder.
struct World {
  // root is declared first, so it is built before package and game, whose initializers read it.
  ts::TempDir root;
  std::string package = root / "Kyr";
  std::string game = root / "XvT";
  // The working directory at construction. The destructor restores it, and Say passes it to
  // RunKyrpatch.
  std::string previous;

  World() {
    char current[host::kMaxPath];
    host::GetCurrentDirectoryA(host::kMaxPath, current);
    previous = current;
    // The package folder starts empty. The game holds two original files of 17 and 16 bytes (33 in
    // all) and a JXPatch folder; the check case's "33 bytes for the saved originals" comes from
    // these sizes.
    ts::MakeFolders(package);
    ts::WriteFile(game + "/Data/ship1.dat", "original ship one");
    ts::WriteFile(game + "/Data/Art/hud2.dat", "original hud two");
    ts::MakeFolders(game + "/JXPatch");
  }
  // Restores the working directory, so each case starts from the same one whatever a run changed.
  ~World() { host::SetCurrentDirectoryA(previous.c_str()); }

  // Each command line ends in "\r\n"; the doubled backslash in the literal is one backslash in the
  // script.
  void Package(const std::string& script = "copyfile ship1.dat \\Data\r\n"
                                           "copyfile hud2.dat \\Data\\Art\r\n") {
    // The patched contents are 16 and 15 bytes, 31 in all, which is the room figure in the
    // disk-full and check cases.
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
    // Standard output is placed before standard error, so each stream keeps its own order, but any
    // interleaving of the two is lost.
    std::string text = outcome.out + outcome.err;
    // The root is matched in the form kyrpatch prints paths in, so expected lines do not depend on
    // the temporary folder's name.
    const std::string shownRoot = engine::messages::NativePath(root.path());
    for (std::size_t at = text.find(shownRoot); at != std::string::npos;
         at = text.find(shownRoot, at)) {
      text.replace(at, shownRoot.size(), "<root>");
    }
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline splits on '\n', so a final newline adds no empty last line.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  void SetReadOnly(const std::string& path, bool readOnly) { ts::SetReadOnly(path, readOnly); }

  // What `kyrpatch args` says when the first host operation whose record holds `part` fails
  // with `error` (as a full disk or a denied access makes it fail), or meets `action`. The
  // operation is found in a trial run in a world of its own, set up by `setUp` as this one.
  std::vector<std::string> SayFailing(const std::function<void(World&)>& setUp,
                                      const std::vector<std::string>& args,
                                      const std::string& part, host::DWORD error,
                                      host::seam::Action action = host::seam::Action::kFail) {
    // A one-based position in the recorded operations; 0 means no recorded operation held part.
    std::uint64_t at = 0;
    {
      // The trial uses a world of its own, so this world is untouched until setUp prepares it for
      // the real run; the trial world is destroyed at the end of the block.
      World trial;
      setUp(trial);
      host::seam::Reset();
      host::seam::SetRecording(true);
      trial.Say(args);
      const std::vector<std::string> recorded = host::seam::Recorded();
      host::seam::Reset();
      // The first match wins: a match at index 2 gives at = 3, which Arm receives.
      for (std::size_t i = 0; i < recorded.size() && at == 0; ++i) {
        if (recorded[i].find(part) != std::string::npos) at = i + 1;
      }
    }
    // EXPECT_NE marks the failure but lets the run go on, so the lines are still returned and
    // compared.
    EXPECT_NE(at, 0u) << "no operation on " << part;
    // The same setUp and args as the trial, so the real run performs the same operations in the
    // same order, and at names the same one.
    setUp(*this);
    host::seam::Reset();
    // The error is set only for a failure; an interrupt is armed without one, which is why the
    // interrupted case passes 0.
    if (action == host::seam::Action::kFail) host::seam::SetFailureError(error);
    host::seam::Arm(action, at);
    std::vector<std::string> lines = Say(args);
    // Reset after the run, so no armed failure or recording reaches later cases.
    host::seam::Reset();
    return lines;
  }
};

// The environment variable `name` set to `value` (unset when null) while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Saves the current value, if any, so the destructor can put it back; old_ stays empty when
    // the variable was unset.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    // On Windows, setting an empty value with _putenv_s removes the variable, which stands in for
    // unsetting it.
    _putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
      // The final 1 overwrites any existing value.
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

// One case of the test and one section of the document: its heading group, its name as section
// title and test name, the text describing it, how to provoke it, and the lines expected.
struct Situation {
  const char* group;      // the heading it is listed under in docs/messages.md
  const char* name;
  const char* situation;  // what produces it, as docs/messages.md says
  // Runs against a fresh World and returns what kyrpatch said, one line each.
  std::function<std::vector<std::string>(World&)> provoke;
  // The lines expected; '/' stands for this system's separator.
  std::function<std::vector<std::string>()> expected;
  // Provoked through the Linux host's own operations or Wine prefixes: listed in the docs,
  // not compared on Windows.
  bool linuxOnly = false;
};

// Expected lines are written with '/', and on Windows every '/' becomes '\\', including those in
// "<root>/XvT".
std::vector<std::string> Native(std::vector<std::string> lines) {
  if (host::kIsWindows) {
    for (std::string& line : lines) std::replace(line.begin(), line.end(), '/', '\\');
  }
  return lines;
}

// The group headings. MessageList starts a new heading whenever the group changes, so the
// situations of one group must stand together in Situations.
constexpr char kInstalls[] = "Installs that succeed";
constexpr char kGameFolder[] = "Install refused: the game folder";
constexpr char kDamage[] = "Install refused: a damaged package";
constexpr char kFiles[] = "Install refused or undone: files that cannot be written";
constexpr char kUninstalls[] = "Uninstall";
constexpr char kRuns[] = "Interruptions and other runs";
constexpr char kStatus[] = "kyrpatch status";
constexpr char kUsage[] = "kyrpatch: usage errors";
constexpr char kFinding[] = "Finding the game";
constexpr char kCheck[] = "kyrpatch check";

// The line that ends an install refused before it changed anything.
constexpr char kNothingInstalled[] = "Nothing was installed: the game files are unchanged.";

// A byte patch of the older kind: its header, a count, then records of offset, length, data.
std::string BytePatch(std::uint32_t offset, const std::string& data) {
  // Header, then a record count of 1 as two bytes low first, the offset as four bytes low first,
  // the length as one byte, then the data. BytePatch(6, "115") writes "115" at offset 6 of
  // "speed=090 turn=070", the first digit of 090, giving "speed=115 turn=070".
  std::string patch = "KYR PATCH 1.0";
  patch += static_cast<char>(1);
  patch += static_cast<char>(0);
  for (int shift = 0; shift < 32; shift += 8) patch += static_cast<char>(offset >> shift);
  patch += static_cast<char>(data.size());
  return patch + data;
}

// A usage error as kyrpatch says it: the problem, the short usage, where the help is.
std::vector<std::string> Usage(const std::string& problem) {
  // The five usage lines that follow the problem are the same for every usage error.
  return {"kyrpatch: " + problem,
          "usage: kyrpatch [-C DIR] install [--game DIR | --prefix DIR] [--dry-run]",
          "       kyrpatch [-C DIR] check [--game DIR | --prefix DIR] | uninstall | status",
          "       kyrpatch find-game",
          "       kyrpatch make-patch ORIGINAL MODIFIED OUT | pack FOLDER [-o FILE] [--force]",
          "Try 'kyrpatch --help'."};
}

// No copy of the game found in the Wine prefixes searched.
std::vector<std::string> NothingFound() {
  // The same two lines come from find-game and from install without --game.
  return {"kyrpatch: no installed X-Wing vs. TIE Fighter 2.0 was found in the Wine prefixes "
          "searched (WINEPREFIX, ~/.wine, Steam's Proton prefixes, Lutris' ~/Games, Bottles).",
          "Give the game folder with: kyrpatch install --game DIR"};
}

// The usual package, and a byte patch for Flight/ships.lst.
void PackageWithPatch(World& w, const std::string& patch) {
  // The file the byte patch targets, with the content BytePatch(6, ...) expects at offset 6.
  ts::WriteFile(w.game + "/Flight/ships.lst", "speed=090 turn=070");
  ts::ZipBuilder(w.package + "/Kyr.jxf")
      .AddFile("Install.cfg",
               "copyfile ship1.dat \\Data\r\npatchfile speed.bpf Flight\\ships.lst\r\n")
      .AddFile("ship1.dat", "patched ship one")
      .AddFile("speed.bpf", patch)
      .Finish();
}

// Installs with the usual package; what it says is not kept, since the cases using it compare only
// the runs that follow.
void Installed(World& w) {
  w.Package();
  w.Say({"install", "--game", w.game});
}

const std::vector<Situation>& Situations() {
  // Built once, on first use; both the parameterized test and MessageList read this same list.
  static const std::vector<Situation> situations = {
      // ---- Installs that succeed ----
      {kInstalls, "installed", "An install that did everything it says.",
       [](World& w) {
         w.Package();
         return w.Say({"install", "--game", w.game});
       },
       [] { return std::vector<std::string>{"Patch Installed!"}; }},
      {kInstalls, "installed-with-warning",
       "An install that did everything, but the game folder has no JXPatch folder for the flag "
       "file.",
       [](World& w) {
         w.Package();
         // Without JXPatch the flag file cannot be written; the install still succeeds, with a
         // warning.
         std::filesystem::remove_all(w.game + "/JXPatch");
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return Native({"Patch Installed!",
                        "warning: The flag file JXPatch/Back.JX could not be written: its "
                        "folder does not exist."});
       }},

      // ---- The game folder ----
      {kGameFolder, "package-missing",
       "Install in a folder without Kyr.jxf (the system's own text).",
       [](World& w) { return w.Say({"install", "--game", w.game}); },
       [] {
         return std::vector<std::string>{"Can't find installion package!  Aborting install!"};
       }},
      {kGameFolder, "game-folder-missing", "Install into a folder that does not exist.",
       [](World& w) {
         w.Package();
         return w.Say({"install", "--game", w.game + "/Missing"});
       },
       [] {
         return Native({"Patch not installed.", "The game folder <root>/XvT/Missing does not exist.",
                        kNothingInstalled, kNotGameFolderAdvice});
       }},
      {kGameFolder, "game-folder-is-a-file", "Install into a file instead of a folder.",
       [](World& w) {
         w.Package();
         // A path to an existing file, so the game folder is refused as a file.
         return w.Say({"install", "--game", w.game + "/Data/ship1.dat"});
       },
       [] {
         return Native({"Patch not installed.", "<root>/XvT/Data/ship1.dat is a file, not a folder.",
                        kNothingInstalled, kNotGameFolderAdvice});
       }},
      {kGameFolder, "game-folder-with-a-space",
       "Install into a folder that lacks the folders the script writes into, its name holding a "
       "space (quoted, as every path that holds one).",
       [](World& w) {
         w.Package();
         // An existing folder without Data, so the refusal is for a missing Data folder and shows
         // the quoted path.
         ts::MakeFolders(w.root / "My Downloads");
         return w.Say({"install", "--game", w.root / "My Downloads"});
       },
       [] {
         return Native({"Patch not installed.",
                        "\"<root>/My Downloads\" is not the game folder: it has no Data folder.",
                        kNothingInstalled, kNotGameFolderAdvice});
       }},
      {kGameFolder, "installed-elsewhere",
       "Install into a second game folder while an install into the first is recorded.",
       [](World& w) {
         Installed(w);
         // The second folder gets Data and Art, so it passes the folder checks and the refusal
         // comes from the install recorded for the first folder.
         ts::MakeFolders(w.root / "XvT2/Data/Art");
         return w.Say({"install", "--game", w.root / "XvT2"});
       },
       [] {
         return Native({"Patch not installed.",
                        "The patch is installed in <root>/XvT; uninstall it there first.",
                        kNothingInstalled});
       }},
      {kGameFolder, "changed-before-reinstall",
       "Install again after a game file was changed since the first install.",
       [](World& w) {
         Installed(w);
         ts::WriteFile(w.game + "/Data/ship1.dat", "updated by the game");
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return Native({"Patch not installed.",
                        "Data/ship1.dat was changed after the patch was installed (by an "
                        "update?). Uninstall the patch first, then install it again.",
                        kNothingInstalled});
       }},

      // ---- A damaged package ----
      {kDamage, "package-damaged", "Install from a Kyr.jxf that is not a ZIP archive.",
       [](World& w) {
         // Starts like a ZIP archive but holds nothing of one.
         ts::WriteFile(w.package + "/Kyr.jxf", "PK\x03\x04 and nothing of an archive");
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return std::vector<std::string>{
             "Patch not installed.",
             "The package Kyr.jxf is damaged or incomplete: not a ZIP archive.",
             kNothingInstalled, kDamagedAdvice};
       }},
      {kDamage, "package-data-damaged",
       "Install from a package whose file data were damaged on the way.",
       [](World& w) {
         w.Package();
         // The checksum stored for ship1.dat is replaced by one that does not match its data.
         ts::SetZipCrc(w.package + "/Kyr.jxf", "ship1.dat", 0x12345678);
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return std::vector<std::string>{
             "Patch not installed.",
             "The package Kyr.jxf is damaged or incomplete: ship1.dat: its data do not match "
             "their checksum.",
             kNothingInstalled, kDamagedAdvice};
       }},
      {kDamage, "package-without-script", "Install from a package that holds no Install.cfg.",
       [](World& w) {
         ts::ZipBuilder(w.package + "/Kyr.jxf").AddFile("ship1.dat", "patched").Finish();
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return std::vector<std::string>{
             "Patch not installed.",
             "The package has no install script (Install.cfg): it is damaged.",
             kNothingInstalled, kDamagedAdvice};
       }},
      {kDamage, "file-not-in-package", "Install from a package whose script names a file it lacks.",
       [](World& w) {
         // The second command names ship9.dat, which the package lacks, hence "command 2" in the
         // message.
         w.Package("copyfile ship1.dat \\Data\r\ncopyfile ship9.dat \\Data\r\n");
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return std::vector<std::string>{
             "Patch not installed.",
             "Install.cfg, command 2 (copyfile): ship9.dat is not part of the package.",
             kNothingInstalled, kDamagedAdvice};
       }},
      {kDamage, "byte-patch-cut-short", "Install from a package whose byte patch is cut short.",
       [](World& w) {
         std::string patch = BytePatch(6, "115");
         // Drops the last data byte, so the record announces 3 bytes but only 2 follow, hence
         // "record 1 of 1 is incomplete".
         patch.pop_back();
         PackageWithPatch(w, patch);
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return std::vector<std::string>{
             "Patch not installed.",
             "The byte patch speed.bpf is cut short: record 1 of 1 is incomplete.",
             kNothingInstalled, kDamagedAdvice};
       }},
      {kDamage, "byte-patch-for-another-file",
       "Install a byte patch made for another version of the file it patches.",
       [](World& w) {
         std::vector<std::uint8_t> patch;
         std::size_t records = 0;
         const std::string other = "speed=100 turn=070";
         const std::string made = "speed=115 turn=070";
         // The patch is made from "speed=100", while the game file holds "speed=090", so it does
         // not fit the file it patches.
         engine::MakeBytePatch(std::vector<std::uint8_t>(other.begin(), other.end()),
                               std::vector<std::uint8_t>(made.begin(), made.end()), &patch,
                               &records);
         PackageWithPatch(w, std::string(patch.begin(), patch.end()));
         return w.Say({"install", "--game", w.game});
       },
       [] {
         return Native({"Patch not installed.",
                        "Flight/ships.lst is not the version this patch was made for (it has been "
                        "changed, or the game is another version).",
                        kNothingInstalled});
       }},

      // ---- Files that cannot be written ----
      {kFiles, "game-file-read-only", "Install over a game file that is read-only.",
       [](World& w) {
         w.Package();
         w.SetReadOnly(w.game + "/Data/ship1.dat", true);
         auto lines = w.Say({"install", "--game", w.game});
         // Made writable again right after the run, before the lines are returned.
         w.SetReadOnly(w.game + "/Data/ship1.dat", false);
         return lines;
       },
       [] {
         return Native({"Patch not installed.",
                        "Data/ship1.dat is read-only, so it cannot be replaced.",
                        kNothingInstalled, ReadOnlyAdvice()});
       }},
      {kFiles, "access-denied",
       "Install where the system denies replacing a game file (its folder belongs to another "
       "user).",
       [](World& w) {
         // Fails the first operation recorded with "MoveFileReplace " with access denied. The
         // trailing space keeps longer names such as MoveFileReplaceDurably from matching.
         return w.SayFailing([](World& x) { x.Package(); }, {"install", "--game", w.game},
                             "MoveFileReplace ", host::kErrorAccessDenied);
       },
       [] {
         return Native({"Patch not installed.",
                        "Data/ship1.dat could not be replaced: access denied.",
                        "The install was undone: the game files are unchanged.",
                        "Run it as the user who owns the files, or have the owner give you "
                        "write access, then try again."});
       }, true},
      {kFiles, "file-in-use", "Install while another program holds a game file open (Windows).",
       [](World& w) {
         return w.SayFailing([](World& x) { x.Package(); }, {"install", "--game", w.game},
                             "MoveFileReplace ", host::kErrorSharingViolation);
       },
       [] {
         return Native({"Patch not installed.",
                        "Data/ship1.dat could not be replaced: the file is in use by another "
                        "program.",
                        "The install was undone: the game files are unchanged.",
                        "Close the game and every program that may have its files open, then "
                        "try again."});
       }, true},
      {kFiles, "disk-full",
       "Install onto a disk that turns out full when the new game files are brought to it; the "
       "advice gives the room the install needs.",
       [](World& w) {
         // Fails the first flush to disk with a full disk; the expected advice gives 31 bytes, the
         // size of the two patched files.
         return w.SayFailing([](World& x) { x.Package(); }, {"install", "--game", w.game},
                             "FlushToDisk", host::kErrorDiskFull);
       },
       [] {
         return Native({"Patch not installed.",
                        "Data/Art/hud2.dat could not be replaced: the disk is full.",
                        "The install was undone: the game files are unchanged.",
                        "Free some space on the disk that holds <root>/XvT (the install needs 31 "
                        "bytes), then try again."});
       }, true},

      // ---- Uninstall ----
      {kUninstalls, "uninstalled", "An uninstall that put every saved file back.",
       [](World& w) {
         Installed(w);
         return w.Say({"uninstall"});
       },
       [] { return std::vector<std::string>{"Patch Uninstalled!"}; }},
      {kUninstalls, "nothing-to-uninstall", "Uninstall where no install is recorded.",
       [](World& w) { return w.Say({"uninstall"}); },
       [] {
         return std::vector<std::string>{
             "No install is recorded in this folder: there is nothing to uninstall."};
       }},
      {kUninstalls, "uninstall-read-only", "Uninstall while two patched game files are read-only.",
       [](World& w) {
         Installed(w);
         // Both restored files are read-only; the message names the first and adds the second
         // after "also".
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
      {kUninstalls, "changed-since-install",
       "Uninstall after a game file was changed since the install.",
       [](World& w) {
         Installed(w);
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
      {kUninstalls, "changed-kept-aside",
       "Uninstall with --force after a game file was changed since the install.",
       [](World& w) {
         Installed(w);
         ts::WriteFile(w.game + "/Data/ship1.dat", "changed by another patch");
         return w.Say({"uninstall", "--force"});
       },
       [] {
         return Native({"Patch Uninstalled!",
                        "warning: The files changed since the install were kept in \"QUARN "
                        "Backup/Changed files\" before their originals were restored."});
       }},
      {kUninstalls, "saved-copy-missing",
       "Uninstall after a saved original was deleted from the backup folder.",
       [](World& w) {
         Installed(w);
         // Deletes the saved original of ship1.dat, so uninstall finds it missing and changes
         // nothing.
         std::filesystem::remove(w.package + "/QUARN Backup/ship1.dat");
         return w.Say({"uninstall"});
       },
       [] {
         return Native({"Patch not fully uninstalled.",
                        "The saved copy of Data/ship1.dat is missing from \"QUARN Backup\"; "
                        "nothing was changed."});
       }},

      // ---- Interruptions and other runs ----
      {kRuns, "another-run", "Install while another run holds the package folder.",
       [](World& w) {
         w.Package();
         host::HANDLE lock = host::kInvalidHandle;
         // Holds the package folder's lock for the whole run and releases it after, as a second
         // run would hold it.
         host::LockFolder(w.package.c_str(), true, &lock);
         auto lines = w.Say({"install", "--game", w.game});
         host::UnlockFolder(lock);
         return lines;
       },
       [] {
         return Native({"Patch not installed.",
                        "Another install or uninstall is running for <root>/Kyr. Try again when "
                        "it has ended.",
                        kNothingInstalled});
       }},
      {kRuns, "install-interrupted",
       "Install interrupted (Ctrl-C, the session ending) while it replaces the game files.",
       [](World& w) {
         // Interrupts at the first move within the volume, while game files are being replaced;
         // error 0 is not used for an interrupt.
         return w.SayFailing([](World& x) { x.Package(); }, {"install", "--game", w.game},
                             "MoveFileWithinVolume", 0, host::seam::Action::kInterrupt);
       },
       [] {
         return std::vector<std::string>{"Patch not installed.", "The install was interrupted.",
                                         "The install was undone: the game files are unchanged."};
       }, true},
      {kRuns, "last-run-interrupted",
       "kyrpatch status after a run that ended half way (a crash, a power cut).",
       [](World& w) {
         Installed(w);
         // An empty "Run in progress" file in the backup folder is all that is written to make the
         // last run look unfinished.
         ts::WriteFile(w.package + "/QUARN Backup/Run in progress", "");
         return w.Say({"status"});
       },
       [] {
         return Native({"The last install or uninstall was interrupted: run Uninstall to go back "
                        "to the original game, or Install to complete it.",
                        "Installed into: <root>/XvT", "  replaced  Data/ship1.dat: as installed",
                        "  replaced  Data/Art/hud2.dat: as installed"});
       }},

      // ---- kyrpatch status ----
      {kStatus, "status", "kyrpatch status after an install.",
       [](World& w) {
         Installed(w);
         return w.Say({"status"});
       },
       [] {
         return Native({"Installed into: <root>/XvT", "  replaced  Data/ship1.dat: as installed",
                        "  replaced  Data/Art/hud2.dat: as installed"});
       }},
      {kStatus, "status-changed",
       "kyrpatch status after one game file was changed and a saved copy deleted.",
       [](World& w) {
         Installed(w);
         ts::WriteFile(w.game + "/Data/ship1.dat", "changed by another patch");
         // One file changed and the other's saved copy gone, so status shows both kinds of remark.
         std::filesystem::remove(w.package + "/QUARN Backup/hud2.dat");
         return w.Say({"status"});
       },
       [] {
         return Native({"Installed into: <root>/XvT",
                        "  replaced  Data/ship1.dat: changed since the install (uninstall --force "
                        "keeps it aside, then puts the original back)",
                        "  replaced  Data/Art/hud2.dat: as installed; its saved copy is missing "
                        "from \"QUARN Backup\""});
       }},
      {kStatus, "status-nothing-recorded", "kyrpatch status where no install is recorded.",
       [](World& w) { return w.Say({"status"}); },
       [] { return std::vector<std::string>{"No install is recorded in this package folder."}; }},

      // ---- Usage errors ----
      {kUsage, "unknown-command", "A command that kyrpatch does not know, close to one it does.",
       [](World& w) { return w.Say({"instal"}); },
       [] {
         // "instal" is one letter short of install, so the error proposes it.
         return Usage("unknown command instal; did you mean install?");
       }},
      {kUsage, "game-folder-without-option", "install followed by a folder, without --game.",
       [](World& w) { return w.Say({"install", "../XvT"}); },
       [] {
         return Usage("unexpected argument ../XvT; did you mean --game ../XvT?");
       }},
      {kUsage, "option-of-another-command", "--game given to uninstall.",
       [](World& w) { return w.Say({"uninstall", "--game", "../XvT"}); },
       [] { return Usage("--game belongs to install and check"); }},

      // ---- Finding the game ----
      {kFinding, "find-game-nothing-found",
       "kyrpatch find-game where no Wine prefix holds the game (on Windows: the registry names "
       "no folder of it).",
       [](World& w) {
         // HOME points at an empty folder and WINEPREFIX is unset, so the prefixes searched hold
         // no game. Both variables are restored when the ScopedVariable objects end, after Say.
         ts::MakeFolders(w.root / "home");
         const ScopedVariable home("HOME", (w.root / "home").c_str());
         const ScopedVariable prefix("WINEPREFIX", nullptr);
         return w.Say({"find-game"});
       },
       [] { return NothingFound(); }, true},
      {kFinding, "install-without-game-folder",
       "kyrpatch install without --game where no copy of the game is found.",
       [](World& w) {
         // A package is present, so the run reaches the search for the game instead of stopping at
         // a missing package.
         w.Package();
         ts::MakeFolders(w.root / "home");
         const ScopedVariable home("HOME", (w.root / "home").c_str());
         const ScopedVariable prefix("WINEPREFIX", nullptr);
         return w.Say({"install"});
       },
       [] { return NothingFound(); }, true},

      // ---- kyrpatch check ----
      {kCheck, "check-sound", "kyrpatch check of a sound package against the game folder.",
       [](World& w) {
         w.Package();
         return w.Say({"check", "--game", w.game});
       },
       [] {
         // 33 bytes are the two originals (17 + 16), and 31 bytes the two patched files (16 + 15).
         return Native({"What the install would do in <root>/XvT:",
                        "  replace          Data/ship1.dat",
                        "  replace          Data/Art/hud2.dat",
                        "Space needed: 33 bytes for the saved originals, 31 bytes in the game "
                        "folder while installing.",
                        "The install would succeed."});
       }},
      {kCheck, "check-damaged-byte-patch",
       "kyrpatch check of a package whose byte patch is cut short: said once.",
       [](World& w) {
         std::string patch = BytePatch(6, "115");
         patch.pop_back();
         // The same cut-short patch as in the install case; check says its problem once and still
         // lists the other file.
         PackageWithPatch(w, patch);
         return w.Say({"check", "--game", w.game});
       },
       [] {
         return Native({"What the install would do in <root>/XvT:",
                        "  replace          Data/ship1.dat", "  refused          Flight/ships.lst",
                        "The byte patch speed.bpf is cut short: record 1 of 1 is incomplete.",
                        kDamagedAdvice, "The install would fail; nothing was changed."});
       }},
  };
  return situations;
}

// gtest prints a Situation through this, showing only its name in failure messages.
void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.name; }

class Words : public ::testing::TestWithParam<Situation> {};

TEST_P(Words, AreThoseExpectedOnThisSystem) {
  // Linux-only cases are skipped on Windows.
  if (host::kIsWindows && GetParam().linuxOnly) {
    GTEST_SKIP() << "provoked through the Linux host's operations or Wine prefixes";
  }
  // A fresh World for each case, removed when the case ends.
  World world;
  // Compares the whole line lists, in order.
  EXPECT_EQ(GetParam().provoke(world), GetParam().expected());
}

INSTANTIATE_TEST_SUITE_P(Situations, Words, ::testing::ValuesIn(Situations()),
                         [](const ::testing::TestParamInfo<Situation>& param) {
                           std::string name;
                           // Hyphens are dropped, since gtest test names allow only letters,
                           // digits and underscores: "game-file-read-only" becomes
                           // "gamefilereadonly".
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
      "access reads as the Windows program says it. A file in use by another program happens\n"
      "on Windows only (provoked here through the test seam of the host layer, as are the\n"
      "denied access and the full disk), and without a game folder Windows looks in its own\n"
      "registry, not in Wine prefixes. The dialogs show the same lines in their message box,\n"
      "without the `warning: ` of the command line; the usage errors, status, check and the\n"
      "search for the game belong to kyrpatch alone. A path that holds a space is shown in\n"
      "quotes. `<root>` stands for the folder that holds the game folder `XvT` and the package\n"
      "folder `Kyr`.\n";
  // The group of the last heading written, empty before the first one.
  std::string group;
  for (const Situation& situation : Situations()) {
    // Each situation is provoked in a world of its own, as in the test.
    World world;
    if (group != situation.group) {
      group = situation.group;
      text += "\n## " + group + "\n";
    }
    text += "\n### " + std::string(situation.name) + "\n\n" + situation.situation + "\n\n```\n";
    // The document holds the lines actually provoked, not the expected ones, so it shows what
    // kyrpatch said on this system.
    for (const std::string& line : situation.provoke(world)) text += line + "\n";
    text += "```\n";
  }
  return text;
}

TEST(MessageList, IsTheOneInTheDocs) {
  // The document holds the Linux lines, so it is neither built nor compared on Windows.
  if (host::kIsWindows) GTEST_SKIP() << "the list holds the words of Linux";
  const std::string list = MessageList();
  // With KYR_WRITE_MESSAGES set and not empty, the list is written to that path and nothing is
  // compared.
  if (const char* target = std::getenv("KYR_WRITE_MESSAGES"); target != nullptr && *target) {
    std::ofstream(target, std::ios::binary) << list;
    return;
  }
  // KYR_MESSAGES_FILE is a macro supplied at build time.
  std::ifstream file(KYR_MESSAGES_FILE, std::ios::binary);
  std::ostringstream docs;
  // Reads the whole file; a missing file gives empty text and so fails the comparison.
  docs << file.rdbuf();
  EXPECT_EQ(docs.str(), list) << "the words changed: run scripts/update-messages.sh and "
                                 "review docs/messages.md";
}

}  // namespace
