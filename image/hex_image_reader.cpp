#include "image/hex_image_reader.h"

#include <algorithm>
#include <cstddef>

namespace {

// Record types the reader acts on; every other type is passed over unchecked.
constexpr std::uint32_t DataRecord = 0x00;
constexpr std::uint32_t EndOfFileRecord = 0x01;
constexpr std::uint32_t SegmentAddressRecord = 0x02;
constexpr std::uint32_t LinearAddressRecord = 0x04;

// Character positions of a record's fields.
constexpr std::size_t CountPosition = 1;
constexpr std::size_t AddressPosition = 3;
constexpr std::size_t TypePosition = 7;
constexpr std::size_t DataPosition = 9;

// The conversion works on a copy of the field in a work area of this many characters, so it can
// never run past the field into the rest of the line.
constexpr std::size_t WorkAreaSize = 16;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// HexField for any position a record can name: data bytes of a long record lie beyond what an
// int holds when the declared count is large, and those characters are simply absent.
std::uint32_t FieldAt(const std::string& line, std::size_t position, std::size_t width) {
  // Zero-filled, one character longer than any field copied into it, so the conversion always
  // meets a terminating zero inside the work area.
  char work[WorkAreaSize + 1] = {};
  const std::size_t copied = std::min(width, WorkAreaSize);
  for (std::size_t i = 0; i < copied; ++i) {
    if (position >= line.size() || i >= line.size() - position) {
      break;  // absent from here on
    }
    work[i] = line[position + i];
  }

  std::size_t at = 0;
  while (IsSpace(work[at])) {
    ++at;
  }
  bool negative = false;
  if (work[at] == '+' || work[at] == '-') {
    negative = work[at] == '-';
    ++at;
  }
  // A prefix counts only when a digit follows it; "0x" alone reads as the digit 0.
  if (work[at] == '0' && (work[at + 1] == 'x' || work[at + 1] == 'X') &&
      HexDigitValue(work[at + 2]) >= 0) {
    at += 2;
  }
  std::uint32_t value = 0;
  for (int digit; (digit = HexDigitValue(work[at])) >= 0; ++at) {
    value = value * 16u + static_cast<std::uint32_t>(digit);
  }
  return negative ? 0u - value : value;
}

enum class AddressMode { None, Segment, Linear };

// The extended-address state of one pass.
struct AddressExtension {
  AddressMode mode = AddressMode::None;
  std::uint32_t value = 0;

  void Set(std::uint32_t type, const std::string& line) {
    mode = type == SegmentAddressRecord ? AddressMode::Segment : AddressMode::Linear;
    value = FieldAt(line, DataPosition, 4);
  }
  std::uint32_t Effective(std::uint32_t recordAddress) const {
    switch (mode) {
      case AddressMode::Segment:
        return recordAddress + value * 16u;
      case AddressMode::Linear:
        return recordAddress + value * 65536u;
      case AddressMode::None:
        break;
    }
    return recordAddress;
  }
};

struct RecordHeader {
  std::uint32_t count;
  std::uint32_t address;
  std::uint32_t type;
};

bool StartsRecord(const std::string& line) {
  return !line.empty() && line[0] == ':';
}

RecordHeader ReadHeader(const std::string& line) {
  return {FieldAt(line, CountPosition, 2), FieldAt(line, AddressPosition, 4),
          FieldAt(line, TypePosition, 2)};
}

struct Extent {
  std::uint32_t lowest = 0;
  std::uint32_t highest = 0;
  std::uint32_t countAtHighest = 0;
  bool anyData = false;
  bool endOfFile = false;
};

// Finds the image's extent so the placing pass can put every record at its offset in one sweep.
// False when a line does not begin a record: nothing has been touched then.
bool MeasureImage(const std::vector<std::string>& lines, const HexImagePump& pump, Extent& extent) {
  AddressExtension extension;
  for (std::size_t index = 0; index < lines.size() && !extent.endOfFile; ++index) {
    const std::string& line = lines[index];
    if (!StartsRecord(line)) {
      return false;
    }
    const RecordHeader header = ReadHeader(line);
    if (header.type == DataRecord) {
      const std::uint32_t address = extension.Effective(header.address);
      if (!extent.anyData) {
        extent = {address, address, header.count, true, false};
      }
      if (address < extent.lowest) {
        extent.lowest = address;
      }
      if (address > extent.highest) {
        extent.highest = address;
        extent.countAtHighest = header.count;
      }
    } else if (header.type == EndOfFileRecord) {
      extent.endOfFile = true;
    } else if (header.type == SegmentAddressRecord || header.type == LinearAddressRecord) {
      extension.Set(header.type, line);
    }
    // Keeps the window repainting while the image is read.
    pump();
  }
  return true;
}

// Places one data record's bytes at offset; false when they do not fit or the checksum differs.
// The bytes are placed before the checksum is known, so a damaged record leaves them behind.
bool PlaceDataRecord(const std::string& line, const RecordHeader& header, std::uint32_t offset,
                     std::uint32_t capacity, std::uint8_t* buffer) {
  // Written so that nothing can wrap: offset + count may exceed 32 bits.
  if (offset >= capacity || header.count > capacity - offset) {
    return false;
  }
  std::uint8_t sum = static_cast<std::uint8_t>((header.address >> 8) + header.address +
                                               header.count + header.type);
  std::size_t position = DataPosition;
  for (std::uint32_t i = 0; i < header.count; ++i, position += 2) {
    const std::uint8_t byte = static_cast<std::uint8_t>(FieldAt(line, position, 2));
    buffer[offset + i] = byte;
    sum = static_cast<std::uint8_t>(sum + byte);
  }
  const std::uint8_t expected = static_cast<std::uint8_t>(0u - sum);
  return expected == static_cast<std::uint8_t>(FieldAt(line, position, 2));
}

bool PlaceImage(const std::vector<std::string>& lines, const HexImagePump& pump,
                std::uint32_t startAddress, std::uint32_t capacity, std::uint8_t* buffer) {
  AddressExtension extension;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (!StartsRecord(line)) {
      return false;
    }
    const RecordHeader header = ReadHeader(line);
    if (header.type == DataRecord) {
      const std::uint32_t offset = extension.Effective(header.address) - startAddress;
      if (!PlaceDataRecord(line, header, offset, capacity, buffer)) {
        return false;
      }
      pump();
    } else if (header.type == EndOfFileRecord) {
      return true;
    } else if (header.type == SegmentAddressRecord || header.type == LinearAddressRecord) {
      extension.Set(header.type, line);
    }
  }
  // The measuring pass saw an end-of-file record in the same lines, so this is never reached.
  return false;
}

}  // namespace

std::uint32_t HexField(const std::string& line, int position, int width) {
  if (position < 0 || width <= 0) {
    return 0;  // names no character of the line
  }
  return FieldAt(line, static_cast<std::size_t>(position), static_cast<std::size_t>(width));
}

bool ReadHexImage(const std::vector<std::string>& lines, std::uint32_t capacity,
                  std::uint8_t* buffer, std::uint32_t& startAddress, std::uint32_t& length,
                  const HexImagePump& pump) {
  Extent extent;
  if (!MeasureImage(lines, pump, extent)) {
    return false;
  }
  startAddress = extent.lowest;
  length = extent.anyData ? extent.highest - extent.lowest + extent.countAtHighest : 0;
  if (!extent.endOfFile) {
    return false;
  }

  std::fill_n(buffer, capacity, std::uint8_t{0});
  return PlaceImage(lines, pump, startAddress, capacity, buffer);
}
