#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/MurmurHash.h"

namespace {

TEST(HashTest, MurmurHash3KnownValues) {
  EXPECT_EQ(MurmurHash3("", 0, 0), 0u);
  EXPECT_EQ(MurmurHash3("", 0, 1), 0x514E28B7u);
  EXPECT_EQ(MurmurHash3("", 0, 0xffffffffu), 0x81F16F39u);
  EXPECT_EQ(MurmurHash3("\0\0\0\0", 4, 0), 0x2362F9DEu);
  EXPECT_EQ(MurmurHash3("aaaa", 4, 0x9747b28c), 0x5A97808Au);
  EXPECT_EQ(MurmurHash3("abc", 3, 0x9747b28c), 0xC84A62DDu);
  EXPECT_EQ(MurmurHash3("Hello, world!", 13, 0x9747b28c), 0x24884CBAu);
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(MurmurHash3(fox.data(), fox.size(), 0x9747b28c), 0x2FA826CDu);
}

TEST(HashTest, Crc32cKnownValuesAndContinuation) {
  EXPECT_EQ(Crc32C(0, "123456789", 9), 0xE3069283u);
  EXPECT_EQ(Crc32CTable(0, "123456789", 9), 0xE3069283u);
  EXPECT_EQ(Crc32C(0, "", 0), 0u);
  std::mt19937 rng(42);
  std::string data(100003, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  const std::uint32_t whole = Crc32CTable(32768, data.data(), data.size());
  for (std::size_t cut : {0u, 1u, 7u, 8u, 4097u, 100003u}) {
    const std::uint32_t first = Crc32CTable(32768, data.data(), cut);
    EXPECT_EQ(Crc32CTable(first, data.data() + cut, data.size() - cut), whole) << cut;
    EXPECT_EQ(Crc32C(Crc32C(32768, data.data(), cut), data.data() + cut, data.size() - cut), whole);
  }
  if (Crc32CHardwareAvailable()) {
    for (std::size_t len = 0; len < 70; ++len)
      EXPECT_EQ(Crc32CHardware(5, data.data() + 3, len), Crc32CTable(5, data.data() + 3, len));
  }
}

}  // namespace

namespace {

// The one-pass form gives exactly the two hashes computed on their own, for every length
// remainder and any continued CRC.
TEST(HashTest, OnePassHashesMatchTheSeparateOnes) {
  std::mt19937 rng(5);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  for (std::size_t len : {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16, 17, 31, 32768, 69999}) {
    for (std::uint32_t previous : {0u, 32768u, 0xFFFFFFFFu}) {
      std::uint32_t h = 1, c = 1;
      MurmurHash3AndCrc32C(data.data() + 1, len, 32768, previous, h, c);
      EXPECT_EQ(h, MurmurHash3(data.data() + 1, len, 32768)) << len;
      EXPECT_EQ(c, Crc32CTable(previous, data.data() + 1, len)) << len;
    }
  }
}

}  // namespace
