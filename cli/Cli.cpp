#include "cli/Cli.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Authoring.h"
#include "engine/Messages.h"
#include "engine/Report.h"
#include "platform/Host.h"
#include "registry/GameLocator.h"
#include "sequences/Sequences.h"

namespace cli {
namespace {

namespace messages = engine::messages;

// The help of the program or of one command, in our own words and layout.
class HelpFormatter : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    if (app->get_parent() != nullptr) {
      for (const messages::CommandHelp& command : messages::kCommandHelp) {
        if (app->get_name() == command.name) return command.text;
      }
    }
    return messages::kHelpText;
  }
};

// The number of single-character edits that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown command X", with the known command it was probably meant to be.
std::string UnknownCommandText(const std::string& word) {
  const char* closest = "";
  std::size_t best = 3;  // more than two edits away suggests nothing
  for (const messages::CommandHelp& command : messages::kCommandHelp) {
    const std::size_t distance = EditDistance(word, command.name);
    if (distance < best) {
      best = distance;
      closest = command.name;
    }
  }
  return messages::UnknownCommandWord(word, closest);
}

struct Arguments {
  std::string command;
  std::string directory;  // -C
  std::string gameFolder;
  bool gameGiven = false;
  std::string prefix;  // --prefix: a Wine prefix that holds the game
  bool prefixGiven = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;  // the words after make-patch or pack
  std::string output = messages::kPackageName;  // pack -o
  bool force = false;
  bool dryRun = false;  // install --dry-run
  bool verbose = false;  // -v: full paths and error numbers in what is said
};

// What is left over after the parse: words and options that no command takes.
std::string LeftOverProblem(const Arguments& args, const std::vector<std::string>& left) {
  if (args.command.empty()) {
    // The word after --game or --prefix is its folder, not a command.
    const std::string* previous = nullptr;
    for (const std::string& word : left) {
      const bool folder = previous != nullptr && (*previous == "--game" || *previous == "--prefix");
      if (!word.empty() && word[0] != '-' && !folder) return UnknownCommandText(word);
      previous = &word;
    }
  }
  for (const std::string& word : left) {
    if (!word.empty() && word[0] == '-') {
      const std::string name = word.substr(0, word.find('='));
      if (name == "--game" || name == "--prefix") return messages::OptionOfInstallAndCheck(name);
      return messages::UnknownOption(word);
    }
  }
  return messages::UnexpectedArgument(left.front(), args.command == "install");
}

// "OPTION: 1 required TEXT missing" names the option whose value is missing, "OPTION: At
// Most 1 required but received 2" one given twice.
std::string ParseErrorText(const CLI::ParseError& error) {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::string option = what.substr(0, what.find(':'));
    if (what.find("At Most") != std::string::npos) return messages::OptionGivenTwice(option);
    return messages::OptionNeedsValue(option);
  }
  std::string text = what;
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Fills `args`; on a usage error returns false with `problem` set. Nothing throws out.
bool Parse(int argc, const char* const* argv, Arguments& args, std::string& problem,
           std::string& help) {
  CLI::App app("", "kyrpatch");
  app.formatter(std::make_shared<HelpFormatter>());
  // Words and options that fit nowhere are collected and described below, in our words.
  app.allow_extras();
  app.fallthrough();
  app.add_option("-C", args.directory);
  app.add_flag("--version", args.version);
  app.add_flag("-v,--verbose", args.verbose);
  CLI::App* install = app.add_subcommand("install");
  install->add_option("--game", args.gameFolder);
  install->add_option("--prefix", args.prefix);
  install->add_flag("--dry-run", args.dryRun);
  CLI::App* check = app.add_subcommand("check");
  check->add_option("--game", args.gameFolder);
  check->add_option("--prefix", args.prefix);
  app.add_subcommand("uninstall")->add_flag("--force", args.force);
  for (const char* name : {"status", "find-game"}) app.add_subcommand(name);
  app.add_subcommand("make-patch")->add_option("files", args.files);
  CLI::App* pack = app.add_subcommand("pack");
  pack->add_option("folder", args.files);
  pack->add_option("-o", args.output);
  pack->add_flag("--force", args.force);
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    args.help = true;
    help = app.help();
    return true;
  } catch (const CLI::ParseError& error) {
    problem = ParseErrorText(error);
    return false;
  }
  for (const CLI::App* command : app.get_subcommands()) args.command = command->get_name();
  args.gameGiven = install->count("--game") > 0 || check->count("--game") > 0;
  args.prefixGiven = install->count("--prefix") > 0 || check->count("--prefix") > 0;
  if (args.version) return true;
  std::vector<std::string> left = app.remaining();
  for (const CLI::App* command : app.get_subcommands()) {
    const std::vector<std::string> more = command->remaining();
    left.insert(left.end(), more.begin(), more.end());
  }
  if (!left.empty()) {
    problem = LeftOverProblem(args, left);
    return false;
  }
  if (args.command.empty()) {
    problem = messages::kNoCommandText;
    return false;
  }
  if (args.command == "make-patch" && args.files.size() != 3) {
    problem = messages::kMakePatchArgumentsText;
    return false;
  }
  if (args.command == "pack" && args.files.size() != 1) {
    problem = messages::kPackArgumentsText;
    return false;
  }
  if (args.gameGiven && args.prefixGiven) {
    problem = messages::kGameOrPrefixText;
    return false;
  }
  if (args.prefixGiven && host::kIsWindows) {
    problem = messages::kPrefixOnWindowsText;
    return false;
  }
  if (args.prefixGiven && args.prefix.empty()) {
    problem = messages::kPrefixNeedsFolderText;
    return false;
  }
  return true;
}

