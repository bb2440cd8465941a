// CRC-32 (the ZIP and zlib polynomial) of data in memory and of files read through the
// host layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Host.h"

namespace host {

// The CRC-32 of `size` bytes at `data` continued from `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// The size and CRC-32 of the file at `path`, read whole. FALSE with the host error set when
// it cannot be opened or read (kErrorFileNotFound or kErrorPathNotFound when it is missing).
BOOL SumFile(const char* path, std::int64_t* size, std::uint32_t* crc);

}  // namespace host
