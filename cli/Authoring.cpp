/*
 * Implements the authoring commands make-patch, pack and check. MakePatch reads both files, asks
 * the engine for a byte patch, applies it in memory to prove it, and only then writes it. Pack
 * lists the folder, runs CheckPatchFolder on it, keeps only the files the script uses, and writes
 * the package to a temporary path that is then renamed over the output. Check hands the same
 * CheckPatchFolder to sequences::Preview as a callback on the unpacked package, then prints the
 * plan, the problems and a verdict. FindFile and ListFiles give pack and check the same view of a
 * folder.
 */
#include "cli/Authoring.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/Cli.h"
#include "engine/BytePatch.h"
#include "engine/Messages.h"
#include "engine/Script.h"
#include "package/PackageWriter.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "sequences/Sequences.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
namespace messages = engine::messages;

using Bytes = std::vector<std::uint8_t>;

// Fails only when the file cannot be opened or the stream goes bad; an empty file gives empty
// bytes and true.
bool ReadWhole(const std::string& path, Bytes* bytes) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWhole(const std::string& path, const Bytes& bytes) {
  std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closed before the check so that a failure while flushing the last bytes counts as a failed
  // write.
  file.close();
  return !file.fail();
}

// The file's modification time in local time, as a package entry holds it.
void StampEntry(const fs::path& file, package::PackageEntry* entry) {
  // The file clock is turned into the system clock, then cast to its duration, because to_time_t
  // takes only a system_clock time point.
  const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(file));
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  std::tm local{};
#ifdef _WIN32
  // The two calls take their arguments in opposite order: Windows takes the result first, POSIX
  // takes it last.
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 4 become 2024 and 5.
  entry->year = local.tm_year + 1900;
  entry->month = local.tm_mon + 1;
  entry->day = local.tm_mday;
  entry->hour = local.tm_hour;
  entry->minute = local.tm_min;
  entry->second = local.tm_sec;
}

// The file of `files` that a script name means: the same name, else the only one that
// differs in case or separators only (as the install finds staged files). -1: none.
int FindFile(const std::vector<std::string>& files, std::string name) {
  // ListFiles separates folders with '/', so a script's backslashes are turned into '/' before
  // comparing.
  std::replace(name.begin(), name.end(), '\\', '/');
  int found = -1;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // An exact match wins at once, even after looser matches were seen.
    if (files[i] == name) return static_cast<int>(i);
    // A second loose match sets -2, so two files such as "A.dat" and "a.dat" sought as "A.DAT"
    // give -1 rather than a guess.
    if (host::SamePath(files[i], name)) found = found == -1 ? static_cast<int>(i) : -2;
  }
  return found < 0 ? -1 : found;
}

constexpr char kScriptName[] = "Install.cfg";

// The files below `root`, relative to it with '/' between folders, in name order.
std::vector<std::string> ListFiles(const fs::path& root, std::error_code* error) {
  std::vector<std::string> files;
  // With the error_code form the walk stops at the first error, and the files listed so far are
  // still returned, so callers must check `error`.
  for (auto it = fs::recursive_directory_iterator(root, *error);
       !*error && it != fs::recursive_directory_iterator(); it.increment(*error)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), root).generic_string());
  }
  // Sorting keeps the output stable, so the package entries and the warnings follow name order.
  std::sort(files.begin(), files.end());
  return files;
}

