// The install record "Install.rec" beside the uninstall log (its format is described in
// Engine.h): what the install found in each game file and what it may leave there, so that
// an uninstall can tell a file it can restore from one that changed after the install.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/BytePatch.h"
#include "engine/Engine.h"
#include "platform/Host.h"

namespace engine {

inline constexpr char kRecordFormatLine[] = "Kyr Ship Patch install record 1";
inline constexpr char kRecordName[] = "Install.rec";

// The size and CRC-32 of a file's content.
struct FileSum {
  std::int64_t size = 0;
  std::uint32_t crc = 0;
  friend bool operator==(const FileSum&, const FileSum&) = default;
};

enum class EntryKind {
  kReplaced,  // first changed by "copyfile"
  kPatched,   // first changed by "patchfile"
  kAdded,     // did not exist before the install
};

struct RecordEntry {
  std::string backupPath;    // the saved copy, as the log names it
  std::string gameFilePath;  // the game file, as the log names it
  EntryKind kind = EntryKind::kReplaced;
  bool existed = false;      // the game file was there before the install touched it
  FileSum original;          // its content then (when it existed)
  std::vector<FileSum> states;  // every content the install may leave in it
};

struct InstallRecord {
  std::string gameFolder;
  bool flagExisted = false;  // the flag file was there before the first install
  std::vector<RecordEntry> entries;
};

enum class RecordState {
  kAbsent,     // no record opens
  kReadable,   // `record` holds it
  kMalformed,  // a record exists but cannot be trusted; `problem` says why
};

// Reads the record at `path`. A last line without its line end, or one that does not
// parse, is what an interrupted append leaves: it is ignored. Any other line that does not
// parse, an unknown format line or a read error makes the record kMalformed.
RecordState ReadInstallRecordFile(const std::string& path, InstallRecord* record,
                                  std::string* problem);

// The lines that describe an entry, or a state added to entry number `entry` (counted from
// 0 in the order the entries were written), without line ends.
std::string EntryLine(const RecordEntry& entry);
std::string StateLine(std::size_t entry, const FileSum& state);

// Writes `record` whole (format line, game folder, flag fact, entries with their states)
// through a temporary file that is flushed and renamed over `path`: the record on disk is
// the old one or the new one. False, with the host error in `error`, when that fails.
bool WriteRecordFile(const std::string& path, const InstallRecord& record, host::DWORD* error);

// Appends `lines` to the record at `path` and forces them onto the disk. False, with the
// host error in `error`, when that fails (some of the lines may have reached the file).
bool AppendToRecordFile(const std::string& path, const std::vector<std::string>& lines,
                        host::DWORD* error);
// The same for the lines that `nextLine` gives, one per call, until it returns false: a
// batch of thousands of entries is written without being held.
bool AppendToRecordFile(const std::string& path,
                        const std::function<bool(std::string* line)>& nextLine,
                        host::DWORD* error);

// What is at `path`: true with `exists` false when nothing is there, true with `exists` and
// `sum` set for a file that was read whole; false with the host error in `error` when it
// could not be examined or read.
bool SumGameFile(const std::string& path, FileSum* sum, bool* exists, host::DWORD* error);

// As SumGameFile, for a file that only needs comparing with `known`: when its size is none
// of theirs, that already says it differs from each, and it is not read (`sum` then holds
// its size and a CRC-32 of 0, which equals none of `known` either).
bool SumGameFileAgainst(const std::string& path, const std::vector<const FileSum*>& known,
                        FileSum* sum, bool* exists, host::DWORD* error);

// The content the file at `base` (a missing file counts as empty) would hold once each of
// `patches` was applied to it in order, as ApplyBytePatch applies one: computed without
// writing anything. False with the host error in `error` when `base` could not be read.
bool SumAfterPatches(const std::string& base, bool baseExists,
                     const std::vector<const std::vector<PatchRun>*>& patches, FileSum* sum,
                     host::DWORD* error);

// The content of `base` (a missing file counts as empty) before and after the byte patch
// file at `patch` is applied to it, from one read of each file (see StreamPatched): true
// with `*streamed` false and nothing else set when the patch's records do not lie in
// ascending order, for SumAfterPatches to work out. False with a player's description in
// `problem` (and the host error) when a file cannot be read or the patch is damaged.
bool SumBeforeAndAfterPatch(const std::string& base, bool baseExists, const std::string& patch,
                            FileSum* before, FileSum* after, bool* streamed,
                            std::string* problem, host::DWORD* error);

// Judges every entry of `record` by what its game file and its saved copy hold now (see
// JudgeInstall); changes nothing.
void JudgeRecord(const InstallRecord& record, InstallJudgement* judgement);

// Judges one entry the same way into `file`, leaving its paths as they are.
void JudgeEntry(const RecordEntry& entry, FileJudgement* file);

}  // namespace engine
