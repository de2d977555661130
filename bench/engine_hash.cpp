// Throughput of the two block hashes over one block (1 MiB) of data.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/MurmurHash.h"

namespace {

// The block is 1,048,576 bytes from a Mersenne Twister seeded with 1, so every run and every hash
// sees the same data; each byte keeps the low 8 bits of one draw.
std::vector<unsigned char> Block() {
  std::vector<unsigned char> data(1048576);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  return data;
}

void BM_MurmurHash3(benchmark::State& state) {
  const auto data = Block();
  for (auto _ : state) benchmark::DoNotOptimize(MurmurHash3(data.data(), data.size(), 32768));
  // Bytes per run are iterations times the block size, so the report gives throughput: 1,000
  // iterations count as 1,048,576,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_MurmurHash3);

void BM_Crc32CTable(benchmark::State& state) {
  const auto data = Block();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32CTable(32768, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Crc32CTable);

void BM_Crc32CHardware(benchmark::State& state) {
  // Without the instruction the run is marked skipped and returns before its timing loop.
  if (!Crc32CHardwareAvailable()) {
    state.SkipWithError("no CRC-32C instruction on this processor");
    return;
  }
  const auto data = Block();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32CHardware(32768, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Crc32CHardware);

}  // namespace
