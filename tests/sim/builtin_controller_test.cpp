// The built-in controller as the tool meets it: through the Windows API subset, on the emulated
// bus, with its answers, its flash, its re-enumeration and its faults.
#include "sim/builtin_controller.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/win_api.h"
#include "sim/emulated_windows/emulated_system.h"
#include "sim/test_driver.h"
#include "tests/support/support.h"

namespace sim {
namespace {

using testing_support::Le16;
using testing_support::Le32;
using testing_support::PutLe32;
using testing_support::ReportChecksum;
using testing_support::Request;

// Drives a simulated controller with 65-byte reports and checks both its answers and the
// statistics it records. The Controller fixture plugs the device, opens a path and offers Write,
// Read and Exchange; Queries and Faults run the same fixture over tables of cases. A report has
// its ID in byte 0, the code of a request or the echoed checksum of an answer from byte 1, the
// number from byte 5 and the payload from byte 9. Time checks compare exact differences of
// driver.Elapsed(), so an extra exchange between the two readings changes the result.
constexpr win::DWORD kRw = win::GENERIC_READ | win::GENERIC_WRITE;
constexpr win::DWORD kShare = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE;
// With the overlapped flag a read or write may return at once with ERROR_IO_PENDING, which is why
// Write and Read each pass an OVERLAPPED and handle that error apart from real failures.
constexpr win::DWORD kOverlapped = win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL;
const char* const kBootPath =
    R"(\\?\hid#vid_4b31&pid_9c02#pad#{4d1e55b2-f16f-11cf-88cb-001111000030})";
const char* const kPadUsbPath =
    R"(\\?\usb#vid_4b32&pid_7e21#pad#{a5dcbf10-6530-11d2-901f-00c04fb951ed})";

// The sum is 32 bits wide and not cut to the 16 bits an answer carries. The direct comparisons
// below hold because their ranges are short: 130 bytes give at most 130 * 255 = 33150. A range
// that can pass 65535 needs a cast first.
std::uint32_t Sum(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t n) {
  return std::accumulate(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                         bytes.begin() + static_cast<std::ptrdiff_t>(from + n), 0u);
}

class Controller : public ::testing::Test {
 protected:
  // Opens the bootloader path whatever the options say, so a test that starts the device as a game
  // controller has to plug it through the driver and call Open itself.
  void Plug(ControllerOptions options = {}) {
    driver.PlugController(options);
    Open(kBootPath);
  }
  // Replaces the current handle, closing the old one first, so a test can call it again after the
  // device has come back under another path. TearDown closes whichever handle is held last.
  void Open(const char* path) {
    if (handle != nullptr) {
      win::CloseHandle(handle);
    }
    handle = win::CreateFileA(path, kRw, kShare, nullptr, win::OPEN_EXISTING, kOverlapped, nullptr);
    ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (handle != nullptr) {
      win::CloseHandle(handle);
    }
  }

