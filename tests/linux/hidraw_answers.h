// What every emulated hidraw node of an umockdev test bed does alike, shared by the Linux device
// system's tests (fake_hidraw_bed) and the controller bed (tests/bed/kernel_device_mirror): the
// sysfs names written with printf-style numbers, glib's strings taken over, and the answers to the
// queries that describe a HID device. umockdev's header is the caller's: its glib macros must stay
// out of the tests that include win_api.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _UMockdevIoctlClient;
typedef char gchar;

namespace hidraw_answers {

// format with up to three unsigned numbers, as sysfs names and attributes are written.
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0);
// A copy of a string glib handed over, freed; "" for none.
std::string Take(gchar* text);

// Answers HIDIOCGRAWINFO (a USB device with these IDs), HIDIOCGRDESCSIZE and HIDIOCGRDESC (this
// report descriptor) and returns true; false, the request left unanswered, for any other. A result
// buffer that cannot be reached ends the request with EFAULT.
bool AnswerDescriptionQuery(_UMockdevIoctlClient* client, std::uint16_t vendorId,
                            std::uint16_t productId, const std::vector<std::uint8_t>& descriptor);

}  // namespace hidraw_answers
