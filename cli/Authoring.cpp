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
#include "engine/Script.h"
#include "package/PackageWriter.h"
#include "platform/Host.h"
#include "platform/Paths.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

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
  file.close();
  return !file.fail();
}

// 65535 → "65,535"
std::string Thousands(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// The file's modification time in local time, as a package entry holds it.
void StampEntry(const fs::path& file, package::PackageEntry* entry) {
  const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(file));
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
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
  std::replace(name.begin(), name.end(), '\\', '/');
  int found = -1;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i] == name) return static_cast<int>(i);
    if (host::SamePath(files[i], name)) found = found == -1 ? static_cast<int>(i) : -2;
  }
  return found < 0 ? -1 : found;
}

}  // namespace

int MakePatch(const std::string& original, const std::string& modified,
              const std::string& outPath, std::ostream& out, std::ostream& err) {
  Bytes before;
  Bytes after;
  for (const auto& [path, bytes] : {std::pair{&original, &before}, std::pair{&modified, &after}}) {
    if (!ReadWhole(*path, bytes)) {
      err << "kyrpatch: " << *path << " cannot be read; no patch was written.\n";
      return kExitFailure;
    }
  }
  Bytes patch;
  std::size_t records = 0;
  switch (engine::MakeBytePatch(before, after, &patch, &records)) {
    case engine::MakeRefusal::kNone: break;
    case engine::MakeRefusal::kShortens:
      err << "kyrpatch: " << modified << " is shorter than " << original
          << ", and a byte patch cannot shorten a file; no patch was written.\n";
      return kExitFailure;
    case engine::MakeRefusal::kTooManyRecords:
      err << "kyrpatch: the files differ in too many places: the patch would need "
          << Thousands(records) << " records, and a byte patch holds at most 65,535; "
          << "no patch was written.\n";
      return kExitFailure;
    case engine::MakeRefusal::kOffsetTooLarge:
      err << "kyrpatch: the files differ at 2 GiB or beyond, where a byte patch cannot "
             "write; no patch was written.\n";
      return kExitFailure;
  }
  Bytes check = before;
  if (!engine::ApplyBytePatchInMemory(patch, &check) || check != after) {
    err << "kyrpatch: the patch made does not turn " << original << " into " << modified
        << "; no patch was written.\n";
    return kExitFailure;
  }
  if (!WriteWhole(outPath, patch)) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(outPath), ignored);
    err << "kyrpatch: " << outPath << " cannot be written.\n";
    return kExitFailure;
  }
  out << "Wrote " << outPath << ": " << Thousands(records)
      << (records == 1 ? " record, " : " records, ") << Thousands(patch.size()) << " bytes.\n";
  return kExitSuccess;
}

int Pack(const std::string& folder, const std::string& output, bool force, std::ostream& out,
         std::ostream& err) {
  constexpr char kScriptName[] = "Install.cfg";
  const fs::path root(folder);
  std::error_code error;
  if (!fs::is_regular_file(root / kScriptName, error)) {
    err << "kyrpatch: " << folder << " has no " << kScriptName << "; nothing was packed.\n";
    return kExitFailure;
  }
  if (fs::exists(fs::path(output), error) && !force) {
    err << "kyrpatch: " << output << " already exists; add --force to replace it.\n";
    return kExitFailure;
  }
  std::vector<std::string> files;  // relative to the folder, '/' between folders
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), root).generic_string());
  }
  if (error) {
    err << "kyrpatch: " << folder << " cannot be read; nothing was packed.\n";
    return kExitFailure;
  }
  std::sort(files.begin(), files.end());

  const std::string scriptPath = (root / kScriptName).string();
  std::vector<engine::ScriptCommand> commands;
  engine::Report report;
  const bool read = engine::ReadInstallScript(scriptPath.c_str(), &commands, &report);
  for (const engine::Problem& problem : report.Problems()) {
    err << (problem.severity == engine::Severity::kWarning ? "warning: " : "kyrpatch: ")
        << problem.text << '\n';
  }
  if (!read) return kExitFailure;

  std::vector<bool> used(files.size(), false);
  used[static_cast<std::size_t>(FindFile(files, kScriptName))] = true;
  bool sound = true;
  auto refuse = [&](const engine::ScriptCommand& command, const std::string& what) {
    err << "kyrpatch: " << kScriptName << ", command " << command.number << " (" << command.word
        << "): " << what << '\n';
    sound = false;
  };
  for (const engine::ScriptCommand& command : commands) {
    const bool copy = command.kind == engine::ScriptCommand::Kind::kCopyFile;
    for (const auto& [name, leading] :
         {std::pair{&command.second, false}, std::pair{&command.third, copy}}) {
      host::NameRules rules;
      rules.leadingSeparatorAllowed = leading;
      const host::NameProblem problem = host::CheckRelativeName(*name, rules);
      if (problem != host::NameProblem::kNone) {
        refuse(command, "\"" + *name + "\" " + host::DescribeNameProblem(problem));
      }
    }
    const int file = FindFile(files, command.second);
    if (file < 0) {
      refuse(command, command.second + " is not in " + folder);
      continue;
    }
    used[static_cast<std::size_t>(file)] = true;
    std::string problem;
    host::DWORD readError = 0;
    const std::string path = (root / files[static_cast<std::size_t>(file)]).string();
    if (!copy && !engine::CheckBytePatch(path.c_str(), &problem, &readError)) {
      refuse(command, problem);
    }
  }
  if (!sound) {
    err << "kyrpatch: nothing was packed.\n";
    return kExitFailure;
  }

  std::vector<package::PackageEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!used[i]) {
      err << "warning: " << files[i] << " is not named by " << kScriptName
          << "; it was left out.\n";
      continue;
    }
    package::PackageEntry entry;
    entry.name = files[i];
    if (!ReadWhole((root / files[i]).string(), &entry.data)) {
      err << "kyrpatch: " << files[i] << " cannot be read; nothing was packed.\n";
      return kExitFailure;
    }
    StampEntry(root / files[i], &entry);
    entries.push_back(std::move(entry));
  }
  // Written beside the output and renamed over it, so a failure leaves any earlier one.
  const std::string temporary = output + host::kTemporarySuffix;
  std::string problem;
  if (!package::WritePackage(temporary.c_str(), entries, &problem)) {
    err << "kyrpatch: " << output << " was not written: " << problem << ".\n";
    return kExitFailure;
  }
  fs::rename(fs::path(temporary), fs::path(output), error);
  if (error) {
    fs::remove(fs::path(temporary), error);
    err << "kyrpatch: " << output << " was not written.\n";
    return kExitFailure;
  }
  out << "Wrote " << output << ": " << entries.size() << " files, "
      << Thousands(static_cast<std::size_t>(fs::file_size(fs::path(output), error)))
      << " bytes.\n";
  return kExitSuccess;
}

}  // namespace cli