  // Writes a report; false when the write failed or stayed pending past 1000 ms.
  bool Write(const std::vector<std::uint8_t>& report) {
    win::OVERLAPPED ov{};
    ov.hEvent = writeEvent;
    if (win::WriteFile(handle, report.data(), static_cast<win::DWORD>(report.size()), nullptr,
                       &ov)) {
      return true;
    }
    // The error is taken before any other API call can overwrite it, and is kept in a member for
    // the test to look at.
    lastWriteError = win::GetLastError();
    if (lastWriteError != win::ERROR_IO_PENDING) {
      return false;
    }
    return win::WaitForSingleObject(writeEvent, 1000) == win::WAIT_OBJECT_0;
  }
  // The next input report, or nullopt after limitMs without one (the read is then cancelled).
  std::optional<std::vector<std::uint8_t>> Read(std::uint32_t limitMs = 5000) {
    std::vector<std::uint8_t> buffer(256, 0);
    win::OVERLAPPED ov{};
    win::DWORD got = 0;
    if (!win::ReadFile(handle, buffer.data(), 65, &got, &ov)) {
      if (win::GetLastError() != win::ERROR_IO_PENDING) {
        return std::nullopt;
      }
      // The loop polls without sleeping, so it ends only because time passes within the calls it
      // makes. The unsigned difference below stays right even if the tick count wraps.
      const win::DWORD start = win::GetTickCount();
      while (!win::GetOverlappedResult(handle, &ov, &got, win::FALSE)) {
        if (win::GetLastError() != win::ERROR_IO_INCOMPLETE) {
          return std::nullopt;
        }
        if (win::GetTickCount() - start > limitMs) {
          // Cancelling is not enough to leave: the buffer and the OVERLAPPED are locals, so the
          // waiting call below must first see the read finish. A read left pending would also take
          // the report meant for the next Read.
          win::CancelIoEx(handle, &ov);
          if (!win::GetOverlappedResult(handle, &ov, &got, win::TRUE)) {
            return std::nullopt;
          }
          break;  // completed late after all
        }
      }
    }
    // The length becomes what really arrived, which is how a test tells a 64-byte answer from a
    // full one of 65.
    buffer.resize(got);
    return buffer;
  }
  // Gives nullopt both for a failed write and for a missing answer. Tests that must tell these
  // apart call Write and Read themselves.
  std::optional<std::vector<std::uint8_t>> Exchange(const std::vector<std::uint8_t>& request,
                                                    std::uint32_t limitMs = 5000) {
    if (!Write(request)) {
      return std::nullopt;
    }
    return Read(limitMs);
  }
  // The answer every request gets: report ID 0, echoed checksum, number + 1.
  void ExpectAnswers(const std::vector<std::uint8_t>& answer,
                     const std::vector<std::uint8_t>& request) {
    // This has to be an ASSERT, as the checks below index into the report and a short one must not
    // reach them.
    ASSERT_EQ(answer.size(), 65u);
    EXPECT_EQ(answer[0], 0);
    EXPECT_EQ(Le16(answer, 1), ReportChecksum(request));
    EXPECT_EQ(Le32(answer, 5), Le32(request, 5) + 1);
  }
  // Builds the first report of an image: start address at byte 9, total length at 13, then up to
  // 48 image bytes from 17, which fills the report exactly (17 + 48 = 65). The length is that of
  // the whole image, not of this part.
  std::vector<std::uint8_t> WriteApplication(std::uint32_t number, std::uint32_t start,
                                             const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> r = Request(0xA0, number);
    PutLe32(r, 9, start);
    PutLe32(r, 13, static_cast<std::uint32_t>(image.size()));
    for (std::size_t i = 0; i < 48 && i < image.size(); ++i) {
      r[17 + i] = image[i];
    }
    return r;
  }
  // Builds a following report. It has no address or length, so all 56 payload bytes (9 + 56 = 65)
  // can hold image data, and the device must place them by what it received before. A shorter last
  // part leaves the rest of the report as Request made it.
  std::vector<std::uint8_t> Continuation(std::uint32_t number,
                                         const std::vector<std::uint8_t>& image, std::size_t from) {
    std::vector<std::uint8_t> r = Request(0x00, number);
    for (std::size_t i = 0; i < 56 && from + i < image.size(); ++i) {
      r[9 + i] = image[from + i];
    }
    return r;
  }

