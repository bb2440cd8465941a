#include "platform/Checksum.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <zlib.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KYR_CRC_FOLDING 1
#endif

namespace host {
namespace {

#ifdef KYR_CRC_FOLDING

#define KYR_FOLDING_TARGET __attribute__((target("pclmul,sse2")))

KYR_FOLDING_TARGET inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `value` multiplied by the two constants, one for each half, and added to `next`.
KYR_FOLDING_TARGET inline __m128i Fold(__m128i value, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The CRC register after `size` bytes at `bytes` (a multiple of 16, at least 64), from
// `state`, the register without the inversions before and after: the data folded 64 and
// then 16 bytes at a time by carry-less multiplication, the 128 bits left reduced to 32.
// The constants are powers of x modulo the (bit-reflected) CRC-32 polynomial.
KYR_FOLDING_TARGET std::uint32_t FoldCrc32(std::uint32_t state, const unsigned char* bytes,
                                           std::size_t size) {
  __m128i x1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = Load(bytes + 16);
  __m128i x3 = Load(bytes + 32);
  __m128i x4 = Load(bytes + 48);
  bytes += 64;
  size -= 64;
  const __m128i by64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  for (; size >= 64; bytes += 64, size -= 64) {
    x1 = Fold(x1, by64, Load(bytes));
    x2 = Fold(x2, by64, Load(bytes + 16));
    x3 = Fold(x3, by64, Load(bytes + 32));
    x4 = Fold(x4, by64, Load(bytes + 48));
  }
  const __m128i by16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  x1 = Fold(x1, by16, x2);
  x1 = Fold(x1, by16, x3);
  x1 = Fold(x1, by16, x4);
  for (; size >= 16; bytes += 16, size -= 16) x1 = Fold(x1, by16, Load(bytes));

  // 128 bits to 64, then to 32 (each step also appends 32 zero bits), then the Barrett
  // reduction.
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by16, 0x10));
  const __m128i shifted = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), _mm_set_epi64x(0, 0x163cd6124), 0x00);
  x1 = _mm_xor_si128(x1, shifted);
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return can;
}

#endif

std::uint32_t TableCrc32(std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
  uLong value = crc;
  while (size > 0) {
    const uInt take = static_cast<uInt>(
        std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    value = crc32(value, bytes, take);
    bytes += take;
    size -= take;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// Large pieces go through FoldCrc32 where the processor multiplies without carries (about
// four times as fast as zlib's tables here); the rest, and every piece elsewhere, through zlib.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
#ifdef KYR_CRC_FOLDING
  if (size >= 256 && CanFold()) {
    const std::size_t folded = size & ~std::size_t{15};
    crc = ~FoldCrc32(~crc, bytes, folded);
    bytes += folded;
    size -= folded;
  }
#endif
  return TableCrc32(crc, bytes, size);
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
