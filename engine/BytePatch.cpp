#include "engine/BytePatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/Engine.h"
#include "engine/Messages.h"
#include "engine/PathText.h"
#include "platform/Checksum.h"

namespace engine {
namespace {

constexpr std::size_t kHeaderSize = kPatchHeaderSize;
constexpr std::size_t kRecordHead = 5;    // offset and length
constexpr std::size_t kMaxRun = 255;      // data bytes of one record
constexpr std::size_t kMaxRecords = 0xFFFF;
constexpr std::uint32_t kLargestOffset = 0x7FFFFFFFu;  // the offset is a signed 32-bit value

// Buffered reading of a binary file through the host layer.
class ByteReader {
 public:
  explicit ByteReader(const char* path)
      : file_(host::CreateFileA(path, host::kGenericRead, host::kOpenExisting)) {
    if (file_ == host::kInvalidHandle) error_ = host::GetLastError();
  }
  ~ByteReader() {
    if (file_ != host::kInvalidHandle) host::CloseHandle(file_);
  }
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  bool IsOpen() const { return file_ != host::kInvalidHandle; }
  host::DWORD Error() const { return error_; }

  // Copies the next `count` bytes to `destination`; false when the data end first or a
  // read fails (then Error() is set).
  bool Read(unsigned char* destination, std::size_t count) {
    while (count > 0) {
      if (position_ == size_ && !Fill()) return false;
      const std::size_t take = std::min(count, size_ - position_);
      std::memcpy(destination, buffer_.data() + position_, take);
      position_ += take;
      destination += take;
      count -= take;
    }
    return true;
  }

 private:
  bool Fill() {
    host::DWORD read = 0;
    if (!host::ReadFile(file_, buffer_.data(), static_cast<host::DWORD>(buffer_.size()), &read)) {
      error_ = host::GetLastError();
      return false;
    }
    position_ = 0;
    size_ = read;
    return read > 0;
  }

  host::HANDLE file_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(64 * 1024);
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  host::DWORD error_ = 0;
};

std::uint32_t Little32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// One record as read: `length` bytes at `data` go at `offset`.
struct Record {
  std::uint32_t offset = 0;
  unsigned length = 0;
  const unsigned char* data = nullptr;  // valid until the next record is read
};

enum class Next { kRecord, kEnd, kProblem };

// Reads the records of a byte patch file one at a time, in file order, with the checks of
// CheckBytePatch; holds the read buffer and one record's data.
class RecordReader {
 public:
  explicit RecordReader(const char* path) : path_(path), reader_(path) {}

  // Reads the header. False with a player's description in `problem` (and the host error).
  bool Begin(std::string* problem, host::DWORD* error) {
    *error = 0;
    if (!reader_.IsOpen()) {
      *error = reader_.Error();
      *problem = messages::PatchCannotOpen(path_, *error);
      return false;
    }
    unsigned char header[kHeaderSize + 2];
    if (!reader_.Read(header, sizeof header)) {
      return CutShort(messages::PatchHeaderCutShort(path_), problem, error);
    }
    count_ = static_cast<std::uint32_t>(header[kHeaderSize]) |
             static_cast<std::uint32_t>(header[kHeaderSize + 1]) << 8;
    return true;
  }

  // The next record; kEnd after the last announced one; kProblem with `problem` (and the
  // host error) when the file is cut short, unreadable or names too large an offset.
  Next Read(Record* record, std::string* problem, host::DWORD* error) {
    if (done_ == count_) return Next::kEnd;
    const std::uint32_t number = ++done_;
    unsigned char head[kRecordHead];
    if (!reader_.Read(head, sizeof head)) {
      CutShort(messages::PatchCutShort(path_, number, count_), problem, error);
      return Next::kProblem;
    }
    record->offset = Little32(head);
    record->length = head[4];
    record->data = data_;
    if (record->offset > kLargestOffset) {
      *problem = messages::PatchOffsetTooLarge(path_, number, record->offset);
      return Next::kProblem;
    }
    if (!reader_.Read(data_, record->length)) {
      CutShort(messages::PatchCutShort(path_, number, count_), problem, error);
      return Next::kProblem;
    }
    return Next::kRecord;
  }

