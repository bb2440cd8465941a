// Writes a patch package: a ZIP archive of deflated entries in the order given, each with
// the modification time it is given and nothing else that varies, so that the same entries
// always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace package {

struct PackageEntry {
  std::string name;  // inside the archive, '/' between folders
  std::vector<std::uint8_t> data;
  // Modification time, local time as ZIP archives hold it.
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

enum class WriteProblem {
  kNone,
  kNotCreated,  // the archive could not be created
  kNotWhole,    // it could not be written whole
};

// Writes `entries` to a new archive at `path` (replacing any file there). False, with
// `problem` set and nothing left at `path`, when it cannot be written whole.
bool WritePackage(const char* path, const std::vector<PackageEntry>& entries,
                  WriteProblem* problem);

}  // namespace package
