/*
 * Builds real ZIP archives with minizip's writer and edits finished archives byte by byte.
 * ZipBuilder holds an open minizip handle from construction until Finish or the destructor closes
 * it, which writes the central directory; AddFile calls in between append entries in order. Every
 * edit function goes through Patch: it reads the whole file, LayoutOf walks the end record and the
 * central directory into one ZipEntryLayout per entry, a lambda writes fields at the offsets found
 * there, and the bytes are written back. Get and Put read and write little-endian fields of 2 or 4
 * bytes, and both throw rather than step past the end of the bytes.
 */
#include "tests/support/ZipBuilder.h"

#include <zip.h>

#include <stdexcept>

namespace testing_support {
namespace {

// Record signatures and the fixed-size part of each record; a record's variable-length name, extra
// field and comment follow that fixed part.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;

// Field offsets inside the two headers.
constexpr std::size_t kLocalMethod = 8, kLocalCrc = 14, kLocalUncompressed = 22,
                      kLocalNameLength = 26, kLocalExtraLength = 28;
// For method and CRC-32 the central offsets are 2 bytes past the local ones, so each header needs
// its own constant when a field is patched in both.
constexpr std::size_t kCentralMethod = 10, kCentralCrc = 16, kCentralCompressed = 20,
                      kCentralUncompressed = 24, kCentralNameLength = 28,
                      kCentralExtraLength = 30, kCentralCommentLength = 32,
                      kCentralLocalOffset = 42;

// Reads `width` bytes at `at` as a little-endian number. The loop starts at the highest byte and
// shifts each lower one in, so bytes 0x34 0x12 at width 2 give 0x1234. The bound check comes
// first, so a record cut short throws instead of reading past the vector.
std::uint32_t Get(const Bytes& bytes, std::size_t at, int width) {
  if (at + static_cast<std::size_t>(width) > bytes.size()) {
    throw std::runtime_error("ZIP layout: read past the end of the archive");
  }
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Writes the low `width` bytes of `value`, least significant first, as the inverse of Get. Higher
// bits are dropped: a 2-byte write of 0x10008 stores 0x0008.
void Put(Bytes& bytes, std::size_t at, int width, std::uint32_t value) {
  if (at + static_cast<std::size_t>(width) > bytes.size()) {
    throw std::runtime_error("ZIP patch: write past the end of the archive");
  }
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::vector<ZipEntryLayout> LayoutOf(const Bytes& bytes) {
  if (bytes.size() < kEndRecordSize) throw std::runtime_error("ZIP layout: no end record");
  // The end record is searched backward from the last place it can start, because an archive
  // comment may follow it. Without a comment the first read, at size - 22, already matches. If
  // offset 0 is reached without a match, the search throws.
  std::size_t end = bytes.size() - kEndRecordSize;
  while (Get(bytes, end, 4) != kEndSignature) {
    if (end == 0) throw std::runtime_error("ZIP layout: no end record");
    --end;
  }
  // The entry count is at offset 10 of the end record and the offset of the first central record
  // is at 16. A count of 0 returns an empty vector without reading any central record.
  const std::uint32_t count = Get(bytes, end + 10, 2);
  std::size_t at = Get(bytes, end + 16, 4);
  std::vector<ZipEntryLayout> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Get(bytes, at, 4) != kCentralSignature) {
      throw std::runtime_error("ZIP layout: bad central directory record");
    }
    ZipEntryLayout entry;
    const std::uint32_t nameLength = Get(bytes, at + kCentralNameLength, 2);
    // The name starts right after the 46 fixed bytes of the central record.
    entry.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + kCentralHeaderSize),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + kCentralHeaderSize + nameLength));
    entry.centralHeader = at;
    entry.method = static_cast<std::uint16_t>(Get(bytes, at + kCentralMethod, 2));
    entry.crc = Get(bytes, at + kCentralCrc, 4);
    entry.compressedSize = Get(bytes, at + kCentralCompressed, 4);
    entry.uncompressedSize = Get(bytes, at + kCentralUncompressed, 4);
    entry.localHeader = Get(bytes, at + kCentralLocalOffset, 4);
    const std::size_t local = entry.localHeader;
    if (Get(bytes, local, 4) != kLocalSignature) {
      throw std::runtime_error("ZIP layout: bad local header for " + entry.name);
    }
    // The data start comes from the local header's own name and extra lengths, because these need
    // not equal the lengths in the central record.
    entry.data = local + kLocalHeaderSize + Get(bytes, local + kLocalNameLength, 2) +
                 Get(bytes, local + kLocalExtraLength, 2);
    entries.push_back(entry);
    // Steps past this record's name, extra field and comment to the next central record.
    at += kCentralHeaderSize + nameLength + Get(bytes, at + kCentralExtraLength, 2) +
          Get(bytes, at + kCentralCommentLength, 2);
  }
  return entries;
}

