// Whether a HID device numbers its reports. Windows always hands a read report ID first (0 for a
// device that does not number its reports); hidraw leaves the ID out for such devices, so reads
// from them get a 0 put in front. Writes need no change: hidraw, like Windows, takes the report ID
// as the first byte and drops a 0 before sending.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linux_win {

// True when the descriptor holds a Report ID item.
bool UsesNumberedReports(const std::uint8_t* descriptor, std::size_t size);

// Reads the descriptor of an open hidraw node; a node whose descriptor cannot be read is taken
// to use unnumbered reports, as the controller does.
bool NodeUsesNumberedReports(int fd);

}  // namespace linux_win