// What a run did, as the dialogs show it: on success the headline on standard output and
// the warnings on standard error; on failure all of it on standard error, the advice last.
void PrintReport(const char* headline, bool succeeded, const engine::Report& report,
                 bool verbose, std::ostream& out, std::ostream& err) {
  const messages::ShownReport shown = messages::Show(headline, report, verbose);
  if (!shown.headline.empty()) (succeeded ? out : err) << shown.headline << '\n';
  for (const std::string& line : shown.failures) err << line << '\n';
  for (const std::string& line : shown.warnings) err << messages::kWarningPrefix << line << '\n';
  if (!shown.advice.empty()) err << shown.advice << '\n';
}

// Where the Wine prefix of a copy of the game was found, as a player reads it.
std::string SourceText(const registry::FoundGame& game) {
  switch (game.source) {
    case registry::Source::kRegistry: return messages::kSourceRegistry;
    case registry::Source::kWinePrefixVariable: return messages::kSourceWinePrefix;
    case registry::Source::kHomeWine: return messages::kSourceHomeWine;
    case registry::Source::kGivenPrefix: return messages::kSourceGivenPrefix;
    case registry::Source::kSteam: return messages::SourceSteam(game.steamApp);
    case registry::Source::kLutris: return messages::kSourceLutris;
    case registry::Source::kBottles: return messages::kSourceBottles;
    case registry::Source::kBottlesFlatpak: return messages::kSourceBottlesFlatpak;
  }
  return {};
}

// The folder, then where it was found: the registry value and, on Linux, its prefix.
std::string Describe(const registry::FoundGame& game) {
  return messages::FoundGame(game.folder, game.windowsPath, game.prefix, SourceText(game)) +
         "\n";
}

// Why no game folder was found (`prefix`: the Wine prefix the player named, if any), without
// a final stop.
std::string WhyNotFound(const registry::Location& location, const std::string& prefix) {
  const std::string& value = location.windowsPath;
  std::string why;
  switch (location.why) {
    case registry::Why::kNone:
    case registry::Why::kNoGameFound: return messages::NoGameFound();
    case registry::Why::kFolderMissing: return messages::RegistryFolderMissing(value);
    case registry::Why::kPrefixOnWindows: return messages::kPrefixesOnlyOnLinuxText;
    case registry::Why::kNotAPrefix: why = messages::kNotAPrefixText; break;
    case registry::Why::kNoInstallPath: why = messages::kNoInstallPathText; break;
    case registry::Why::kNotADrivePath: why = messages::PrefixPathNotOnDrive(value); break;
    case registry::Why::kNoSuchDrive: why = messages::PrefixPathNoDrive(value); break;
    case registry::Why::kNotFound: why = messages::PrefixPathMissing(value); break;
    case registry::Why::kAmbiguous: why = messages::PrefixPathAmbiguous(value); break;
    case registry::Why::kNotAFolder: why = messages::PrefixPathNotAFolder(value); break;
  }
  return messages::PrefixWithoutGame(prefix, why);
}

