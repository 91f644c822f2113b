// Reading the Intel HEX image embedded in the window: the field reader alone over every field of
// every line, and the whole reader as an update run calls it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/form1.h"
#include "bench/bench_world.h"
#include "image/embedded_image.h"
#include "image/hex_image_reader.h"
#include "image/image_loading.h"
#include "platform/widgets/controls.h"

namespace {

// The embedded image's lines as the window holds them.
std::vector<std::string> EmbeddedLines() {
  bench::World();
  std::vector<std::string> lines;
  TStrings* memo = Form1->Memo1->Lines();
  for (int i = 0; i < memo->Count(); ++i) {
    lines.push_back((*memo)[i]);
  }
  return lines;
}

// Every field of every record: count, address, type, the data bytes and the checksum.
void BM_HexFieldEmbeddedImage(benchmark::State& state) {
  const std::vector<std::string> lines = EmbeddedLines();
  std::int64_t fields = 0;
  for (auto _ : state) {
    std::uint32_t sum = 0;
    fields = 0;
    for (const std::string& line : lines) {
      if (line.size() < 11 || line[0] != ':') {
        continue;
      }
      const std::uint32_t count = HexField(line, 1, 2);
      sum += count + HexField(line, 3, 4) + HexField(line, 7, 2);
      fields += 3;
      for (std::uint32_t i = 0; i <= count && 9 + 2 * i + 2 <= line.size(); ++i, ++fields) {
        sum += HexField(line, static_cast<int>(9 + 2 * i), 2);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * fields);
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_HexFieldEmbeddedImage);

void BM_ParseHexImageEmbedded(benchmark::State& state) {
  bench::World();
  std::vector<std::uint8_t> buffer(ImageCapacity);
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  for (auto _ : state) {
    const bool ok = ParseHexImage(ImageCapacity, buffer.data(), start, length);
    if (!ok) {
      state.SkipWithError("the embedded image did not read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
  state.counters["image_bytes"] = length;
}
BENCHMARK(BM_ParseHexImageEmbedded);

}  // namespace
