// The checksum of one report's 64 bytes, computed for every report the tool sends and every
// answer it checks.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "protocol/packets.h"

namespace {

void BM_PacketChecksum64(benchmark::State& state) {
  // A data report's bytes after the report ID: varied values, so no byte pattern is favoured.
  std::array<std::uint8_t, ReportLength - 1> report{};
  std::uint32_t seed = 0x2545F491u;
  for (auto& byte : report) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(report.data());
    std::uint16_t sum = PacketChecksum(report.data(), static_cast<int>(report.size()));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(report.size()));
}
BENCHMARK(BM_PacketChecksum64);

}  // namespace
