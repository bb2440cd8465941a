// Byte patch files: a 13-byte header, a 16-bit record count, then records of a 32-bit
// offset, an 8-bit length and that many data bytes; little-endian, no gaps. Records apply
// in file order, so where two cover one position the later byte stays; a write beyond the
// end of the target lengthens it, with zero bytes in any gap.
//
// A header that starts with the mark "KYRP" carries a format byte (1), then the CRC-32 of
// the file the patch was made for and the CRC-32 of the result (4 + 1 + 4 + 4 bytes). Any
// other header is arbitrary bytes written by another tool and is not examined.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/Report.h"
#include "platform/Host.h"

namespace engine {

// Reads the whole byte patch file at `path` (streamed, never held in memory) and checks
// that it can be applied: every announced record complete, every offset below 2^31.
// Returns false with a player's description in `problem` (and the host error, if any).
bool CheckBytePatch(const char* path, std::string* problem, host::DWORD* error);

inline constexpr std::size_t kPatchHeaderSize = 13;
inline constexpr char kPatchMark[] = "KYRP";  // the first 4 header bytes
inline constexpr std::uint8_t kPatchFormat = 1;

// What a byte patch's header says about its target.
struct PatchMark {
  bool present = false;     // the header starts with the mark
  std::uint8_t format = 0;  // only kPatchFormat is understood
  std::uint32_t originalCrc = 0;
  std::uint32_t resultCrc = 0;
};

// Reads the mark of a 13-byte header.
PatchMark ReadPatchMark(std::span<const std::uint8_t, kPatchHeaderSize> header);

// Reads the header of the byte patch file at `path`. False when it cannot be read whole.
bool ReadPatchMarkOf(const char* path, PatchMark* mark, host::DWORD* error);

// The CRC-32 (as in ZIP archives) of `bytes`, continuing from `crc` (0 to start).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The CRC-32 of the whole file at `path`, streamed. False when it cannot be read.
bool FileCrc32(const char* path, std::uint32_t* crc, host::DWORD* error);

// Why MakeBytePatch refused.
enum class MakeRefusal {
  kNone,
  kShortens,        // the modified file is shorter: records only write bytes
  kTooManyRecords,  // more than 65,535 records
  kOffsetTooLarge,  // a difference lies at 2^31 or beyond
};

// Makes the byte patch, with the mark, that turns `original` into `modified`: a record per
// run of differing bytes (or added bytes) of at most 255 bytes; runs a few equal bytes apart
// share a record when that makes the patch smaller. `records` gets their number (also
// when there are too many).
MakeRefusal MakeBytePatch(std::span<const std::uint8_t> original,
                          std::span<const std::uint8_t> modified,
                          std::vector<std::uint8_t>* patch, std::size_t* records);

// Applies a byte patch held in memory to `target` as the install applies it. False when the
// patch is incomplete or an offset is too large; `target` is then unspecified.
bool ApplyBytePatchInMemory(std::span<const std::uint8_t> patch,
                            std::vector<std::uint8_t>* target);

// Receives one piece of a streamed file; false stops the stream.
using PieceSink = std::function<bool(std::span<const std::uint8_t>)>;
// Receives one piece of a patched file and whether a record wrote into it (otherwise it is
// the base's bytes, or zeros past the base's end); false stops the stream.
using ResultSink = std::function<bool(std::span<const std::uint8_t>, bool written)>;

// Where StreamPatched stopped.
enum class StreamEnd {
  kDone,
  kNotAscending,  // a record starts before the record ahead of it in the file
  kBaseFailed,    // the base could not be opened or read (`error`)
  kPatchProblem,  // the byte patch file cannot be read or is damaged (`problem`, `error`)
  kStopped,       // a sink returned false
};

// Produces, front to back, the file at `basePath` (an empty file when it is null) with the
// records of the byte patch file at `patchPath` applied as the install applies them,
// reading each file once and holding about 256 KB. That works while every record that
// writes anything starts at or after the start of the one before it in the file (they may
// overlap); an earlier start stops the stream (kNotAscending) and the pieces handed over so
// far are only a beginning. `onBase` gets each piece of the base file as it is read,
// `onResult` each piece of the result, both in order.
StreamEnd StreamPatched(const char* basePath, const char* patchPath, const PieceSink& onBase,
                        const ResultSink& onResult, std::string* problem, host::DWORD* error);

// Writes the target at `targetPath` with the records of the byte patch file applied to the
// temporary file beside it (host::TemporaryPathFor), flushed; the target itself is not
// changed. The patch file is checked whole first; a bad one, or a missing or read-only
// target, writes nothing. Returns 0 on success; on failure no temporary file is left and
// the report says why.
int WritePatchedCopy(const char* bytePatchPath, const char* targetPath, Report* report);

// One record of a byte patch file: `data` goes at `offset`.
struct PatchRun {
  std::uint32_t offset = 0;
  std::vector<unsigned char> data;
};

// Reads every record of the byte patch file at `path`, in file order, with the checks of
// CheckBytePatch. Returns false with a player's description in `problem`.
bool ReadBytePatchRuns(const char* path, std::vector<PatchRun>* runs, std::string* problem,
                       host::DWORD* error);

}  // namespace engine
