/*
 * Holds the path helpers the engine shares: joining pieces within the host's path limit, probing
 * what a path names, deleting, comparing two files byte by byte, splitting a path into components,
 * and checking that one path lies inside another. PathIndex is an open-addressing hash table keyed
 * by host::FoldedPathHash. It either keeps its own copies of paths and values, or, when pathOf_ is
 * set, asks that function for an item's path and uses the item itself as the value. Find prefers
 * an exact spelling, then a single folded match, and otherwise reports whether the folded lookup
 * was ambiguous.
 */
#include "engine/PathText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace engine {

// Fails as soon as a piece does not fit host::kMaxPath, leaving *path untouched.
bool JoinPath(std::initializer_list<std::string_view> pieces, std::string* path) {
  char buffer[host::kMaxPath] = {};
  for (std::string_view piece : pieces) {
    if (!host::AppendToPath(buffer, piece)) return false;
  }
  *path = buffer;
  return true;
}

bool IsNotFound(host::DWORD error) {
  return error == host::kErrorFileNotFound || error == host::kErrorPathNotFound;
}

// *error is 0 on success. The directory bit is tested first, so a read-only folder is reported as
// kFolder.
Found Probe(const std::string& path, host::DWORD* error) {
  const host::DWORD attributes = host::GetFileAttributesA(path.c_str());
  if (error) *error = 0;
  if (attributes == host::kInvalidFileAttributes) {
    const host::DWORD why = host::GetLastError();
    if (error) *error = why;
    if (IsNotFound(why)) return Found::kMissing;
    if (why == host::kErrorAmbiguousName) return Found::kAmbiguous;
    return Found::kError;
  }
  if (attributes & host::kAttributeDirectory) return Found::kFolder;
  if (attributes & host::kAttributeReadOnly) return Found::kReadOnlyFile;
  return Found::kFile;
}

// An already absent file counts as deleted; any other failure returns false.
bool DeleteIfPresent(const std::string& path) {
  if (host::DeleteFileA(path.c_str())) return true;
  return IsNotFound(host::GetLastError());
}

// Checks only a letter followed by ':', so "C:" alone counts.
bool HasDrive(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string_view PathIndex::PathAt(std::uint32_t item) const {
  return pathOf_ ? pathOf_(item) : std::string_view(paths_[item]);
}

std::size_t PathIndex::ValueAt(std::uint32_t item) const {
  return pathOf_ ? item : values_[item];
}

// A slot whose tag is 0 is empty. Probing steps forward and wraps through the mask, which needs
// the table size to stay a power of two (16, then doubled).
void PathIndex::Place(std::uint64_t hash, std::uint32_t item) {
  const std::size_t mask = table_.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  while (table_[at].tag != 0) at = (at + 1) & mask;
  table_[at] = {TagOf(hash), item};
}

// Doubles the table (at most seven in ten slots are used) and places every item again.
void PathIndex::Grow() {
  const std::vector<Slot> old = std::move(table_);
  table_.assign(old.empty() ? 16 : 2 * old.size(), Slot());
  for (const Slot& slot : old) {
    if (slot.tag != 0) Place(host::FoldedPathHash(PathAt(slot.item)), slot.item);
  }
}

void PathIndex::Add(std::string_view path, std::size_t value) {
  // The first Add on an empty table grows it to 16 slots. With 16 slots, adding the 12th item
  // gives 120 > 112, so the table grows first and holds at most 11.
  if (10 * (used_ + 1) > 7 * table_.size()) Grow();
  std::uint32_t item = static_cast<std::uint32_t>(value);
  // With pathOf_ set, `value` is the item given to pathOf_; otherwise the path is copied and the
  // value stored under a new item number.
  if (!pathOf_) {
    item = static_cast<std::uint32_t>(paths_.size());
    paths_.emplace_back(path);
    values_.push_back(value);
  }
  Place(host::FoldedPathHash(path), item);
  ++used_;
}

Match PathIndex::Find(std::string_view path) const {
  if (table_.empty()) return Match();
  const std::uint64_t hash = host::FoldedPathHash(path);
  const std::uint32_t tag = TagOf(hash);
  const std::size_t mask = table_.size() - 1;
  Match match;
  std::size_t folded = 0;
  std::size_t only = 0;
  bool exact = false;
  // Every path with the same folded hash lies on the run of slots before the next empty slot.
  for (std::size_t at = static_cast<std::size_t>(hash) & mask; table_[at].tag != 0;
       at = (at + 1) & mask) {
    if (table_[at].tag != tag) continue;
    const std::string_view added = PathAt(table_[at].item);
    if (!host::SamePath(added, path)) continue;  // another path of the same tag
    const std::size_t value = ValueAt(table_[at].item);
    ++folded;
    only = value;
    if (added != path) continue;
    // When the same spelling was added twice, the lowest value wins.
    if (!exact || value < match.index) match.index = value;
    exact = true;
  }
  if (exact) return Match{true, false, match.index};
  // A single case-folded match is accepted even when its spelling differs; two or more set the
  // ambiguous flag and match nothing.
  if (folded == 1) return Match{true, false, only};
  return Match{false, folded > 1, 0};
}

bool SameContent(const std::string& a, const std::string& b) {
  host::HANDLE first = host::CreateFileA(a.c_str(), host::kGenericRead, host::kOpenExisting);
  if (first == host::kInvalidHandle) return false;
  host::HANDLE second = host::CreateFileA(b.c_str(), host::kGenericRead, host::kOpenExisting);
  if (second == host::kInvalidHandle) {
    host::CloseHandle(first);
    return false;
  }
  // Files of different sizes compare unequal without being read. Otherwise the files are compared
  // in 64 KiB chunks until both reads return 0.
  bool same = host::GetFileSizeOf(first) == host::GetFileSizeOf(second);
  std::vector<char> one(1 << 16);
  std::vector<char> two(one.size());
  while (same) {
    host::DWORD readOne = 0;
    host::DWORD readTwo = 0;
    const auto size = static_cast<host::DWORD>(one.size());
    if (!host::ReadFile(first, one.data(), size, &readOne) ||
        !host::ReadFile(second, two.data(), size, &readTwo) || readOne != readTwo) {
      same = false;
      break;
    }
    if (readOne == 0) break;
    same = std::memcmp(one.data(), two.data(), readOne) == 0;
  }
  host::CloseHandle(first);
  host::CloseHandle(second);
  return same;
}

// Empty components are dropped: "a//b/" gives {"a", "b"}.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || host::IsSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Compares whole components, so "C:\Games2" does not lie in "C:\Games". The folder itself counts
// as inside.
bool LiesInside(std::string_view path, std::string_view folder) {
  const std::vector<std::string_view> outer = Components(folder);
  const std::vector<std::string_view> inner = Components(path);
  if (inner.size() < outer.size()) return false;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (!host::SamePath(inner[i], outer[i])) return false;
  }
  return true;
}

// Bytes 0x80 and above are not counted.
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace engine
