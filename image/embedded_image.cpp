/*
 * Copies the lines of the installed memo and hands them to ReadHexImage, with a callback that
 * keeps window messages flowing during the read.
 */
#include "image/embedded_image.h"

#include <string>
#include <vector>

#include "image/hex_image_reader.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/strings.h"

namespace {

// Held without ownership: nothing here deletes it, so it must be replaced or set to null before
// the memo is destroyed.
TMemo* InstalledMemo = nullptr;

}  // namespace

void InstallEmbeddedImage(TMemo* memo) {
  InstalledMemo = memo;
}

bool ParseHexImage(std::uint32_t capacity, std::uint8_t* buffer, std::uint32_t& startAddress,
                   std::uint32_t& length) {
  if (InstalledMemo == nullptr) {
    return false;
  }

  // Handlers run while messages are pumped and could change the memo; the reader reads this copy.
  const TStrings& memo = *InstalledMemo->Lines();
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(memo.Count()));
  for (int index = 0; index < memo.Count(); ++index) {
    lines.push_back(memo[index]);
  }
  // Without an Application the read goes on and simply pumps nothing.
  return ReadHexImage(lines, capacity, buffer, startAddress, length, [] {
    if (Application != nullptr) {
      Application->ProcessMessages();
    }
  });
}