 private:
  bool CutShort(std::string text, std::string* problem, host::DWORD* error) {
    *error = reader_.Error();
    *problem = *error != 0 ? messages::PatchReadError(path_, *error) : std::move(text);
    return false;
  }

  const char* path_;
  ByteReader reader_;
  std::uint32_t count_ = 0;
  std::uint32_t done_ = 0;
  unsigned char data_[kMaxRun];
};

// Receives one record's run: its offset, data and length. False stops the walk.
using RunSink = std::function<bool(std::uint32_t, const unsigned char*, unsigned)>;

enum class Walk { kDone, kSinkFailed, kProblem };

// Walks the records of the byte patch file in file order, handing each run to `sink`.
// Stops at the first problem of the file (described in `problem`) or of the sink.
Walk WalkBytePatch(const char* path, const RunSink& sink, std::string* problem,
                   host::DWORD* error) {
  RecordReader records(path);
  if (!records.Begin(problem, error)) return Walk::kProblem;
  Record record;
  for (;;) {
    switch (records.Read(&record, problem, error)) {
      case Next::kEnd: return Walk::kDone;
      case Next::kProblem: return Walk::kProblem;
      case Next::kRecord: break;
    }
    if (!sink(record.offset, record.data, record.length)) return Walk::kSinkFailed;
  }
}

void PutLittle32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out->push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// Bytes of the records that cover `length` bytes in one stretch.
std::size_t StretchCost(std::size_t length) {
  return (length + kMaxRun - 1) / kMaxRun * kRecordHead + length;
}

}  // namespace

PatchMark ReadPatchMark(std::span<const std::uint8_t, kPatchHeaderSize> header) {
  PatchMark mark;
  if (std::memcmp(header.data(), kPatchMark, 4) != 0) return mark;
  mark.present = true;
  mark.format = header[4];
  mark.originalCrc = Little32(header.data() + 5);
  mark.resultCrc = Little32(header.data() + 9);
  return mark;
}

bool ReadPatchMarkOf(const char* path, PatchMark* mark, host::DWORD* error) {
  ByteReader reader(path);
  std::array<std::uint8_t, kPatchHeaderSize> header{};
  if (!reader.IsOpen() || !reader.Read(header.data(), header.size())) {
    *error = reader.Error();
    return false;
  }
  *mark = ReadPatchMark(header);
  return true;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return host::Crc32(crc, bytes.data(), bytes.size());
}

bool FileCrc32(const char* path, std::uint32_t* crc, host::DWORD* error) {
  std::int64_t size = 0;
  *error = 0;
  if (host::SumFile(path, &size, crc)) return true;
  *error = host::GetLastError();
  return false;
}

MakeRefusal MakeBytePatch(std::span<const std::uint8_t> original,
                          std::span<const std::uint8_t> modified,
                          std::vector<std::uint8_t>* patch, std::size_t* records) {
  *records = 0;
  if (modified.size() < original.size()) return MakeRefusal::kShortens;
  // Stretches [begin, end) of differing or added bytes; neighbours share a record when
  // their equal bytes in between cost less than a separate record.
  std::vector<std::pair<std::size_t, std::size_t>> stretches;
  const std::size_t common = original.size();
  std::size_t at = 0;
  while (at < modified.size()) {
    if (at < common && original[at] == modified[at]) {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < modified.size() && (end >= common || original[end] != modified[end])) ++end;
    if (!stretches.empty()) {
      auto& last = stretches.back();
      const std::size_t apart = StretchCost(last.second - last.first) + StretchCost(end - at);
      if (StretchCost(end - last.first) < apart) {
        last.second = end;
        at = end;
        continue;
      }
    }
    stretches.emplace_back(at, end);
    at = end;
  }
  std::size_t count = 0;
  for (const auto& [begin, end] : stretches) count += (end - begin + kMaxRun - 1) / kMaxRun;
  *records = count;
  if (count > kMaxRecords) return MakeRefusal::kTooManyRecords;
  if (!stretches.empty()) {
    const auto& last = stretches.back();
    const std::size_t lastOffset = last.first + (last.second - last.first - 1) / kMaxRun * kMaxRun;
    if (lastOffset > kLargestOffset) return MakeRefusal::kOffsetTooLarge;
  }

  patch->clear();
  for (std::size_t i = 0; i < 4; ++i) patch->push_back(static_cast<std::uint8_t>(kPatchMark[i]));
  patch->push_back(kPatchFormat);
  PutLittle32(patch, Crc32(original));
  PutLittle32(patch, Crc32(modified));
  patch->push_back(static_cast<std::uint8_t>(count & 0xFF));
  patch->push_back(static_cast<std::uint8_t>(count >> 8));
  for (const auto& [begin, end] : stretches) {
    for (std::size_t offset = begin; offset < end; offset += kMaxRun) {
      const std::size_t length = std::min(kMaxRun, end - offset);
      PutLittle32(patch, static_cast<std::uint32_t>(offset));
      patch->push_back(static_cast<std::uint8_t>(length));
      patch->insert(patch->end(), modified.begin() + static_cast<std::ptrdiff_t>(offset),
                    modified.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
  }
  return MakeRefusal::kNone;
}

bool ApplyBytePatchInMemory(std::span<const std::uint8_t> patch,
                            std::vector<std::uint8_t>* target) {
  if (patch.size() < kHeaderSize + 2) return false;
  const std::size_t count =
      patch[kHeaderSize] | static_cast<std::size_t>(patch[kHeaderSize + 1]) << 8;
  std::size_t at = kHeaderSize + 2;
  for (std::size_t record = 0; record < count; ++record) {
    if (patch.size() - at < kRecordHead) return false;
    const std::uint32_t offset = Little32(patch.data() + at);
    const std::size_t length = patch[at + 4];
    at += kRecordHead;
    if (offset > kLargestOffset || patch.size() - at < length) return false;
    if (length == 0) continue;
    if (target->size() < offset + length) target->resize(offset + length, 0);
    std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(at), length,
                target->begin() + static_cast<std::ptrdiff_t>(offset));
    at += length;
  }
  return true;
}

bool CheckBytePatch(const char* path, std::string* problem, host::DWORD* error) {
  const RunSink ignore = [](std::uint32_t, const unsigned char*, unsigned) { return true; };
  return WalkBytePatch(path, ignore, problem, error) == Walk::kDone;
}

StreamEnd StreamPatched(const char* basePath, const char* patchPath, const PieceSink& onBase,
                        const ResultSink& onResult, std::string* problem, host::DWORD* error) {
  RecordReader records(patchPath);
  if (!records.Begin(problem, error)) return StreamEnd::kPatchProblem;
  host::HANDLE base = host::kInvalidHandle;
  if (basePath != nullptr) {
    base = host::CreateFileA(basePath, host::kGenericRead, host::kOpenExisting);
    if (base == host::kInvalidHandle) {
      *error = host::GetLastError();
      return StreamEnd::kBaseFailed;
    }
  }
  struct Closer {
    host::HANDLE file;
    ~Closer() {
      if (file != host::kInvalidHandle) host::CloseHandle(file);
    }
  } closer{base};

  // The window holds the result from `start` on: a stretch that is written out whole, and
  // behind it room for the part of a record that starts in the stretch and reaches beyond.
  // Every record starting in the stretch is applied (in file order) before the stretch is
  // handed over; the ones after it start further on.
  constexpr std::size_t kStretch = 256 * 1024;
  std::vector<std::uint8_t> window(kStretch + kMaxRun);
  std::int64_t start = 0;
  std::size_t filled = 0;  // bytes of the window that hold the base, or zeros past its end
  bool baseEnded = base == host::kInvalidHandle;
  std::int64_t baseSize = 0;  // once the base ended
  std::int64_t reach = 0;     // the end of the furthest record applied
  bool stretchWritten = false;  // a record wrote into the stretch
  bool tailWritten = false;     // a record wrote beyond it

  Record record;
  bool pending = false;  // `record` is the next one to apply
  bool any = false;
  std::uint32_t lastOffset = 0;
  // Reads the next record that writes anything; records without data neither write nor
  // lengthen, so their offsets do not count for the order.
  auto advance = [&] {
    for (;;) {
      switch (records.Read(&record, problem, error)) {
        case Next::kEnd: pending = false; return StreamEnd::kDone;
        case Next::kProblem: return StreamEnd::kPatchProblem;
        case Next::kRecord: break;
      }
      if (record.length == 0) continue;
      if (any && record.offset < lastOffset) return StreamEnd::kNotAscending;
      any = true;
      lastOffset = record.offset;
      pending = true;
      return StreamEnd::kDone;
    }
  };
  if (const StreamEnd end = advance(); end != StreamEnd::kDone) return end;

  for (;;) {
    while (!baseEnded && filled < window.size()) {
      host::DWORD got = 0;
      if (!host::ReadFile(base, window.data() + filled,
                          static_cast<host::DWORD>(window.size() - filled), &got)) {
        *error = host::GetLastError();
        return StreamEnd::kBaseFailed;
      }
      if (got == 0) {
        baseEnded = true;
        baseSize = start + static_cast<std::int64_t>(filled);
        break;
      }
      if (!onBase(std::span<const std::uint8_t>(window.data() + filled, got))) {
        return StreamEnd::kStopped;
      }
      filled += got;
    }
    std::fill(window.begin() + static_cast<std::ptrdiff_t>(filled), window.end(), 0);
    filled = window.size();

    const std::int64_t stretchEnd = start + static_cast<std::int64_t>(kStretch);
    while (pending && std::int64_t{record.offset} < stretchEnd) {
      const auto at = static_cast<std::size_t>(std::int64_t{record.offset} - start);
      std::memcpy(window.data() + at, record.data, record.length);
      stretchWritten = true;
      tailWritten = tailWritten || at + record.length > kStretch;
      reach = std::max(reach, std::int64_t{record.offset} + record.length);
      if (const StreamEnd end = advance(); end != StreamEnd::kDone) return end;
    }

    // A record still to come lies beyond the stretch, and so does the end of a base not
    // read to its end: the result then fills the stretch.
    std::int64_t length = static_cast<std::int64_t>(kStretch);
    if (!pending && baseEnded) {
      length = std::clamp<std::int64_t>(std::max(baseSize, reach) - start, 0, length);
    }
    if (length > 0 &&
        !onResult(std::span<const std::uint8_t>(window.data(), static_cast<std::size_t>(length)),
                  stretchWritten)) {
      return StreamEnd::kStopped;
    }
    if (length < static_cast<std::int64_t>(kStretch)) return StreamEnd::kDone;
    std::memmove(window.data(), window.data() + kStretch, kMaxRun);
    start = stretchEnd;
    filled = kMaxRun;
    stretchWritten = tailWritten;
    tailWritten = false;
  }
}

// The target is never written in place: its records go into a copy beside it, which is
// flushed and then renamed over it, so the target holds its old or its new bytes, never a mix.
int WritePatchedCopy(const char* bytePatchPath, const char* targetPath, Report* report) {
  Report local;
  Report& out = report ? *report : local;
  std::string problem;
  host::DWORD error = 0;
  if (!CheckBytePatch(bytePatchPath, &problem, &error)) {
    out.Fail(problem, error);
    return 1;
  }
  const std::string target = targetPath;
  switch (Probe(target, &error)) {
    case Found::kFile: break;
    case Found::kMissing: out.Fail(messages::TargetMissing(target), error); return 1;
    case Found::kFolder: out.Fail(messages::IsAFolder(target)); return 1;
    case Found::kReadOnlyFile:
      out.Fail(messages::ReadOnly(target), host::kErrorAccessDenied);
      return 1;
    case Found::kAmbiguous: out.Fail(messages::Ambiguous(target), error); return 1;
    case Found::kError: out.Fail(messages::CannotExamine(target, error), error); return 1;
  }
  const std::string temporaryPath = host::TemporaryPathFor(target);
  const char* temporary = temporaryPath.c_str();
  auto fail = [&](host::DWORD why, host::HANDLE file) {
    if (file != host::kInvalidHandle) host::CloseHandle(file);
    host::DeleteFileA(temporary);
    out.Fail(messages::NotPatched(target, why), why);
    return 1;
  };
  if (!host::CopyFileA(targetPath, temporary, 0)) {
    return fail(host::GetLastError(), host::kInvalidHandle);
  }
  host::HANDLE file =
      host::CreateFileA(temporary, host::kGenericRead | host::kGenericWrite, host::kOpenExisting);
  if (file == host::kInvalidHandle) return fail(host::GetLastError(), host::kInvalidHandle);

  host::DWORD writeError = 0;
  auto abandon = [&] {  // the patch file changed since it was checked: none of it is written
    host::CloseHandle(file);
    host::DeleteFileA(temporary);
    out.Fail(problem, error);
    return 1;
  };
  // Records in ascending order of offset rewrite the copy front to back in large pieces
  // (those they write into; a copy that no record writes into keeps its last-write time, as
  // below); records in any other order are written one at a time where they go.
  const PieceSink ignore = [](std::span<const std::uint8_t>) { return true; };
  std::int64_t position = 0;  // of the next piece
  std::int64_t filePosition = 0;
  const ResultSink rewrite = [&](std::span<const std::uint8_t> piece, bool written) {
    const std::int64_t at = position;
    position += static_cast<std::int64_t>(piece.size());
    if (!written) return true;
    host::DWORD done = 0;
    if ((filePosition != at && !host::SetFilePointerFromStart(file, at)) ||
        !host::WriteFile(file, piece.data(), static_cast<host::DWORD>(piece.size()), &done) ||
        done != piece.size()) {
      writeError = host::GetLastError();
      if (writeError == 0) writeError = host::kErrorWriteFault;
      return false;
    }
    filePosition = position;
    return true;
  };
  bool streamed = false;
  switch (StreamPatched(targetPath, bytePatchPath, ignore, rewrite, &problem, &error)) {
    case StreamEnd::kDone: streamed = true; break;
    case StreamEnd::kNotAscending: break;  // what was rewritten so far is the records' result
    case StreamEnd::kStopped: return fail(writeError, file);
    case StreamEnd::kBaseFailed: return fail(error, file);
    case StreamEnd::kPatchProblem: return abandon();
  }
  const RunSink write = [&](std::uint32_t offset, const unsigned char* data, unsigned length) {
    if (length == 0) return true;
    if (!host::SetFilePointerFromStart(file, offset)) {
      writeError = host::GetLastError();
      return false;
    }
    unsigned done = 0;
    while (done < length) {
      host::DWORD written = 0;
      if (!host::WriteFile(file, data + done, length - done, &written) || written == 0) {
        writeError = host::GetLastError();
        if (writeError == 0) writeError = host::kErrorWriteFault;
        return false;
      }
      done += written;
    }
    return true;
  };
  switch (streamed ? Walk::kDone : WalkBytePatch(bytePatchPath, write, &problem, &error)) {
    case Walk::kDone: break;
    case Walk::kSinkFailed: return fail(writeError, file);
    case Walk::kProblem: return abandon();
  }
  if (!host::FlushFileBuffers(file)) return fail(host::GetLastError(), file);
  if (!host::CloseHandle(file)) return fail(host::GetLastError(), host::kInvalidHandle);
  return 0;
}

int ApplyBytePatch(const char* bytePatchPath, const char* targetPath, Report* report) {
  Report local;
  Report& out = report ? *report : local;
  if (WritePatchedCopy(bytePatchPath, targetPath, &out) != 0) return 1;
  const std::string temporary = host::TemporaryPathFor(targetPath);
  if (!host::MoveFileReplaceDurably(temporary.c_str(), targetPath)) {
    const host::DWORD error = host::GetLastError();
    host::DeleteFileA(temporary.c_str());
    out.Fail(messages::NotPatched(targetPath, error), error);
    return 1;
  }
  return 0;
}

bool ReadBytePatchRuns(const char* path, std::vector<PatchRun>* runs, std::string* problem,
                       host::DWORD* error) {
  runs->clear();
  const RunSink keep = [&](std::uint32_t offset, const unsigned char* data, unsigned length) {
    runs->push_back({offset, std::vector<unsigned char>(data, data + length)});
    return true;
  };
  return WalkBytePatch(path, keep, problem, error) == Walk::kDone;
}

}  // namespace engine