// Without --game the game folder is the one the registry names (see LocateGame). Returns
// kExitSuccess with `gameFolder` set, or the exit code after saying why not.
int ResolveGameFolder(const Arguments& args, std::string& gameFolder, std::ostream& out,
                      std::ostream& err) {
  const registry::Location location = registry::LocateGame(args.prefix);
  switch (location.outcome) {
    case registry::Located::kFound:
      out << messages::GameFolderFound(Describe(location.game));
      gameFolder = location.game.folder;
      return kExitSuccess;
    case registry::Located::kSeveral:
      err << messages::kCommandLinePrefix << messages::kSeveralGamesText << '\n';
      for (const registry::FoundGame& game : location.candidates) err << "  " << Describe(game);
      return kExitUsage;
    case registry::Located::kNone:
    case registry::Located::kNotInPrefix:
      break;
  }
  err << messages::kCommandLinePrefix << WhyNotFound(location, args.prefix) << ".\n"
      << messages::kGiveGameFolderText << '\n';
  return kExitFailure;
}

// The game folder and the prefix as typed, cleaned as the dialogs clean a typed folder, and
// made absolute from the current directory, which -C has set by then ("work as if started
// in DIR"): the log then holds the full path.
void ResolveGivenPaths(Arguments& args) {
  if (!args.prefix.empty()) args.prefix = sequences::CleanGameFolder(args.prefix);
  if (!args.gameFolder.empty()) {
    args.gameFolder = sequences::CleanGameFolder(args.gameFolder, args.prefix);
  }
  for (std::string* path : {&args.gameFolder, &args.prefix}) {
    // A Windows path that no prefix maps stays as typed, so that the player reads it back.
    if (path->empty() || (!host::kIsWindows && path->size() >= 2 && (*path)[1] == ':')) continue;
    char full[host::kMaxPath];
    const host::DWORD length = host::GetFullPathNameA(path->c_str(), host::kMaxPath, full);
    if (length > 0 && length < host::kMaxPath) *path = full;
  }
}

int Install(const Arguments& args, std::ostream& out, std::ostream& err) {
  std::string gameFolder = args.gameFolder;
  if (!args.gameGiven) {
    if (const int code = ResolveGameFolder(args, gameFolder, out, err); code != kExitSuccess) {
      return code;
    }
  }
  const sequences::InstallResult result = sequences::Install(gameFolder.c_str());
  if (result.outcome == sequences::InstallOutcome::kInstalled) {
    PrintReport(sequences::kInstalledText, true, result.report, args.verbose, out, err);
    return kExitSuccess;
  }
  // The missing package is said in the system's own words alone.
  const bool missing = result.outcome == sequences::InstallOutcome::kPackageMissing;
  PrintReport(missing ? "" : sequences::kNotInstalledText, false, result.report, args.verbose,
              out, err);
  return kExitFailure;
}

// check, and install --dry-run: as install finds the game folder; check without one found
// checks the package alone.
int CheckCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  std::string gameFolder = args.gameFolder;
  if (!args.gameGiven) {
    if (args.command == "check" && !args.prefixGiven &&
        registry::LocateGame(args.prefix).outcome != registry::Located::kFound) {
      out << messages::kPackageOnlyText << '\n';
      return Check(nullptr, out, err);
    }
    if (const int code = ResolveGameFolder(args, gameFolder, out, err); code != kExitSuccess) {
      return code;
    }
  }
  return Check(gameFolder.c_str(), out, err);
}

int Uninstall(const Arguments& args, std::ostream& out, std::ostream& err) {
  const sequences::UninstallResult result = sequences::Uninstall(
      {}, args.force ? engine::ChangedFiles::kKeepAndRestore : engine::ChangedFiles::kRefuse);
  if (result.succeeded) {
    PrintReport(sequences::kUninstalledText, true, result.report, args.verbose, out, err);
    return kExitSuccess;
  }
  PrintReport(result.nothingRecorded ? "" : sequences::kNotUninstalledText, false,
              result.report, args.verbose, out, err);
  if (!args.force && !result.changedFiles.empty()) {
    err << messages::UninstallAnyway() << '\n';
  }
  return kExitFailure;
}

int FindGame(std::ostream& out, std::ostream& err) {
  const std::vector<registry::FoundGame> games = registry::FindGames();
  if (games.empty()) {
    err << messages::kCommandLinePrefix << messages::NoGameFound() << ".\n"
        << messages::kGiveGameFolderText << '\n';
    return kExitFailure;
  }
  for (const registry::FoundGame& game : games) out << Describe(game);
  return kExitSuccess;
}

