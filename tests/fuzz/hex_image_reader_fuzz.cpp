// Feeds any text to the embedded image reader as the lines of Memo1, with any buffer capacity.
//
// Input: two bytes of capacity (little-endian, 0 to 65535), then the memo's text, split into lines
// as the window splits it. The buffer has exactly that capacity and lives on the heap, so a read or
// write past it, or past a line, stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/form1.h"
#include "image/hex_image_reader.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "sim/test_driver.h"

namespace {

// The reader takes its lines from the window, so the emulated machine runs with the window made,
// once for the whole run: the reader keeps nothing between calls.
void MakeWorld() {
  static sim::TestDriver* driver = [] {
    auto* made = new sim::TestDriver();
    made->Start([] { Application->CreateForm(Form1); });
    return made;
  }();
  (void)driver;
}

// HexField must read exactly what the C library's conversion reads from the field's characters
// alone: the field copied into a zero-filled work area, nothing beyond the line.
void CheckHexField(const std::string& line, int position, int width) {
  char work[17] = {};
  for (int i = 0; i < width; ++i) {
    const std::size_t at = static_cast<std::size_t>(position) + static_cast<std::size_t>(i);
    if (at >= line.size())
      break;
    work[i] = line[at];
  }
  const auto expected = static_cast<std::uint32_t>(std::strtoul(work, nullptr, 16));
  if (HexField(line, position, width) != expected)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  MakeWorld();

  const std::uint32_t capacity = data[0] | (static_cast<std::uint32_t>(data[1]) << 8);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  TStrings& lines = *Form1->Memo1->Lines();
  lines.SetText(text);

  for (int index = 0; index < lines.Count() && index < 8; ++index) {
    const std::string& line = lines[index];
    for (int position : {0, 1, 3, 7, 9, static_cast<int>(line.size()) - 1}) {
      if (position < 0)
        continue;
      CheckHexField(line, position, 2);
      CheckHexField(line, position, 4);
    }
  }

  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  const bool ok = ParseHexImage(capacity, buffer.get(), start, length);
  // Every record was placed inside the buffer, the one at the highest address included.
  if (ok && length > capacity)
    std::abort();
  return 0;
}
