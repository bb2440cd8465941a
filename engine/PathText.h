// Internal path helpers of the engine: building paths exactly as a path buffer holds them,
// looking at what a path names, and deciding whether a list holds the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Host.h"
#include "platform/Paths.h"

namespace engine {

// Joins `pieces` by plain appending in a path buffer: no separator is added or removed.
// False, with `path` untouched, when the result would be longer than 259 characters.
bool JoinPath(std::initializer_list<std::string_view> pieces, std::string* path);

// What stands at a path. kError covers every failure other than "nothing there": a caller
// must never take it for a missing file.
enum class Found { kMissing, kFile, kReadOnlyFile, kFolder, kAmbiguous, kError };
Found Probe(const std::string& path, host::DWORD* error = nullptr);
inline bool IsFile(Found found) { return found == Found::kFile || found == Found::kReadOnlyFile; }

// Deletes a file; a file that is already gone counts as deleted.
bool DeleteIfPresent(const std::string& path);

// True for a host error that means "not there" (the file or its folder).
bool IsNotFound(host::DWORD error);

// True when `path` starts with a drive ("C:").
bool HasDrive(std::string_view path);

// True when both files open and hold the same bytes. Reads them whole; changes nothing.
bool SameContent(const std::string& a, const std::string& b);

// True when `path`, taken component by component (a run of separators as one, ASCII case
// folded), starts with every component of `folder`: "C:\G\data" lies inside "C:\G",
// "C:\Gdata" does not.
bool LiesInside(std::string_view path, std::string_view folder);

// The components of `path` in order; empty ones (from a run of separators) are dropped.
std::vector<std::string_view> Components(std::string_view path);

// True when `text` holds a byte below 0x20 or 0x7F (a line break, a tab, ...).
bool HasControlCharacter(std::string_view text);

// The entry of a list that names the same file as a path, as Windows decides it: an exact
// match wins; otherwise a single match without regard to case or separator kind; several
// such matches and no exact one make the result ambiguous.
struct Match {
  bool found = false;
  bool ambiguous = false;
  std::size_t index = 0;
};

// That decision over a growing set of paths, in constant time per lookup, for scripts and
// logs with thousands of files. `index` is the value added; of several exact matches, the
// smallest value.
//
// By default the index keeps a copy of every path. Given `pathOf`, it keeps only a few bytes
// per path and the paths stay with their owner, so that a list of thousands is not held
// twice: `pathOf(value)` must give back the path added under `value`, for every value added
// before, whenever Add or Find runs; values are then below 2^32.
class PathIndex {
 public:
  using PathOf = std::function<std::string_view(std::size_t value)>;
  PathIndex() = default;
  explicit PathIndex(PathOf pathOf) : pathOf_(std::move(pathOf)) {}

  void Add(std::string_view path, std::size_t value);
  Match Find(std::string_view path) const;

 private:
  // An open-addressed table keyed by the hash of the folded form (as SamePath compares):
  // a slot holds part of that hash and the value (with `pathOf_`) or a position in `paths_`
  // and `values_`.
  struct Slot {
    std::uint32_t tag = 0;  // 0: empty
    std::uint32_t item = 0;
  };
  static std::uint32_t TagOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32) | 1u;
  }
  std::string_view PathAt(std::uint32_t item) const;
  std::size_t ValueAt(std::uint32_t item) const;
  void Place(std::uint64_t hash, std::uint32_t item);
  void Grow();

  std::vector<Slot> table_;
  std::size_t used_ = 0;
  PathOf pathOf_;
  std::vector<std::string> paths_;
  std::vector<std::size_t> values_;
};

}  // namespace engine