  // Declared first, so the driver exists before the initialiser of writeEvent calls the API, and
  // it is destroyed after the other members.
  TestDriver driver;
  win::HANDLE handle = nullptr;
  // A manual-reset event: it stays signalled after a wait, until it is reset or a new overlapped
  // write starts.
  win::HANDLE writeEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  win::DWORD lastWriteError = 0;
};

// A pattern in which neighbouring bytes differ and which repeats only after 256 bytes, so a part
// written to the wrong place shows up. It starts 3, 10, 17; byte 48 is 339 - 256 = 83, which
// cannot be mistaken for erased flash (0xFF).
std::vector<std::uint8_t> Image(std::size_t n) {
  std::vector<std::uint8_t> image(n);
  for (std::size_t i = 0; i < n; ++i) {
    image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return image;
}

TEST_F(Controller, AnswersSyncWithNumberPlusOneAndEchoedChecksum) {
  Plug();
  std::vector<std::uint8_t> sync = Request(0xA4, 1, std::vector<std::uint8_t>{1, 0, 0, 0});
  const std::uint32_t before = driver.Elapsed();
  auto answer = Exchange(sync);
  ASSERT_TRUE(answer);
  ExpectAnswers(*answer, sync);
  // The checksum adds up the request's bytes: code 0xA4, number 1 and payload byte 1 give 0xA6.
  EXPECT_EQ(Le16(*answer, 1), 0xA6);
  EXPECT_EQ(driver.Elapsed() - before, 1u);  // full-speed latency

  // It rejects no number: whatever the request carries, the answer carries one more.
  std::vector<std::uint8_t> shifted = Request(0xA4, 0xFFFFFFFF);
  answer = Exchange(shifted);
  ASSERT_TRUE(answer);
  // 0xFFFFFFFF + 1 wraps to 0 in 32 bits.
  EXPECT_EQ(Le32(*answer, 5), 0u);
}

struct QueryCase {
  const char* name;
  std::uint8_t version;
  std::uint32_t code;
  std::vector<std::uint8_t> payload;   // of the request, from byte 9
  std::vector<std::uint8_t> expected;  // of the answer, from byte 9
  std::uint32_t flashSizeTold;
};

// Controller already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Queries : public Controller, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(Queries, AnswerFromTheDevice) {
  const QueryCase& c = GetParam();
  ControllerOptions options;
  options.bootloaderVersion = c.version;
  options.deviceId = 0x11223344;
  options.config0 = 0xA1B2C3D4;
  options.config1 = 0x01020304;
  Plug(options);
  std::vector<std::uint8_t> request = Request(c.code, 5, c.payload);
  auto answer = Exchange(request);
  ASSERT_TRUE(answer);
  ExpectAnswers(*answer, request);
  std::vector<std::uint8_t> payload(answer->begin() + 9, answer->end());
  std::vector<std::uint8_t> expected = c.expected;
  // Padding to the full 56 payload bytes makes the comparison also prove that the device leaves
  // every byte after its data at zero.
  expected.resize(56, 0);
  EXPECT_EQ(payload, expected);
  EXPECT_EQ(driver.ControllerStatsOf().flashSizeTold, c.flashSizeTold);
}

// Multi-byte values travel lowest byte first: the payload 00 80 01 00 is 0x18000, which version 34
// records and version 35 leaves at 0. An empty expectation means the answer is a bare echo.
INSTANTIATE_TEST_SUITE_P(
    Controller, Queries,
    ::testing::Values(
        QueryCase{"version", 35, 0xA6, {}, {35}, 0},
        QueryCase{"device_id", 35, 0xB1, {}, {0x44, 0x33, 0x22, 0x11}, 0},
        QueryCase{"config", 35, 0xA2, {}, {0xD4, 0xC3, 0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01}, 0},
        QueryCase{"flash_size_old", 34, 0xAA, {0x00, 0x80, 0x01, 0x00}, {}, 0x18000},
        QueryCase{"flash_size_modern_ignored", 35, 0xAA, {0x00, 0x80, 0x01, 0x00}, {}, 0},
        QueryCase{"unknown_code_echo_only", 35, 0x5A, {1, 2, 3}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Controller, KeepsTheImageRewindsAChunkAndReportsItsChecksum) {
  ControllerOptions options;
  // The checksum query 0xC8 near the end needs the older bootloader; the default one answers it
  // with 0, as the next test shows.
  options.bootloaderVersion = 34;
  Plug(options);
  const std::vector<std::uint8_t> image = Image(130);  // 48 + 56 + 26
  const std::uint32_t start = 0x2000;

  std::vector<std::uint8_t> first = WriteApplication(3, start, image);
  const std::uint32_t before = driver.Elapsed();
  auto answer = Exchange(first, 20000);
  ASSERT_TRUE(answer);
  ExpectAnswers(*answer, first);
  EXPECT_EQ(driver.Elapsed() - before, 150u);  // the erase
  EXPECT_EQ(Le16(*answer, 9), Sum(image, 0, 48));

  std::vector<std::uint8_t> second = Continuation(5, image, 48);
  answer = Exchange(second);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Le16(*answer, 9), Sum(image, 0, 104));

  // Take the second chunk back: the flash holds what it held before, the sum forgets it.
  std::vector<std::uint8_t> rewind = second;
  // A rewind is the same chunk sent again with code 0xFF in place of 0x00 and a new number.
  PutLe32(rewind, 1, 0xFF);
  PutLe32(rewind, 5, 7);
  answer = Exchange(rewind);
  ASSERT_TRUE(answer);
  ExpectAnswers(*answer, rewind);
  // A reference, so the checks further down see the flash as it is at that moment, not a copy from
  // here.
  const ControllerStats& stats = driver.ControllerStatsOf();
  EXPECT_EQ(stats.rewinds, 1);
  EXPECT_EQ(stats.flash[start + 48], 0xFF);
  EXPECT_EQ(stats.flash[start + 47], image[47]);

  // Two rounds: from 48 with number 9 and from 104 with number 11. The second has only 26 image
  // bytes left, so 30 bytes of its payload lie beyond the image.
  for (std::uint32_t number = 9, from = 48; from < image.size(); number += 2, from += 56) {
    answer = Exchange(Continuation(number, image, from));
    ASSERT_TRUE(answer);
  }
  EXPECT_EQ(Le16(*answer, 9), Sum(image, 0, image.size()));
  EXPECT_EQ(std::vector<std::uint8_t>(stats.flash.begin() + start,
                                      stats.flash.begin() + start + image.size()),
            image);
  EXPECT_EQ(stats.imageStart, start);
  EXPECT_EQ(stats.imageLength, image.size());

  std::vector<std::uint8_t> query = Request(0xC8, 13);
  PutLe32(query, 9, start);
  // The query covers 140 bytes. Its last ten must still count as 0xFF each, which shows that the
  // unused tail of the last chunk was not written to flash.
  PutLe32(query, 13, static_cast<std::uint32_t>(image.size()) + 10);  // 10 erased bytes beyond
  answer = Exchange(query);
  ASSERT_TRUE(answer);
  ExpectAnswers(*answer, query);
  EXPECT_EQ(Le16(*answer, 9), static_cast<std::uint16_t>(Sum(image, 0, image.size()) + 10 * 0xFF));

  // A new image starts the device checksum afresh and erases its range.
  answer = Exchange(WriteApplication(15, start, Image(10)), 20000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Le16(*answer, 9), Sum(Image(10), 0, 10));
  // This byte held image[10], which is 73, until now. The new image is 10 bytes long and does not
  // reach it, so only the erase can have made it 0xFF.
  EXPECT_EQ(stats.flash[start + 10], 0xFF);
}

TEST_F(Controller, ModernBootloaderDoesNotComputeChecksumsOnRequest) {
  Plug();
  std::vector<std::uint8_t> query = Request(0xC8, 1);
  PutLe32(query, 9, 0);
  PutLe32(query, 13, 100);
  auto answer = Exchange(query);
  ASSERT_TRUE(answer);
  ExpectAnswers(*answer, query);
  EXPECT_EQ(Le16(*answer, 9), 0);
}

TEST_F(Controller, StartApplicationReenumeratesAsTheGameController) {
  Plug();
  const std::uint32_t t0 = driver.Elapsed();
  ASSERT_TRUE(Write(Request(0xAB, 21)));
  EXPECT_FALSE(Read(300));  // no answer
  // Taken by reference before the clock moves, yet it shows the later lines too. The iterators for
  // the tail are made only after the clock has advanced, since new lines may move the vector's
  // storage.
  const std::vector<std::string>& trace = driver.TraceLines();
  driver.clock().Advance(1000);
  std::vector<std::string> tail(trace.end() - 2, trace.end());
  EXPECT_EQ(tail, (std::vector<std::string>{std::to_string(t0 + 50) + " unplug pad",
                                            std::to_string(t0 + 550) + " plug pad 4b32 7e21"}));
  EXPECT_EQ(driver.ControllerStatsOf().startApplicationCount, 1);
  EXPECT_FALSE(driver.ControllerStatsOf().inBootloader);
  Open(kPadUsbPath);  // the game controller also shows a USB device interface
}

TEST_F(Controller, MayNotComeBackOrMayStayInItsBootloader) {
  ControllerOptions gone;
  gone.comesBackAfterStart = false;
  Plug(gone);
  ASSERT_TRUE(Write(Request(0xAB, 1)));
  driver.clock().Advance(2000);
  // An empty list means the device left the bus and did not return in either form.
  EXPECT_TRUE(driver.bus().Interfaces().empty());

  ControllerOptions stays;
  stays.bootloaderStaysAfterStart = true;
  driver.PlugController(stays, "pad");
  Open(kBootPath);
  ASSERT_TRUE(Write(Request(0xAB, 1)));
  driver.clock().Advance(2000);
  ASSERT_EQ(driver.bus().Interfaces().size(), 1u);
  EXPECT_EQ(driver.bus().Interfaces()[0].pid, kBootloaderPid);
  // There is no Open in between: the handle from before the start request still reaches the
  // device.
  auto answer = Exchange(Request(0xA4, 3));
  EXPECT_TRUE(answer);
}

TEST_F(Controller, UpdateModeRequestSwitchesToTheBootloader) {
  ControllerOptions normal;
  normal.startInBootloader = false;
  driver.PlugController(normal);
  Open(kPadUsbPath);
  // 45 bytes; recognised by the first 29.
  std::vector<std::uint8_t> request = testing_support::Bytes(
      "09 00 00 29 00 0f 64 64 64 64 ff 00 00 514c4e4220436f646520557064617465"
      "0123456789abcdef 0000000000000000");
  ASSERT_EQ(request.size(), 45u);

  std::vector<std::uint8_t> almost = request;
  // Byte 28 is the last of the 29 that count (13 + 16). Changing it from 0x65 to 0x45 makes the
  // write succeed but go unrecognised, so the comparison covers all 29 bytes and is exact.
  almost[28] = 'E';
  ASSERT_TRUE(Write(almost));
  driver.clock().Advance(1000);
  EXPECT_EQ(driver.ControllerStatsOf().modeRequests, 0);

  const std::uint32_t t0 = driver.Elapsed();
  ASSERT_TRUE(Write(request));
  driver.clock().Advance(1000);
  const std::vector<std::string>& trace = driver.TraceLines();
  std::vector<std::string> tail(trace.end() - 2, trace.end());
  EXPECT_EQ(tail, (std::vector<std::string>{std::to_string(t0 + 50) + " unplug pad",
                                            std::to_string(t0 + 550) + " plug pad 4b31 9c02"}));
  EXPECT_EQ(driver.ControllerStatsOf().modeRequests, 1);
  EXPECT_TRUE(driver.ControllerStatsOf().inBootloader);
  Open(kBootPath);
  EXPECT_TRUE(Exchange(Request(0xA4, 1)));
}

// --- faults ---

TEST_F(Controller, DamagedAndShortAnswersComeAfterTheChunkWasWritten) {
  ControllerOptions options;
  // Each fault names a code, the occurrence at which it begins and how many times it repeats. Here
  // the first 0x00 report gets a damaged answer and the second a short one; the rewind between
  // them has code 0xFF and does not count.
  options.faults = {{FaultKind::DamagedAnswer, {0x00, 1, 1}},
                    {FaultKind::ShortAnswer, {0x00, 2, 1}}};
  Plug(options);
  const std::vector<std::uint8_t> image = Image(48 + 56 + 56);
  ASSERT_TRUE(Exchange(WriteApplication(1, 0, image), 20000));

  std::vector<std::uint8_t> chunk = Continuation(3, image, 48);
  auto answer = Exchange(chunk);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 65u);
  // The damage is a checksum one too high, while the number in the answer stays right.
  EXPECT_EQ(Le16(*answer, 1), static_cast<std::uint16_t>(ReportChecksum(chunk) + 1));
  EXPECT_EQ(Le32(*answer, 5), 4u);
  EXPECT_EQ(driver.ControllerStatsOf().flash[48], image[48]);  // written all the same

  std::vector<std::uint8_t> rewind = chunk;
  PutLe32(rewind, 1, 0xFF);
  PutLe32(rewind, 5, 5);
  ASSERT_TRUE(Exchange(rewind));
  EXPECT_EQ(driver.ControllerStatsOf().flash[48], 0xFF);

  answer = Exchange(Continuation(7, image, 48));  // the second continuation: short
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), 64u);
  // The sum covers 104 bytes although the chunk was sent twice, because the rewind took its first
  // writing out again.
  EXPECT_EQ(Le16(*answer, 9), Sum(image, 0, 104));
}