// Checks a patch folder (an author's, or an extracted package) as the install will: the
// script, the names it gives, the files it names, the byte patches. `used` tells which of
// `files` the package needs; the others are warned about. When `packing`, the folder is an
// author's, named as typed; else it is the package unpacked, and each problem is worded as
// the install's own check words it, so that a check says each problem once.
engine::Report CheckPatchFolder(const std::string& folder, const std::vector<std::string>& files,
                                bool packing, std::vector<bool>* used) {
  const fs::path root(folder);
  engine::Report report;
  used->assign(files.size(), false);
  const int script = FindFile(files, kScriptName);
  if (script < 0) {
    // Without a script nothing else is checked, so no file is warned about as unused.
    report.Fail(packing ? messages::NoScriptIn(folder) : messages::ScriptMissing());
    return report;
  }
  (*used)[static_cast<std::size_t>(script)] = true;
  const std::string scriptPath = (root / files[static_cast<std::size_t>(script)]).string();
  std::vector<engine::ScriptCommand> commands;
  // When the script cannot be read, the report so far is returned and no file is marked or warned
  // about.
  if (!engine::ReadInstallScript(scriptPath.c_str(), &commands, &report)) return report;

  for (const engine::ScriptCommand& command : commands) {
    const bool copy = command.kind == engine::ScriptCommand::Kind::kCopyFile;
    bool named = true;
    // Both names of every command are checked. Only the third name of a copyfile may start with a
    // separator, as the "\Data" destination does.
    for (const auto& [name, leading] :
         {std::pair{&command.second, false}, std::pair{&command.third, copy}}) {
      host::NameRules rules;
      rules.leadingSeparatorAllowed = leading;
      const host::NameProblem problem = host::CheckRelativeName(*name, rules);
      if (problem != host::NameProblem::kNone) {
        report.Fail(messages::BadName(command.number, command.word, *name, problem));
        named = false;
      }
    }
    // A name refused is said once: it is not looked for among the files.
    if (!named) continue;
    // Only the second name is looked up among the files; the third names a place in the game.
    const int file = FindFile(files, command.second);
    if (file < 0) {
      const std::string path = (root / command.second).string();
      report.Fail(packing ? messages::NotInFolder(command.number, command.word, command.second,
                                                  folder)
                          : messages::NotInPackage(command.number, command.word, path));
      continue;
    }
    (*used)[static_cast<std::size_t>(file)] = true;
    // A copied file needs no more checking. For the other commands the second name is a byte
    // patch, which is checked below.
    if (copy) continue;
    std::string problem;
    host::DWORD error = 0;
    const std::string path = (root / files[static_cast<std::size_t>(file)]).string();
    engine::PatchMark mark;
    // The byte patch's own texts name it, as the install's check does.
    if (!engine::CheckBytePatch(path.c_str(), &problem, &error)) {
      report.Fail(problem, error);
    } else if (engine::ReadPatchMarkOf(path.c_str(), &mark, &error) && mark.present &&
               mark.format != engine::kPatchFormat) {
      report.Fail(messages::PatchNewerFormat(path));
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if ((*used)[i]) continue;
    // Unused files are warnings, not failures: Pack still succeeds and leaves them out.
    report.Warn(messages::NotNamedByScript(files[i], packing));
  }
  return report;
}

}  // namespace

int MakePatch(const std::string& original, const std::string& modified,
              const std::string& outPath, std::ostream& out, std::ostream& err) {
  Bytes before;
  Bytes after;
  for (const auto& [path, bytes] : {std::pair{&original, &before}, std::pair{&modified, &after}}) {
    // The original is read first, so when both files are unreadable only the original is named.
    if (!ReadWhole(*path, bytes)) {
      err << messages::kCommandLinePrefix << messages::NotReadNoPatch(*path) << '\n';
      return kExitFailure;
    }
  }
  Bytes patch;
  std::size_t records = 0;
  switch (engine::MakeBytePatch(before, after, &patch, &records)) {
    case engine::MakeRefusal::kNone: break;
    case engine::MakeRefusal::kShortens:
      err << messages::kCommandLinePrefix << messages::PatchWouldShorten(modified, original)
          << '\n';
      return kExitFailure;
    case engine::MakeRefusal::kTooManyRecords:
      err << messages::kCommandLinePrefix << messages::PatchTooManyRecords(records) << '\n';
      return kExitFailure;
    case engine::MakeRefusal::kOffsetTooLarge:
      err << messages::kCommandLinePrefix << messages::PatchBeyondLimit() << '\n';
      return kExitFailure;
  }
  // The patch is applied to a copy of the original and must reproduce the modified file byte for
  // byte; otherwise nothing is written.
  Bytes check = before;
  if (!engine::ApplyBytePatchInMemory(patch, &check) || check != after) {
    err << messages::kCommandLinePrefix << messages::PatchNotVerified(original, modified)
        << '\n';
    return kExitFailure;
  }
  if (!WriteWhole(outPath, patch)) {
    std::error_code ignored;
    // A partly written patch is removed. A failure to remove it is ignored, since the write
    // failure is what gets reported.
    std::filesystem::remove(std::filesystem::path(outPath), ignored);
    err << messages::kCommandLinePrefix << messages::NotWritten(outPath) << '\n';
    return kExitFailure;
  }
  out << messages::WrotePatch(outPath, records, patch.size()) << '\n';
  return kExitSuccess;
}