// Returns the first match in central directory order, so with duplicate names only the first entry
// is found and edited.
const ZipEntryLayout& Find(const std::vector<ZipEntryLayout>& entries, const std::string& name) {
  for (const ZipEntryLayout& entry : entries) {
    if (entry.name == name) return entry;
  }
  throw std::runtime_error("ZIP layout: no entry named " + name);
}

// Reads the archive, lets `edit` change its bytes with the layout at hand, writes it back.
template <typename Edit>
void Patch(const std::string& path, Edit edit) {
  // The layout is read before the edit, so every offset refers to the unchanged bytes. If `edit`
  // throws, WriteFile is never reached and the file on disk stays as it was.
  Bytes bytes = ReadFile(path);
  const std::vector<ZipEntryLayout> entries = LayoutOf(bytes);
  edit(bytes, entries);
  WriteFile(path, bytes);
}

zip_fileinfo FileInfo(std::uint32_t dosDateTime, std::uint32_t externalAttributes) {
  zip_fileinfo info{};
  info.dosDate = dosDateTime;
  // minizip uses the broken-down date only when dosDate is 0; keep both alike.
  info.tmz_date.tm_year = ((dosDateTime >> 25) & 0x7F) + 1980;
  info.tmz_date.tm_mon = ((dosDateTime >> 21) & 0x0F) - 1;
  info.tmz_date.tm_mday = (dosDateTime >> 16) & 0x1F;
  info.tmz_date.tm_hour = (dosDateTime >> 11) & 0x1F;
  info.tmz_date.tm_min = (dosDateTime >> 5) & 0x3F;
  info.tmz_date.tm_sec = (dosDateTime & 0x1F) * 2;
  info.external_fa = externalAttributes;
  return info;
}

}  // namespace

ZipBuilder::ZipBuilder(std::string path) : path_(std::move(path)) {
  // APPEND_STATUS_CREATE starts a new archive at the path.
  zip_ = zipOpen(path_.c_str(), APPEND_STATUS_CREATE);
  if (zip_ == nullptr) throw std::runtime_error("cannot create archive " + path_);
}

ZipBuilder::ZipBuilder(std::string path, const Bytes& prefix) : path_(std::move(path)) {
  WriteFile(path_, prefix);
  // The prefix is written first; APPEND_STATUS_CREATEAFTER then appends the archive after the
  // prefix's bytes.
  zip_ = zipOpen(path_.c_str(), APPEND_STATUS_CREATEAFTER);
  if (zip_ == nullptr) throw std::runtime_error("cannot create archive " + path_);
}

ZipBuilder::~ZipBuilder() {
  // A builder that was not finished is closed here. Errors cannot be reported from here, so a test
  // that needs to know the archive is complete calls Finish.
  if (zip_ != nullptr) zipClose(zip_, nullptr);
}

ZipBuilder& ZipBuilder::AddFile(const std::string& name, const Bytes& data,
                                const ZipEntryOptions& options) {
  if (zip_ == nullptr) throw std::runtime_error("archive already finished: " + path_);
  const zip_fileinfo info = FileInfo(options.dosDateTime, options.externalAttributes);
  const bool deflated = options.method == ZipMethod::kDeflated;
  // A stored entry passes method 0 and level 0; a deflated one passes Z_DEFLATED with the default
  // level. An empty comment passes null, and empty data skips the write. Through the || chain each
  // call runs only if the calls before it returned ZIP_OK.
  if (zipOpenNewFileInZip(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0,
                          options.comment.empty() ? nullptr : options.comment.c_str(),
                          deflated ? Z_DEFLATED : 0,
                          deflated ? Z_DEFAULT_COMPRESSION : 0) != ZIP_OK ||
      (!data.empty() &&
       zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK) ||
      zipCloseFileInZip(zip_) != ZIP_OK) {
    throw std::runtime_error("cannot add " + name + " to " + path_);
  }
  return *this;
}