struct FaultCase {
  const char* name;
  Fault fault;
  bool writeOk;
  win::DWORD writeError;        // when the write fails or pends
  std::size_t answers;          // reports read within the limit
  std::uint32_t firstAnswerMs;  // from the write to the first report
  bool lastIsRight;             // the last report carries number + 1
  bool stillPresent;
};

class Faults : public Controller, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ShapeTheAnswer) {
  const FaultCase& c = GetParam();
  ControllerOptions options;
  options.faults = {c.fault};
  Plug(options);
  // The first sync is clean: faults apply from the second report on.
  ASSERT_TRUE(Exchange(Request(0xA4, 1)));

  const std::uint32_t t0 = driver.Elapsed();
  std::vector<std::uint8_t> request = Request(0xA4, 3);
  win::OVERLAPPED ov{};
  ov.hEvent = writeEvent;
  // Written out instead of calling Write, because the case needs to know whether the call finished
  // at once and how long a pending one took.
  const win::BOOL immediate = win::WriteFile(handle, request.data(), 65, nullptr, &ov);
  if (!immediate) {
    ASSERT_EQ(win::GetLastError(), c.writeError);
    if (c.writeError == win::ERROR_IO_PENDING) {
      EXPECT_EQ(win::WaitForSingleObject(writeEvent, 1000), win::WAIT_OBJECT_0);
      EXPECT_EQ(driver.Elapsed() - t0, c.fault.delayMs);
    }
  }
  EXPECT_EQ(immediate != win::FALSE, c.writeOk);