int Pack(const std::string& folder, const std::string& output, bool force, std::ostream& out,
         std::ostream& err) {
  const fs::path root(folder);
  std::error_code error;
  // Checked before listing so that a folder without a script is refused with a message that says
  // nothing was packed.
  if (!fs::is_regular_file(root / kScriptName, error)) {
    err << messages::kCommandLinePrefix << messages::NoScriptNothingPacked(folder) << '\n';
    return kExitFailure;
  }
  if (fs::exists(fs::path(output), error) && !force) {
    err << messages::kCommandLinePrefix << messages::OutputExists(output) << '\n';
    return kExitFailure;
  }
  // ListFiles sets the same `error` when the walk fails part way, and then nothing is packed.
  const std::vector<std::string> files = ListFiles(root, &error);
  if (error) {
    err << messages::kCommandLinePrefix << messages::NotReadNothingPacked(folder) << '\n';
    return kExitFailure;
  }

  std::vector<bool> used;
  const engine::Report checks = CheckPatchFolder(folder, files, true, &used);
  // Every problem is printed, with warnings marked apart from failures and each text shown against
  // `folder`.
  for (const engine::Problem& problem : checks.Problems()) {
    err << (problem.severity == engine::Severity::kWarning ? messages::kWarningPrefix
                                                           : messages::kCommandLinePrefix)
        << messages::Shown(problem.text, {folder, {}}) << '\n';
  }
  // Only failures stop packing; warnings alone do not.
  if (!checks.Succeeded()) {
    err << messages::kCommandLinePrefix << messages::kNothingPackedText << '\n';
    return kExitFailure;
  }

  std::vector<package::PackageEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!used[i]) continue;
    package::PackageEntry entry;
    entry.name = files[i];
    if (!ReadWhole((root / files[i]).string(), &entry.data)) {
      err << messages::kCommandLinePrefix << messages::NotReadNothingPacked(files[i]) << '\n';
      return kExitFailure;
    }
    // Each entry carries the modification time of its source file.
    StampEntry(root / files[i], &entry);
    entries.push_back(std::move(entry));
  }
  // Written beside the output and renamed over it, so a failure leaves any earlier one.
  const std::string temporary = host::TemporaryPathFor(output);
  package::WriteProblem problem = package::WriteProblem::kNone;
  if (!package::WritePackage(temporary.c_str(), entries, &problem)) {
    const std::string why = problem == package::WriteProblem::kNotCreated
                                ? messages::kPackageNotCreatedText
                                : messages::kPackageNotWholeText;
    err << messages::kCommandLinePrefix << messages::PackageNotWritten(output, why) << '\n';
    return kExitFailure;
  }
  // The rename happens only after the whole package was written, so an earlier output survives any
  // failure before it.
  fs::rename(fs::path(temporary), fs::path(output), error);
  if (error) {
    fs::remove(fs::path(temporary), error);
    err << messages::kCommandLinePrefix << messages::PackageNotWritten(output, {}) << '\n';
    return kExitFailure;
  }
  out << messages::WrotePackage(output, entries.size(), fs::file_size(fs::path(output), error))
      << '\n';
  return kExitSuccess;
}

const char* ActionText(engine::PlannedAction action) {
  switch (action) {
    case engine::PlannedAction::kReplace: return messages::kActionReplace;
    case engine::PlannedAction::kAdd: return messages::kActionAdd;
    case engine::PlannedAction::kPatch: return messages::kActionPatch;
    case engine::PlannedAction::kAlreadyPatched: return messages::kActionAlreadyPatched;
    case engine::PlannedAction::kRefused: return messages::kActionRefused;
  }
  // Reached only for a value outside the enumeration.
  return "";
}

int Check(const char* gameFolder, std::ostream& out, std::ostream& err) {
  // Preview calls this on the package's folder. A listing error is ignored here, so a partial
  // listing is checked as it stands.
  const auto inspect = [](const std::string& folder, engine::Report& report) {
    std::error_code error;
    const std::vector<std::string> files = ListFiles(fs::path(folder), &error);
    std::vector<bool> used;
    report.Append(CheckPatchFolder(folder, files, false, &used));
  };
  const sequences::PreviewResult result = sequences::Preview(gameFolder, inspect);
  // The planned files are printed even when planning stopped part way, so the player sees how far
  // it got.
  if (result.planned || !result.plan.files.empty()) {
    out << messages::WouldDoIn(gameFolder) << '\n';
    for (const engine::PlannedFile& file : result.plan.files) {
      std::string name = file.gameFile;
      while (!name.empty() && host::IsSeparator(name.front())) name.erase(0, 1);
      // Leading separators are stripped first. Away from Windows, backslashes are also turned into
      // '/'.
      if (!host::kIsWindows) std::replace(name.begin(), name.end(), '\\', '/');
      out << messages::PlannedLine(ActionText(file.action), name) << '\n';
    }
  }
  if (result.planned) {
    out << messages::SpaceNeeded(result.plan.savedBytes, result.plan.writtenBytes) << '\n';
  }
  const messages::ShownReport shown = messages::Show("", result.report);
  // Nothing was to be installed: the last line says that the install would fail.
  const std::string nothingInstalled = messages::Shown(messages::NothingChanged(), {});
  for (const std::string& line : shown.failures) {
    if (line != nothingInstalled) err << line << '\n';
  }
  for (const std::string& line : shown.warnings) err << messages::kWarningPrefix << line << '\n';
  if (!shown.advice.empty()) err << shown.advice << '\n';
  const bool sound = result.outcome == sequences::InstallOutcome::kInstalled;
  if (sound) {
    // A null game folder means only the package was checked, so the success line speaks of the
    // package alone.
    out << (gameFolder == nullptr ? messages::kPackageSoundText : messages::kWouldSucceedText)
        << '\n';
  } else {
    err << messages::kWouldFailText << '\n';
  }
  return sound ? kExitSuccess : kExitFailure;
}

}  // namespace cli