ZipBuilder& ZipBuilder::AddFile(const std::string& name, const std::string& text,
                                const ZipEntryOptions& options) {
  // Converts the text with ToBytes and adds it like any other data.
  return AddFile(name, ToBytes(text), options);
}

ZipBuilder& ZipBuilder::AddFolder(const std::string& name, std::uint32_t dosDateTime) {
  ZipEntryOptions options;
  options.method = ZipMethod::kStored;
  options.dosDateTime = dosDateTime;
  options.externalAttributes = kDosDirectoryAttribute;
  // A folder is an empty, stored entry whose external attributes carry the MS-DOS directory
  // attribute.
  return AddFile(name, Bytes{}, options);
}

const std::string& ZipBuilder::Finish() {
  // A second Finish returns the path without closing the archive again.
  if (zip_ == nullptr) return path_;
  const int result = zipClose(zip_, nullptr);
  // zip_ is cleared before the result is checked, so the destructor does not close the handle a
  // second time even when Finish throws.
  zip_ = nullptr;
  if (result != ZIP_OK) throw std::runtime_error("cannot finish archive " + path_);
  return path_;
}

std::vector<ZipEntryLayout> ReadZipLayout(const std::string& path) {
  return LayoutOf(ReadFile(path));
}

void SetZipMethod(const std::string& path, const std::string& entry, std::uint16_t method) {
  Patch(path, [&](Bytes& bytes, const std::vector<ZipEntryLayout>& entries) {
    const ZipEntryLayout& e = Find(entries, entry);
    // Both headers get the same method, so the headers still agree with each other.
    Put(bytes, e.centralHeader + kCentralMethod, 2, method);
    Put(bytes, e.localHeader + kLocalMethod, 2, method);
  });
}

void SetZipCrc(const std::string& path, const std::string& entry, std::uint32_t crc) {
  Patch(path, [&](Bytes& bytes, const std::vector<ZipEntryLayout>& entries) {
    const ZipEntryLayout& e = Find(entries, entry);
    Put(bytes, e.centralHeader + kCentralCrc, 4, crc);
    Put(bytes, e.localHeader + kLocalCrc, 4, crc);
  });
}

void SetZipUncompressedSize(const std::string& path, const std::string& entry,
                            std::uint32_t size) {
  Patch(path, [&](Bytes& bytes, const std::vector<ZipEntryLayout>& entries) {
    const ZipEntryLayout& e = Find(entries, entry);
    Put(bytes, e.centralHeader + kCentralUncompressed, 4, size);
    Put(bytes, e.localHeader + kLocalUncompressed, 4, size);
  });
}

void FlipZipDataByte(const std::string& path, const std::string& entry, std::uint32_t index) {
  Patch(path, [&](Bytes& bytes, const std::vector<ZipEntryLayout>& entries) {
    const ZipEntryLayout& e = Find(entries, entry);
    // The index is checked against the compressed size, the count of bytes actually stored. On an
    // entry with no data, index 0 throws.
    if (index >= e.compressedSize) throw std::runtime_error("ZIP patch: no such data byte");
    bytes.at(e.data + index) ^= 0xFF;
  });
}

void SetZipDataByte(const std::string& path, const std::string& entry, std::uint32_t index,
                    std::uint8_t value) {
  Patch(path, [&](Bytes& bytes, const std::vector<ZipEntryLayout>& entries) {
    const ZipEntryLayout& e = Find(entries, entry);
    if (index >= e.compressedSize) throw std::runtime_error("ZIP patch: no such data byte");
    bytes.at(e.data + index) = value;
  });
}

void ShareZipData(const std::string& path, const std::string& entry, const std::string& source) {
  Patch(path, [&](Bytes& bytes, const std::vector<ZipEntryLayout>& entries) {
    const ZipEntryLayout& e = Find(entries, entry);
    const ZipEntryLayout& from = Find(entries, source);
    // Only `entry`'s central record is rewritten. Its own local header and data stay in the file,
    // but that record no longer points to them.
    Put(bytes, e.centralHeader + kCentralLocalOffset, 4, static_cast<std::uint32_t>(from.localHeader));
    Put(bytes, e.centralHeader + kCentralMethod, 2, from.method);
    Put(bytes, e.centralHeader + kCentralCrc, 4, from.crc);
    Put(bytes, e.centralHeader + kCentralCompressed, 4, from.compressedSize);
    Put(bytes, e.centralHeader + kCentralUncompressed, 4, from.uncompressedSize);
  });
}

}  // namespace testing_support
