/*
 * MurmurHash3 x86_32 and CRC-32C, with a table CRC (slicing-by-8) and an SSE4.2 instruction CRC
 * chosen at run time. On x86-64 the combined function walks the data once, feeding each 8-byte
 * word to both the CRC instruction and two Murmur body steps. It then finishes the tail with the
 * shared MurmurFinish and a continued hardware CRC.
 */
#include "engine/MurmurHash.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define VELTROSA_X86 1
#endif

namespace {

inline std::uint32_t Rotl32(std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline std::uint32_t LoadLe32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

inline std::uint32_t FMix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// Eight tables for slicing-by-8, built once.
struct CrcTables {
  std::uint32_t t[8][256];
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Bitwise CRC of the single byte i with the polynomial named in the header, the basis of the
      // other seven tables.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
  }
};

const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

}  // namespace

namespace {

constexpr std::uint32_t MurmurC1 = 0xcc9e2d51u, MurmurC2 = 0x1b873593u;

// One body word of MurmurHash3.
inline std::uint32_t MurmurStep(std::uint32_t h, std::uint32_t k) {
  k *= MurmurC1;
  k = Rotl32(k, 15);
  k *= MurmurC2;
  h ^= k;
  h = Rotl32(h, 13);
  return h * 5 + 0xe6546b64u;
}

// The tail bytes (len & 3 of them at `tail`) and the finalisation.
std::uint32_t MurmurFinish(std::uint32_t h, const unsigned char* tail, std::size_t len) {
  const std::uint32_t c1 = MurmurC1, c2 = MurmurC2;
  std::uint32_t k = 0;
  switch (len & 3) {
    case 3: k ^= std::uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= std::uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = Rotl32(k, 15);
      k *= c2;
      h ^= k;
  }
  h ^= static_cast<std::uint32_t>(len);
  return FMix32(h);
}

}  // namespace

std::uint32_t MurmurHash3(const void* data, std::size_t len, std::uint32_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  const std::size_t nblocks = len / 4;
  std::uint32_t h = seed;
  for (std::size_t i = 0; i < nblocks; ++i) h = MurmurStep(h, LoadLe32(p + 4 * i));
  return MurmurFinish(h, p + nblocks * 4, len);
}

std::uint32_t Crc32CTable(std::uint32_t previous, const void* data, std::size_t len) {
  const auto& t = Tables().t;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t c = ~previous;
  while (len >= 8) {
    // The running CRC is folded into the first four bytes only, since it is 32 bits wide.
    const std::uint32_t lo = LoadLe32(p) ^ c;
    const std::uint32_t hi = LoadLe32(p + 4);
    c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
        t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
    p += 8;
    len -= 8;
  }
  while (len--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xff];
  return ~c;
}

#ifdef VELTROSA_X86
__attribute__((target("sse4.2")))
std::uint32_t Crc32CHardware(std::uint32_t previous, const void* data, std::size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t c = ~previous;
#if defined(__x86_64__)
  // The 64-bit instruction takes and returns a 64-bit value whose upper half stays zero, so the
  // cast back loses nothing.
  std::uint64_t c64 = c;
  while (len >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    c64 = _mm_crc32_u64(c64, v);
    p += 8;
    len -= 8;
  }
  c = static_cast<std::uint32_t>(c64);
#endif
  while (len >= 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    c = _mm_crc32_u32(c, v);
    p += 4;
    len -= 4;
  }
  while (len--) c = _mm_crc32_u8(c, *p++);
  return ~c;
}

bool Crc32CHardwareAvailable() {
  // Tested once and cached in a static.
  static const bool available = __builtin_cpu_supports("sse4.2");
  return available;
}
#else
std::uint32_t Crc32CHardware(std::uint32_t previous, const void* data, std::size_t len) {
  return Crc32CTable(previous, data, len);
}
bool Crc32CHardwareAvailable() { return false; }
#endif

std::uint32_t Crc32C(std::uint32_t previous, const void* data, std::size_t len) {
  return Crc32CHardwareAvailable() ? Crc32CHardware(previous, data, len)
                                   : Crc32CTable(previous, data, len);
}

#if defined(__x86_64__)
namespace {

__attribute__((target("sse4.2")))
void MurmurAndCrcHardware(const void* data, std::size_t len, std::uint32_t seed,
                          std::uint32_t previous, std::uint32_t& hash, std::uint32_t& crc) {
  const auto* p = static_cast<const unsigned char*>(data);
  const std::size_t words = len / 8;
  std::uint32_t h = seed;
  // Inverted here; the matching inversion comes when the tail CRC below inverts it back.
  std::uint64_t c = static_cast<std::uint32_t>(~previous);
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t v;
    std::memcpy(&v, p + 8 * i, 8);
    c = _mm_crc32_u64(c, v);
    h = MurmurStep(h, LoadLe32(p + 8 * i));
    h = MurmurStep(h, LoadLe32(p + 8 * i + 4));
  }
  std::size_t done = words * 8;
  // Murmur reads 4-byte blocks. Example: with len 15 one 8-byte word is done, 7 bytes remain, one
  // more block brings done to 12, and MurmurFinish takes the 3 = len & 3 tail bytes.
  if (len - done >= 4) {
    h = MurmurStep(h, LoadLe32(p + done));
    done += 4;
  }
  hash = MurmurFinish(h, p + done, len);
  // Passing ~c makes Crc32CHardware start from c itself, continuing the CRC over the 0 to 7 bytes
  // after the last whole word.
  crc = Crc32CHardware(~static_cast<std::uint32_t>(c), p + words * 8, len - words * 8);
}

}  // namespace
#endif

void MurmurHash3AndCrc32C(const void* data, std::size_t len, std::uint32_t seed,
                          std::uint32_t previous, std::uint32_t& hash, std::uint32_t& crc) {
#if defined(__x86_64__)
  if (Crc32CHardwareAvailable()) {
    MurmurAndCrcHardware(data, len, seed, previous, hash, crc);
    return;
  }
#endif
  // Without the instruction the two are computed in separate passes, with the same results.
  hash = MurmurHash3(data, len, seed);
  crc = Crc32C(previous, data, len);
}
