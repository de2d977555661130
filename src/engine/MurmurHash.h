#pragma once
// The two 32-bit block hashes of the exact comparison: MurmurHash3 (x86, 32-bit variant)
// and CRC-32C (Castagnoli, reflected 0x82F63B78) in its continuable form.
#include <cstddef>
#include <cstdint>

// MurmurHash3 x86_32 of `len` bytes with `seed`; body words are read little-endian.
std::uint32_t MurmurHash3(const void* data, std::size_t len, std::uint32_t seed);

// CRC-32C continuing from `previous` (the CRC of the data before): inverted before and after
// the bytes, so Crc32C(Crc32C(0, a), b) == Crc32C(0, a + b). Uses the processor's CRC-32C
// instruction when there is one, else the table method; both give the same values.
std::uint32_t Crc32C(std::uint32_t previous, const void* data, std::size_t len);

// Both at once over the same bytes: hash = MurmurHash3(data, len, seed) and
// crc = Crc32C(previous, data, len), in one pass (the CRC instruction runs in the shadow of
// the hash's dependency chain).
void MurmurHash3AndCrc32C(const void* data, std::size_t len, std::uint32_t seed,
                          std::uint32_t previous, std::uint32_t& hash, std::uint32_t& crc);

// The two implementations on their own (for tests and benchmarks).
std::uint32_t Crc32CTable(std::uint32_t previous, const void* data, std::size_t len);
// Only valid when Crc32CHardwareAvailable() is true.
std::uint32_t Crc32CHardware(std::uint32_t previous, const void* data, std::size_t len);
bool Crc32CHardwareAvailable();
