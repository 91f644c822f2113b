// The controller's reports as they cross the wire, seen from the device: its two identities, the
// report size, the update-mode request, the bootloader's command codes and how much image a
// request carries. The device models (the built-in controller, and updater-sim's count of the
// traffic to the bootloader) read and write reports through these.
//
// Written here on purpose instead of taken from protocol/: a model that used the layouts of the
// code under test would share that code's mistakes, and a wrong command code or chunk size would
// pass every test. Keep these as the device defines them, independently of the updater.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// The controller's two identities: its bootloader, and the game controller in normal mode.
inline constexpr std::uint16_t kBootloaderVid = 0x4B31;
inline constexpr std::uint16_t kBootloaderPid = 0x9C02;
inline constexpr std::uint16_t kPadVid = 0x4B32;
inline constexpr std::uint16_t kPadPid = 0x7E21;

// Every report, both ways: the report ID, then 64 bytes.
inline constexpr std::size_t kReportSize = 65;

// The update-mode request is recognised by its first 29 bytes; the rest is not examined.
inline constexpr std::uint8_t kModeRequestPrefix[29] = {
    0x09, 0x00, 0x00, 0x29, 0x00, 0x0F, 0x64, 0x64, 0x64, 0x64, 0xFF, 0x00, 0x00, 'Q', 'L',
    'N',  'B',  ' ',  'C',  'o',  'd',  'e',  ' ',  'U',  'p',  'd',  'a',  't',  'e'};

// A bootloader request: report ID, command code (32 bits, little-endian), packet number (32
// bits), then the command's payload.
inline constexpr std::uint32_t kCmdContinuation = 0x00;
inline constexpr std::uint32_t kCmdWriteApplication = 0xA0;
inline constexpr std::uint32_t kCmdQueryConfig = 0xA2;
inline constexpr std::uint32_t kCmdSync = 0xA4;
inline constexpr std::uint32_t kCmdQueryVersion = 0xA6;
inline constexpr std::uint32_t kCmdSetFlashSize = 0xAA;
inline constexpr std::uint32_t kCmdStartApplication = 0xAB;
inline constexpr std::uint32_t kCmdQueryDeviceId = 0xB1;
inline constexpr std::uint32_t kCmdQueryChecksum = 0xC8;
inline constexpr std::uint32_t kCmdRewind = 0xFF;

// Image bytes carried by the request that opens the write and by each continuation.
inline constexpr std::uint32_t kOpeningChunk = 48;
inline constexpr std::uint32_t kContinuationChunk = 56;

}  // namespace sim
