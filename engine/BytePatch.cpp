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

// Receives one record's run: its offset, data and length. False stops the walk.
using RunSink = std::function<bool(std::uint32_t, const unsigned char*, unsigned)>;

enum class Walk { kDone, kSinkFailed, kProblem };

// Walks the records of the byte patch file in file order, handing each run to `sink`.
// Stops at the first problem of the file (described in `problem`) or of the sink.
Walk WalkBytePatch(const char* path, const RunSink& sink, std::string* problem,
                   host::DWORD* error) {
  *error = 0;
  ByteReader reader(path);
  if (!reader.IsOpen()) {
    *error = reader.Error();
    *problem = messages::PatchCannotOpen(path, *error);
    return Walk::kProblem;
  }
  auto cutShort = [&](std::string text) {
    *error = reader.Error();
    *problem = *error != 0 ? messages::PatchReadError(path, *error) : std::move(text);
    return Walk::kProblem;
  };
  unsigned char header[kHeaderSize + 2];
  if (!reader.Read(header, sizeof header)) return cutShort(messages::PatchHeaderCutShort(path));
  const std::uint32_t count = static_cast<std::uint32_t>(header[kHeaderSize]) |
                              static_cast<std::uint32_t>(header[kHeaderSize + 1]) << 8;
  unsigned char head[5];
  unsigned char data[255];
  for (std::uint32_t record = 1; record <= count; ++record) {
    if (!reader.Read(head, sizeof head)) {
      return cutShort(messages::PatchCutShort(path, record, count));
    }
    const std::uint32_t offset = Little32(head);
    const unsigned length = head[4];
    if (offset > kLargestOffset) {
      *problem = messages::PatchOffsetTooLarge(path, record, offset);
      return Walk::kProblem;
    }
    if (!reader.Read(data, length)) return cutShort(messages::PatchCutShort(path, record, count));
    if (!sink(offset, data, length)) return Walk::kSinkFailed;
  }
  return Walk::kDone;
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

// Hands the whole file at `path` to `take`, a chunk at a time. False when it cannot be read.
bool ForEachChunk(const char* path,
                  const std::function<void(std::span<const std::uint8_t>)>& take,
                  host::DWORD* error) {
  *error = 0;
  host::HANDLE file = host::CreateFileA(path, host::kGenericRead, host::kOpenExisting);
  if (file == host::kInvalidHandle) {
    *error = host::GetLastError();
    return false;
  }
  std::vector<std::uint8_t> buffer(256 * 1024);
  for (;;) {
    host::DWORD read = 0;
    if (!host::ReadFile(file, buffer.data(), static_cast<host::DWORD>(buffer.size()), &read)) {
      *error = host::GetLastError();
      host::CloseHandle(file);
      return false;
    }
    if (read == 0) break;
    take(std::span<const std::uint8_t>(buffer.data(), read));
  }
  host::CloseHandle(file);
  return true;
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

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>* bytes, host::DWORD* error) {
  bytes->clear();
  const auto append = [&](std::span<const std::uint8_t> chunk) {
    bytes->insert(bytes->end(), chunk.begin(), chunk.end());
  };
  return ForEachChunk(path, append, error);
}

bool ApplyBytePatchFileInMemory(const char* path, std::vector<std::uint8_t>* target,
                                std::string* problem, host::DWORD* error) {
  const RunSink write = [&](std::uint32_t offset, const unsigned char* data, unsigned length) {
    if (length == 0) return true;
    const std::size_t end = offset + std::size_t{length};
    if (target->size() < end) target->resize(end, 0);
    std::copy_n(data, length, target->begin() + offset);
    return true;
  };
  return WalkBytePatch(path, write, problem, error) == Walk::kDone;
}

bool CheckBytePatch(const char* path, std::string* problem, host::DWORD* error) {
  const RunSink ignore = [](std::uint32_t, const unsigned char*, unsigned) { return true; };
  return WalkBytePatch(path, ignore, problem, error) == Walk::kDone;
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
  switch (WalkBytePatch(bytePatchPath, write, &problem, &error)) {
    case Walk::kDone: break;
    case Walk::kSinkFailed: return fail(writeError, file);
    case Walk::kProblem:
      // The file changed since it was checked: nothing of it reaches the target.
      host::CloseHandle(file);
      host::DeleteFileA(temporary);
      out.Fail(problem, error);
      return 1;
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