// What `pair` holds now, judged by the install record, in a few words.
std::string Judged(const sequences::PairStatus& pair) {
  std::string text;
  switch (pair.verdict) {
    case engine::FileVerdict::kOriginal: return messages::StateOriginal(pair.added);
    case engine::FileVerdict::kAsInstalled: text = messages::StateAsInstalled(pair.added); break;
    case engine::FileVerdict::kGone: text = messages::StateGone(); break;
    case engine::FileVerdict::kChanged: text = messages::StateChanged(pair.added); break;
    case engine::FileVerdict::kUnexamined: return messages::StateUnreadable(pair.error);
  }
  switch (pair.savedCopy) {
    case engine::SavedCopyVerdict::kMissing: return text + messages::SavedCopyStateMissing();
    case engine::SavedCopyVerdict::kNotOriginal:
      return text + messages::SavedCopyStateNotOriginal();
    case engine::SavedCopyVerdict::kUnexamined:
      return text + messages::SavedCopyStateUnreadable(pair.error);
    case engine::SavedCopyVerdict::kWhole:
    case engine::SavedCopyVerdict::kNotNeeded:
      break;
  }
  return text;
}

int Status(bool verbose, std::ostream& out, std::ostream& err) {
  const sequences::Status status = sequences::ReadStatus();
  if (status.busy) {
    err << status.problem << '\n';
    return kExitFailure;
  }
  if (status.interrupted) out << messages::LastRunInterrupted() << '\n';
  if (!status.installed) {
    out << messages::kNoInstallRecordedText << '\n';
    return kExitSuccess;
  }
  if (!status.readable) {
    err << messages::RecordedInstallUnusable(status.problem) << '\n';
    return kExitFailure;
  }
  char packageFolder[host::kMaxPath] = {};
  host::GetCurrentDirectoryA(host::kMaxPath, packageFolder);
  const messages::View view{status.gameFolder, packageFolder, verbose};
  const auto shown = [&view](const std::string& path) {
    return messages::ShownPath(path, view);
  };
  out << messages::InstalledInto(status.gameFolder) << '\n';
  if (status.pairs.empty()) out << messages::kNoFileReplacedText << '\n';
  for (const sequences::PairStatus& pair : status.pairs) {
    if (status.recorded) {
      out << messages::StatusLine(shown(pair.gameFilePath), pair.added, Judged(pair)) << '\n';
    } else if (pair.savedCopyExists) {
      out << messages::StatusReplaced(shown(pair.gameFilePath), shown(pair.backupPath)) << '\n';
    } else {
      out << messages::StatusAdded(shown(pair.gameFilePath)) << '\n';
    }
  }
  return kExitSuccess;
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Arguments args;
  std::string problem;
  std::string help;
  bool parsed = false;
  try {
    parsed = Parse(argc, argv, args, problem, help);
  } catch (const std::exception& error) {
    problem = error.what();
  }
  if (!parsed) {
    err << messages::kCommandLinePrefix << problem << '\n'
        << messages::kUsageText << '\n'
        << messages::kTryHelpText << '\n';
    return kExitUsage;
  }
  if (args.help) {
    out << help;
    return kExitSuccess;
  }
  if (args.version) {
    out << "kyrpatch " << KYR_VERSION << '\n';
    return kExitSuccess;
  }
  if (!args.directory.empty() && !host::SetCurrentDirectoryA(args.directory.c_str())) {
    err << messages::kCommandLinePrefix << messages::CannotWorkIn(args.directory) << '\n';
    return kExitFailure;
  }
  ResolveGivenPaths(args);
  if (args.command == "check" || (args.command == "install" && args.dryRun)) {
    return CheckCommand(args, out, err);
  }
  if (args.command == "install") return Install(args, out, err);
  if (args.command == "pack") return Pack(args.files[0], args.output, args.force, out, err);
  if (args.command == "make-patch") {
    return MakePatch(args.files[0], args.files[1], args.files[2], out, err);
  }
  if (args.command == "uninstall") return Uninstall(args, out, err);
  if (args.command == "find-game") return FindGame(out, err);
  return Status(args.verbose, out, err);
}

}  // namespace cli
