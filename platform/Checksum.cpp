#include "platform/Checksum.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <zlib.h>

namespace host {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  uLong value = crc;
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt take = static_cast<uInt>(
        std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    value = crc32(value, bytes, take);
    bytes += take;
    size -= take;
  }
  return static_cast<std::uint32_t>(value);
}

BOOL SumFile(const char* path, std::int64_t* size, std::uint32_t* crc) {
  HANDLE file = CreateFileA(path, kGenericRead, kOpenExisting);
  if (file == kInvalidHandle) return 0;
  std::vector<unsigned char> buffer(256 * 1024);
  std::int64_t total = 0;
  std::uint32_t value = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      SetLastError(error);
      return 0;
    }
    if (read == 0) break;
    value = Crc32(value, buffer.data(), read);
    total += read;
  }
  CloseHandle(file);
  *size = total;
  *crc = value;
  return 1;
}

}  // namespace host
