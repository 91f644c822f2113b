// Feeds any text to the Intel HEX reader as lines, with any buffer capacity.
//
// Input: two bytes of capacity (little-endian, 0 to 65535), then the text, split into lines as the
// window splits its memo's text. The buffer has exactly that capacity and lives on the heap, so a
// read or write past it, or past a line, stops the run. The reader is handed its lines, so no
// window and no emulated machine take part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/hex_image_reader.h"
#include "platform/widgets/strings.h"

namespace {

// HexField must read exactly what the C library's conversion reads from the field's characters
// alone: the field copied into a zero-filled work area, nothing beyond the line.
void CheckHexField(const std::string& line, int position, int width) {
  char work[17] = {};
  for (int i = 0; i < width; ++i) {
    const std::size_t at = static_cast<std::size_t>(position) + static_cast<std::size_t>(i);
    if (at >= line.size()) {
      break;
    }
    work[i] = line[at];
  }
  const auto expected = static_cast<std::uint32_t>(std::strtoul(work, nullptr, 16));
  if (HexField(line, position, width) != expected) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }

  const std::uint32_t capacity = data[0] | (static_cast<std::uint32_t>(data[1]) << 8);
  TStringList split;
  split.SetText(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  std::vector<std::string> lines;
  for (int index = 0; index < split.Count(); ++index) {
    lines.push_back(split[index]);
  }

  for (std::size_t index = 0; index < lines.size() && index < 8; ++index) {
    const std::string& line = lines[index];
    for (int position : {0, 1, 3, 7, 9, static_cast<int>(line.size()) - 1}) {
      if (position < 0) {
        continue;
      }
      CheckHexField(line, position, 2);
      CheckHexField(line, position, 4);
    }
  }

  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::size_t pumps = 0;
  const bool ok = ReadHexImage(lines, capacity, buffer.get(), start, length, [&pumps] { ++pumps; });
  // Every record was placed inside the buffer, the one at the highest address included.
  if (ok && length > capacity) {
    std::abort();
  }
  // One pump a line measured and one a record placed: never more than twice the lines.
  if (pumps > 2 * lines.size()) {
    std::abort();
  }
  return 0;
}
