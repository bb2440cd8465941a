#include "cli/Authoring.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/Cli.h"
#include "engine/BytePatch.h"

namespace cli {
namespace {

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

}  // namespace cli
