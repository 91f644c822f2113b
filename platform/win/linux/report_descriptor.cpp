/*
 * Fetches a hidraw node's report descriptor with two ioctls, first its size and then its bytes,
 * and walks the items until a Report ID turns up. A failed ioctl answers false.
 */
#include "platform/win/linux/report_descriptor.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

namespace linux_win {

bool UsesNumberedReports(const std::uint8_t* descriptor, std::size_t size) {
  constexpr std::uint8_t kLongItem = 0xFE;
  constexpr std::uint8_t kReportIdTag = 0x84;  // global item, tag 8, size bits masked off
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t prefix = descriptor[at];
    if (prefix == kLongItem) {
      if (at + 1 >= size) {
        return false;
      }
      // A long item is prefix, size byte, tag, then data: a size byte of 5 moves on 8 bytes.
      at += 3 + descriptor[at + 1];
      continue;
    }
    if ((prefix & 0xFC) == kReportIdTag) {
      return true;
    }
    // Size code 3 means four data bytes, so prefix 0x27 moves on 5.
    const std::size_t dataSize = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
    at += 1 + dataSize;
  }
  return false;
}

bool NodeUsesNumberedReports(int fd) {
  int size = 0;
  if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
    return false;
  }
  hidraw_report_descriptor descriptor{};
  descriptor.size = static_cast<__u32>(size);
  if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
    return false;
  }
  return UsesNumberedReports(descriptor.value, descriptor.size);
}

}  // namespace linux_win