  std::vector<std::vector<std::uint8_t>> got;
  std::uint32_t firstAt = 0;
  // Reads until a read finds nothing for 3000 ms, which also proves that no surplus report
  // follows. The cap of 5 ends the case in which foreign reports never stop.
  while (got.size() < 5) {
    auto answer = Read(3000);
    if (!answer) {
      break;
    }
    if (got.empty()) {
      // Counted from before the write, so the time a write stayed pending is part of it: 700 + 1
      // ms of latency = 701.
      firstAt = driver.Elapsed() - t0;
    }
    got.push_back(*answer);
  }
  EXPECT_EQ(got.size(), c.answers);
  if (!got.empty()) {
    EXPECT_EQ(firstAt, c.firstAnswerMs);
    // The request carries number 3, so the right answer carries 4. With a foreign report first,
    // the right one must come last.
    EXPECT_EQ(Le32(got.back(), 5) == 4, c.lastIsRight);
  }
  EXPECT_EQ(driver.bus().Find("pad") != nullptr, c.stillPresent);
}

// The late answer, 2500 + 1 ms, must stay below the 3000 ms read limit, and the pending write's
// 700 ms below the 1000 ms wait. The case "none" names code 0x12, which is never sent, so its
// fault never fires. A fault without a code matches any request.
INSTANTIATE_TEST_SUITE_P(
    Controller, Faults,
    ::testing::Values(
        FaultCase{"none", {FaultKind::MissingAnswer, {0x12, 1, 1}}, true, 0, 1, 1, true, true},
        FaultCase{
            "foreign_first", {FaultKind::ForeignAnswer, {0xA4, 2, 1}}, true, 0, 2, 1, true, true},
        FaultCase{"foreign_stream",
                  {FaultKind::ForeignStream, {std::nullopt, 2, 1}},
                  true,
                  0,
                  5,
                  1,
                  false,
                  true},
        FaultCase{
            "late", {FaultKind::LateAnswer, {0xA4, 2, 1}, 2500}, true, 0, 1, 2501, true, true},
        FaultCase{"missing", {FaultKind::MissingAnswer, {0xA4, 2, 1}}, true, 0, 0, 0, false, true},
        FaultCase{"write_fails",
                  {FaultKind::WriteFails, {0xA4, 2, 1}},
                  false,
                  win::ERROR_GEN_FAILURE,
                  0,
                  0,
                  false,
                  true},
        FaultCase{"write_pending",
                  {FaultKind::WritePending, {0xA4, 2, 1}, 700},
                  false,
                  win::ERROR_IO_PENDING,
                  1,
                  701,
                  true,
                  true},
        FaultCase{
            "unplug_after", {FaultKind::UnplugAfter, {0xA4, 2, 1}}, true, 0, 0, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Controller, FaultsMatchByCodeOccurrenceAndRepeat) {
  ControllerOptions options;
  // Starts at the second 0xA6 and lasts for two of them, so requests two and three go unanswered
  // and the fourth is answered again.
  options.faults = {{FaultKind::MissingAnswer, {0xA6, 2, 2}}};
  Plug(options);
  std::vector<bool> answered;
  for (std::uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(Exchange(Request(0xA4, 100 + i)));  // other codes never count
    answered.push_back(Exchange(Request(0xA6, 1 + 2 * i)).has_value());
  }
  EXPECT_EQ(answered, (std::vector<bool>{true, false, false, true, true}));
  // Five rounds of two requests: those left without an answer are counted as received too.
  EXPECT_EQ(driver.ControllerStatsOf().packetsReceived, 10);
}

}  // namespace
}  // namespace sim
