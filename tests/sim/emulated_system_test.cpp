// The emulated Windows system, driven through the Windows API subset alone, as the updater drives
// it: SetupAPI searches, overlapped I/O, events, notifications, and the account of what is open.
#include "sim/emulated_windows/emulated_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/common/interface_paths.h"
#include "platform/win/common/status_codes.h"
#include "platform/win/win_api.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/hid_device_model.h"
#include "tests/support/interface_news.h"
#include "tests/support/support.h"

namespace sim {
namespace {

using testing_support::Bytes;
using testing_support::HidInterfaceClass;
using testing_support::InterfaceFilter;
using testing_support::InterfaceName;
using testing_support::RecordingSink;
using testing_support::RegisterForInterfaceNews;

// The 32-bit tick count starts 20000 ms below its largest value, so it reads 0xFFFFFFFF after
// 20000 ms and 0 after one more. A wait of twenty seconds from a test's start therefore crosses
// the wrap, and elapsed time has to be taken by unsigned subtraction.
constexpr win::DWORD kNearWrap = 0xFFFFFFFFu - 20000u;
constexpr win::DWORD kRw = win::GENERIC_READ | win::GENERIC_WRITE;
constexpr win::DWORD kShare = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE;
// Overlapped mode is what lets ReadFile return at once with ERROR_IO_PENDING; the tests below
// depend on that to poll, cancel or abandon a transfer.
constexpr win::DWORD kOverlapped = win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL;

// Answers every report with the same bytes, latencyMs later, and completes writes as told.
class EchoModel : public DeviceModel {
 public:
  // latencyMs is the delay between a write reaching the model and its echo. It is separate from
  // the time the write itself takes, which nextWrite sets.
  EchoModel(std::string id, std::uint16_t vid, std::uint16_t pid, std::uint32_t latencyMs)
      : id_(std::move(id)), vid_(vid), pid_(pid), latency_(latencyMs) {}
  // The plug carries a delay of 0 and goes through the clock, which is why the fixture's plug
  // helpers call RunDue after attaching a model.
  std::vector<ModelAnswer> Hello(std::uint64_t, ModelHost&) override {
    return {ModelAnswer::Plug(0, id_, vid_, pid_)};
  }
  // Counts the write first, so a write that is made to fail still shows in the count. The echo is
  // left out on failure; a pending write does get one, due latency_ ms after the write was issued
  // and not after it completed. The bytes are copied into the answer because the span belongs to
  // the caller and the echo is delivered later.
  ModelReply Out(std::uint64_t, const std::string& id,
                 std::span<const std::uint8_t> report) override {
    ++writes;
    ModelReply reply;
    reply.write = nextWrite;
    if (nextWrite.kind != WriteOutcome::Kind::Fail) {
      reply.answers.push_back(
          ModelAnswer::In(latency_, id, std::vector<std::uint8_t>(report.begin(), report.end())));
    }
    return reply;
  }
  // Applies to each write until a test changes it; Out does not reset it. The default value
  // completes the write at once, which the at_once case relies on.
  WriteOutcome nextWrite;
  // Calls that reached Out. A write refused before it gets to the device leaves this unchanged,
  // which the removal test checks.
  int writes = 0;

 private:
  std::string id_;
  std::uint16_t vid_, pid_;
  std::uint32_t latency_;
};

// Counts what the bus reports to the trace.
class BusLog : public BusObserver {
 public:
  // Outgoing lines carry the id alone and incoming ones also the length, so a 65-byte echo from
  // boot leaves "out boot" and then "in boot 65". Traffic of both directions shares one list,
  // which makes their order testable.
  void OnOut(const BusInterface& i, std::span<const std::uint8_t>) override {
    lines.push_back("out " + i.id);
  }
  void OnIn(const std::string& id, std::span<const std::uint8_t> b) override {
    lines.push_back("in " + id + " " + std::to_string(b.size()));
  }
  std::vector<std::string> lines;
};

// Puts a virtual clock, a bus and an emulated system behind the win:: functions. A test plugs
// models into the bus, then calls the API as a program would; waits, sleeps and unsuccessful polls
// move the clock, and the clock runs the events that deliver reports, unplug devices or finish
// transfers. gtest builds a new fixture for each test, so time starts at 0 with an empty bus. The
// counters of the system are then compared with what the test opened and closed.
class EmulatedWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    win::InstallSystem(&system);
    win::SetMessageSink(&sink);
  }
  // The sink is a member of the fixture, so the global pointer to it has to be cleared before the
  // fixture is destroyed.
  void TearDown() override { win::SetMessageSink(nullptr); }

  // RunDue runs what is due at the present moment without moving time, so the device is on the bus
  // when the helper returns and the clock still reads the same. Tests that compare Now() with
  // absolute values, such as 40 after a 40 ms wait, depend on this.
  void PlugHid(const std::string& id, HidDeviceOptions options) {
    bus.Attach(std::make_shared<HidDeviceModel>(id, options));
    clock.RunDue();
  }
  // Returns the model as well, so that a test can set nextWrite or read the write count while the
  // bus is using the same object.
  std::shared_ptr<EchoModel> PlugEcho(const std::string& id, std::uint16_t vid, std::uint16_t pid,
                                      std::uint32_t latencyMs = 2) {
    auto model = std::make_shared<EchoModel>(id, vid, pid, latencyMs);
    bus.Attach(model);
    clock.RunDue();
    return model;
  }
  // Puts a report on the bus as if the device had sent it, with no model behind it. The delivery
  // happens inside the call: a waiting read has its bytes when this returns, and without one the
  // report is buffered by the open handles of that interface.
  void Report(const std::string& id, std::vector<std::uint8_t> bytes) {
    bus.Apply(ModelAnswer::In(0, id, std::move(bytes)), nullptr);
  }

  // The device paths of one interface class, as a SetupAPI search sees them.
  std::vector<std::string> Paths(const win::GUID& guid) {
    std::vector<std::string> out;
    win::HDEVINFO set = win::SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                  win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, win::INVALID_HANDLE_VALUE);
    // The index grows until the enumeration fails. That failure has to be ERROR_NO_MORE_ITEMS, so
    // a search that breaks off for another reason fails the test and is not taken for a short
    // list.
    for (win::DWORD i = 0;; ++i) {
      win::SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = sizeof data;
      if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data)) {
        EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
        break;
      }
      win::DWORD size = 0;
      // With no buffer the call is meant to fail; it is made for the size it stores, so its result
      // is not looked at.
      win::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
      std::vector<std::uint8_t> buffer(size);
      auto* detail = reinterpret_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
      // cbSize holds the size of the fixed structure and not that of the buffer. The call refuses
      // other values, as DeviceInformationSetsFollowWindowsRules shows.
      detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      EXPECT_TRUE(
          win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));
      out.emplace_back(detail->DevicePath);
    }
    win::SetupDiDestroyDeviceInfoList(set);
    return out;
  }

  // A search for the first HID interface with these IDs, step by step as the updater's locator
  // makes it: a fresh set per index, the detail buffer from LocalAlloc, open, attributes.
  win::HANDLE FindHid(std::uint16_t vid, std::uint16_t pid) {
    win::GUID guid{};
    win::HidD_GetHidGuid(&guid);
    // A failure at one index moves on to the next, and the bound of 127 ends the search even if
    // the same call keeps failing. Because the set is made anew each time, an index means the same
    // interface only while nothing is plugged or unplugged during the search.
    for (win::DWORD index = 0; index < 127; ++index) {
      win::HDEVINFO set = win::SetupDiGetClassDevsA(
          &guid, nullptr, nullptr, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
      if (set == win::INVALID_HANDLE_VALUE) {
        continue;
      }
      win::SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = sizeof data;
      // Running past the last interface is the normal end of an unsuccessful search. The result is
      // nullptr and not INVALID_HANDLE_VALUE, so callers have to compare with nullptr.
      if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) {
        win::SetupDiDestroyDeviceInfoList(set);
        return nullptr;
      }
      win::DWORD size = 0;
      win::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
      auto* detail =
          static_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(win::LocalAlloc(win::LPTR, size));
      if (detail == nullptr) {
        win::SetupDiDestroyDeviceInfoList(set);
        continue;
      }
      // The size comes from the query above, whose result was not checked. Writing cbSize into a
      // block smaller than the structure would run past its end, so such a block is given back
      // before it is touched.
      if (size < sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        win::LocalFree(detail);
        win::SetupDiDestroyDeviceInfoList(set);
        continue;
      }
      detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      if (!win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) {
        win::LocalFree(detail);
        win::SetupDiDestroyDeviceInfoList(set);
        continue;
      }
      win::HANDLE h = win::CreateFileA(detail->DevicePath, kRw, kShare, nullptr, win::OPEN_EXISTING,
                                       kOverlapped, nullptr);
      // The path was needed for the open call alone. Releasing the buffer and the set here, before
      // the result is examined, means the ways out below have nothing but the handle to close.
      win::LocalFree(detail);
      win::SetupDiDestroyDeviceInfoList(set);
      if (h == win::INVALID_HANDLE_VALUE) {
        continue;
      }
      win::HIDD_ATTRIBUTES attributes{};
      attributes.Size = sizeof attributes;
      // An interface that opens but does not give its attributes cannot be identified, so it is
      // closed and passed over like one with other IDs.
      if (!win::HidD_GetAttributes(h, &attributes)) {
        win::CloseHandle(h);
        continue;
      }
      // The first match in enumeration order wins. The handle is returned open and belongs to the
      // caller; those of the interfaces tried before it have been closed.
      if (attributes.VendorID == vid && attributes.ProductID == pid) {
        return h;
      }
      win::CloseHandle(h);
    }
    return nullptr;
  }

  // Covers device handles, information sets and LocalAlloc blocks. Event handles are counted
  // separately by OpenEventHandles, so a test may still hold events when it calls this.
  void ExpectNothingOpen() {
    EXPECT_EQ(system.OpenDeviceHandles(), 0);
    EXPECT_EQ(system.OpenDeviceInfoSets(), 0);
    EXPECT_EQ(system.LocalAllocations(), 0);
  }

  // The bus and the system are built from the clock, and members are constructed in the order they
  // are declared, so the clock has to stay first and the bus ahead of the system. Destruction runs
  // the other way round.
  Clock clock{ClockKind::Virtual, kNearWrap};
  Bus bus{clock};
  EmulatedSystem system{clock, bus, R"(C:\Program Files\Controller Updater\updater.exe)",
                        R"(C:\Users\player\Downloads)"};
  RecordingSink sink;
};

// The matching interface is plugged last, so the search has to open and reject two others first.
// The echo then comes back through a pending read polled without waiting, the way a caller with
// its own timeout would do it.
TEST_F(EmulatedWindows, FindsAnInterfaceByItsIdsAndWritesAndReadsIt) {
  PlugHid("mouse", {.vid = 0x1111, .pid = 0x2222});
  PlugHid("kbd", {.vid = 0x4B31, .pid = 0x0001});  // vendor matches, product does not
  PlugEcho("boot", 0x4B31, 0x9C02, 3);
  BusLog log;
  bus.AddObserver(&log);

  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(system.OpenDeviceHandles(), 1);  // the others were closed again

  // Manual-reset events stay signalled after a wait, so the checks with a timeout of 0 look at the
  // state without using it up.
  win::HANDLE writeEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  win::HANDLE readEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  win::OVERLAPPED wov{};
  wov.hEvent = writeEvent;
  win::OVERLAPPED rov{};
  rov.hEvent = readEvent;

  std::vector<std::uint8_t> out = testing_support::Request(0xA4, 1);
  win::DWORD written = 0;
  // The model's default outcome completes the write inside the call, so the count is set and the
  // event is signalled although the write was overlapped.
  EXPECT_TRUE(win::WriteFile(h, out.data(), 65, &written, &wov));
  EXPECT_EQ(written, 65u);
  EXPECT_EQ(win::WaitForSingleObject(writeEvent, 0), win::WAIT_OBJECT_0);

  std::vector<std::uint8_t> in(256, 0xEE);
  win::DWORD got = 0;
  // The echo is due 3 ms after the write and no time has passed since, so there is nothing to read
  // yet and the read stays in flight.
  EXPECT_FALSE(win::ReadFile(h, in.data(), 65, &got, &rov));
  EXPECT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
  const win::DWORD start = win::GetTickCount();
  int polls = 0;
  // Time moves because the poll itself costs a millisecond when it fails. The failed calls bring
  // the clock to 1, 2 and 3; the echo is delivered at 3, and the fourth call succeeds. If polling
  // were free, this loop would not end.
  while (!win::GetOverlappedResult(h, &rov, &got, win::FALSE)) {
    ASSERT_EQ(win::GetLastError(), win::ERROR_IO_INCOMPLETE);
    ++polls;
  }
  EXPECT_EQ(got, 65u);
  EXPECT_EQ(std::vector<std::uint8_t>(in.begin(), in.begin() + 65), out);
  EXPECT_EQ(in[65], 0xEE);  // nothing beyond the report
  EXPECT_EQ(polls, 3);      // one virtual millisecond per unsuccessful poll
  EXPECT_EQ(win::GetTickCount() - start, 3u);
  EXPECT_EQ(win::WaitForSingleObject(readEvent, 0), win::WAIT_OBJECT_0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"out boot", "in boot 65"}));

  EXPECT_TRUE(win::CloseHandle(h));
  ExpectNothingOpen();
}

// A model may answer with a report longer than the controller's (an external model sends any
// length): it reaches a waiting read and a later one whole, and a read asking less gets its part.
TEST_F(EmulatedWindows, ReportsLongerThanTheControllersArriveWhole) {
  PlugEcho("boot", 0x4B31, 0x9C02, 3);
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  ASSERT_NE(h, nullptr);
  std::vector<std::uint8_t> out(150);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Stepping by 3 modulo 256 gives 150 different bytes, for instance 1, 4, 7 at the start and 0
    // at index 85. A shifted, repeated or cut report therefore cannot compare equal by chance.
    out[i] = static_cast<std::uint8_t>(i * 3 + 1);
  }
  win::OVERLAPPED wov{};
  wov.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  win::OVERLAPPED rov{};
  rov.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  win::DWORD count = 0;

  // A read already waiting takes the echo as it arrives.
  std::vector<std::uint8_t> in(256, 0xEE);
  // Asks for 200 bytes when 150 will come: a read completes with one report and does not wait to
  // fill its buffer.
  ASSERT_FALSE(win::ReadFile(h, in.data(), 200, &count, &rov));
  ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
  ASSERT_TRUE(win::WriteFile(h, out.data(), 150, &count, &wov));
  // Passing TRUE makes the call wait, which on the virtual clock means running time forward to the
  // echo 3 ms later.
  ASSERT_TRUE(win::GetOverlappedResult(h, &rov, &count, win::TRUE));
  EXPECT_EQ(count, 150u);
  EXPECT_EQ(std::vector<std::uint8_t>(in.begin(), in.begin() + 150), out);
  EXPECT_EQ(in[150], 0xEE);

  // Echoes nobody waited for are kept for the next reads; one asking less gets the start.
  ASSERT_TRUE(win::WriteFile(h, out.data(), 150, &count, &wov));
  ASSERT_TRUE(win::WriteFile(h, out.data(), 70, &count, &wov));
  // Both echoes are due 3 ms after their writes, so 10 ms is enough to have the 150-byte and the
  // 70-byte report buffered, in that order.
  clock.Advance(10);
  std::fill(in.begin(), in.end(), 0xEE);
  ASSERT_TRUE(win::ReadFile(h, in.data(), 100, &count, &rov));
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(std::vector<std::uint8_t>(in.begin(), in.begin() + 100),
            std::vector<std::uint8_t>(out.begin(), out.begin() + 100));
  EXPECT_EQ(in[100], 0xEE);
  // The count is 70 and not 50: the last 50 bytes of the first report were dropped when the
  // shorter read took its start. One read consumes one whole report, whatever it asked for.
  ASSERT_TRUE(win::ReadFile(h, in.data(), 200, &count, &rov));
  EXPECT_EQ(count, 70u);
  EXPECT_EQ(std::vector<std::uint8_t>(in.begin(), in.begin() + 70),
            std::vector<std::uint8_t>(out.begin(), out.begin() + 70));

  win::CloseHandle(wov.hEvent);
  win::CloseHandle(rov.hEvent);
  EXPECT_TRUE(win::CloseHandle(h));
  ExpectNothingOpen();
}

// A read that gets no answer is polled until more than 20000 ms have passed, then cancelled. It
// pins down both the cost of a poll and a timeout check that goes on working when the tick count
// wraps.
TEST_F(EmulatedWindows, SilentDeviceIsPolledForTwentyVirtualSeconds) {
  PlugHid("quiet", {.vid = 0x4B31, .pid = 0x9C02});
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  ASSERT_NE(h, nullptr);
  win::OVERLAPPED ov{};
  ov.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  std::uint8_t buffer[65] = {};
  win::DWORD got = 0;
  ASSERT_FALSE(win::ReadFile(h, buffer, 65, &got, &ov));
  ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);

  const win::DWORD start = win::GetTickCount();
  const std::uint64_t before = clock.Now();
  long polls = 0;
  bool timedOut = false;
  while (!timedOut) {
    ASSERT_FALSE(win::GetOverlappedResult(h, &ov, &got, win::FALSE));
    ++polls;
    // The wrap of the tick count passes in the middle of this wait.
    timedOut = win::GetTickCount() - start > 20000;
  }
  // The comparison is strict, so a difference of 20000 is not yet a timeout and one more poll is
  // needed. At one millisecond per poll that gives 20001 polls and 20001 ms. The tick count has
  // then wrapped to 0, and 0 minus the start is still 20001 in unsigned arithmetic.
  EXPECT_EQ(polls, 20001);
  EXPECT_EQ(clock.Now() - before, 20001u);
  EXPECT_LT(win::GetTickCount(), start);  // wrapped

  ASSERT_TRUE(win::CancelIoEx(h, &ov));
  // Cancelling does not report the outcome by itself. This call collects it, and the aborted read
  // no longer counts as pending before the handle is closed.
  EXPECT_FALSE(win::GetOverlappedResult(h, &ov, &got, win::TRUE));
  EXPECT_EQ(win::GetLastError(), win::ERROR_OPERATION_ABORTED);
  EXPECT_EQ(system.PendingTransfers(), 0);
  win::CloseHandle(h);
}

// The three devices leave the search at different steps: held cannot be opened, mute opens but
// gives no attributes, and other has a different product ID. Each step has its own things to
// release, and the counters have to be back at 0 afterwards.
TEST_F(EmulatedWindows, SearchesLeaveNoHandleSetOrBuffer) {
  PlugHid("held", {.vid = 0x4B31, .pid = 0x9C02, .openable = false});
  PlugHid("mute", {.vid = 0x4B31, .pid = 0x9C02, .attributesReadable = false});
  PlugHid("other", {.vid = 0x4B31, .pid = 0x9C03});
  EXPECT_EQ(FindHid(0x4B31, 0x9C02), nullptr);
  ExpectNothingOpen();

  // Failures of the system on the way are passed over and leave nothing either.
  system.Faults().allocationFails = {.skip = 0, .count = 1};
  // skip is the number of calls let through and count the number that fail after them. The second
  // class search fails, so index 1 is passed over, after the allocation for index 0 has already
  // failed on its first call.
  system.Faults().classDevsFails = {.skip = 1, .count = 1};
  system.Faults().sizeQueryReportsZero = {.skip = 2, .count = 1};
  EXPECT_EQ(FindHid(0x4B31, 0x9C02), nullptr);
  ExpectNothingOpen();

  // With nothing on the bus the first enumeration ends the search.
  bus.Unplug("held");
  bus.Unplug("mute");
  bus.Unplug("other");
  EXPECT_EQ(FindHid(0x4B31, 0x9C02), nullptr);
  ExpectNothingOpen();
}

TEST_F(EmulatedWindows, FirstOfTwoMatchingInterfacesIsFound) {
  PlugHid("first", {.vid = 0x4B31, .pid = 0x9C02});
  PlugHid("second", {.vid = 0x4B31, .pid = 0x9C02});
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  ASSERT_NE(h, nullptr);
  std::vector<std::uint8_t> one = {0x00, 0x01};
  // The second device reports first. If its report reached this handle, it would be the oldest one
  // buffered and the read below would return 0x01.
  Report("second", one);
  Report("first", {0x00, 0x02});
  win::OVERLAPPED ov{};
  std::uint8_t buffer[8] = {};
  win::DWORD got = 0;
  // The reports came while the handle was open but had no read waiting, so they were buffered and
  // the read completes at once with TRUE.
  ASSERT_TRUE(win::ReadFile(h, buffer, sizeof buffer, &got, &ov));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buffer[1], 0x02);  // only the first interface's report reached this handle
  win::CloseHandle(h);
}

// Goes through the rules a caller can trip over: the order of the paths, the snapshot nature of a
// set, the size fields of the structures, and what becomes of a listed path once its device has
// gone.
TEST_F(EmulatedWindows, DeviceInformationSetsFollowWindowsRules) {
  PlugHid("boot", {.vid = 0x4B31, .pid = 0x9C02});
  PlugHid("pad", {.vid = 0x4B32, .pid = 0x7E21, .withUsbInterface = true});
  // The paths come in the order the devices were plugged. The pad has an interface in each of the
  // two classes, so it appears in both lists under a different path.
  EXPECT_EQ(Paths(win_common::kHidInterfaceGuid),
            (std::vector<std::string>{
                R"(\\?\hid#vid_4b31&pid_9c02#boot#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                R"(\\?\hid#vid_4b32&pid_7e21#pad#{4d1e55b2-f16f-11cf-88cb-001111000030})"}));
  EXPECT_EQ(Paths(win::GUID_DEVINTERFACE_USB_DEVICE),
            (std::vector<std::string>{
                R"(\\?\usb#vid_4b32&pid_7e21#pad#{a5dcbf10-6530-11d2-901f-00c04fb951ed})"}));

  win::GUID hid{};
  win::HidD_GetHidGuid(&hid);
  EXPECT_TRUE(hid == win_common::kHidInterfaceGuid);
  win::HDEVINFO set = win::SetupDiGetClassDevsA(&hid, nullptr, nullptr,
                                                win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  // A set is a snapshot: a device plugged afterwards is not in it, one pulled stays listed.
  PlugHid("late", {});
  // The set was made with boot at index 0 and pad at index 1. Since late is not added and boot is
  // not taken out, index 1 still succeeds below and index 2 is past the end.
  bus.Unplug("boot");
  win::SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data - 1;
  EXPECT_FALSE(win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &data));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_USER_BUFFER);
  data.cbSize = sizeof data;
  EXPECT_TRUE(win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 1, &data));
  EXPECT_FALSE(win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 2, &data));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);

  // The record was last filled for index 1, so index 0 has to be fetched again before its path is
  // asked for.
  ASSERT_TRUE(win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &data));
  const std::string path =
      R"(\\?\hid#vid_4b31&pid_9c02#boot#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  win::DWORD required = 0;
  EXPECT_FALSE(win::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
  // Four bytes of cbSize, the path and its terminating zero. This path has 69 characters, so the
  // size is 74.
  EXPECT_EQ(required, 4 + path.size() + 1);

  std::vector<std::uint8_t> buffer(required);
  auto* detail = reinterpret_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  detail->cbSize = static_cast<win::DWORD>(required);  // the whole size: wrong
  EXPECT_FALSE(
      win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_USER_BUFFER);
  detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  // With cbSize now right, a buffer of 73 bytes is one short of the 74 needed and is refused as
  // too small, a different error from the one for a wrong cbSize.
  EXPECT_FALSE(
      win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required - 1, nullptr, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(
      win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
  EXPECT_EQ(std::string(detail->DevicePath), path);

  // The interface has gone since the snapshot: its path no longer opens.
  EXPECT_EQ(win::CreateFileA(detail->DevicePath, kRw, kShare, nullptr, win::OPEN_EXISTING,
                             kOverlapped, nullptr),
            win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(system.OpenDeviceInfoSets(), 1);
  EXPECT_TRUE(win::SetupDiDestroyDeviceInfoList(set));
  // Destroying the set a second time is reported as a failure and does not take the count of open
  // sets below 0.
  EXPECT_FALSE(win::SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(system.OpenDeviceInfoSets(), 0);
}

// A set made for every class lists the interfaces of both classes; enumerating it by class
// counts the members of that class alone.
TEST_F(EmulatedWindows, ASetOfEveryClassListsEachClassByItsOwnIndexes) {
  PlugHid("boot", {.vid = 0x4B31, .pid = 0x9C02});
  PlugHid("pad", {.vid = 0x4B32, .pid = 0x7E21, .withUsbInterface = true});
  win::HDEVINFO set = win::SetupDiGetClassDevsA(
      nullptr, nullptr, nullptr,
      win::DIGCF_ALLCLASSES | win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, win::INVALID_HANDLE_VALUE);
  // n serves as the next index and as the count. Indexes restart at 0 for each class, so the first
  // failure comes right after the last member of that class, even though the set also holds
  // members of the other.
  auto count = [&](const win::GUID& guid) {
    win::DWORD n = 0;
    win::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    while (win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, n, &data)) {
      EXPECT_TRUE(data.InterfaceClassGuid == guid);
      ++n;
    }
    EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
    return n;
  };
  // The set holds three interfaces in all: boot and pad in the HID class, and pad once more in the
  // USB class.
  EXPECT_EQ(count(win_common::kHidInterfaceGuid), 2u);
  EXPECT_EQ(count(win::GUID_DEVINTERFACE_USB_DEVICE), 1u);
  EXPECT_TRUE(win::SetupDiDestroyDeviceInfoList(set));
}

// A detail call that fails leaves the caller's buffer as it was; a member record of a wrong size
// is refused as a wrong parameter.
TEST_F(EmulatedWindows, AFailedDetailCallWritesNothing) {
  PlugHid("boot", {.vid = 0x4B31, .pid = 0x9C02});
  const win::GUID hid = win_common::kHidInterfaceGuid;
  win::HDEVINFO set = win::SetupDiGetClassDevsA(&hid, nullptr, nullptr,
                                                win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  win::SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &data));
  // The fill makes a partial write visible: the path area must still hold 0x5A after a refused
  // call. The buffer is far larger than the path needs, so the refusals below cannot come from its
  // size.
  std::vector<std::uint8_t> buffer(256, 0x5A);
  auto* detail = reinterpret_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  win::SP_DEVINFO_DATA device{};
  // The optional device record has a size field of its own, and a wrong one fails the whole call
  // before the path is written.
  device.cbSize = sizeof device + 1;
  EXPECT_FALSE(win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, &device));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_USER_BUFFER);
  EXPECT_EQ(detail->DevicePath[0], 0x5A);

  device.cbSize = sizeof device;
  data.cbSize = sizeof data + 4;
  EXPECT_FALSE(win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, &device));
  // The same wrong field gets another error here than from SetupDiEnumDeviceInterfaces, which
  // answers ERROR_INVALID_USER_BUFFER for it.
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  data.cbSize = sizeof data;
  ASSERT_TRUE(win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 256, nullptr, &device));
  EXPECT_TRUE(device.ClassGuid == win::GUID_DEVCLASS_HIDCLASS);
  EXPECT_EQ(std::string(detail->DevicePath),
            R"(\\?\hid#vid_4b31&pid_9c02#boot#{4d1e55b2-f16f-11cf-88cb-001111000030})");
  EXPECT_TRUE(win::SetupDiDestroyDeviceInfoList(set));
}

TEST_F(EmulatedWindows, OpeningAndAttributes) {
  PlugHid("held", {.vid = 0x4B31, .pid = 0x9C02, .openable = false});
  PlugHid("pad", {.vid = 0x4B32, .pid = 0x7E21, .withUsbInterface = true});
  PlugHid("mute", {.vid = 0x1111, .pid = 0x2222, .attributesReadable = false});
  const std::string held =
      R"(\\?\hid#vid_4b31&pid_9c02#held#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  // The interface is listed and present but does not open, which gives a sharing violation. A path
  // whose device has gone gives ERROR_FILE_NOT_FOUND, so a caller can tell the two apart.
  EXPECT_EQ(win::CreateFileA(held.c_str(), kRw, kShare, nullptr, win::OPEN_EXISTING, kOverlapped,
                             nullptr),
            win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);

  // Paths are compared without regard to case.
  win::HANDLE usb =
      win::CreateFileA(R"(\\?\USB#VID_4B32&PID_7E21#pad#{A5DCBF10-6530-11D2-901F-00C04FB951ED})",
                       kRw, kShare, nullptr, win::OPEN_EXISTING, kOverlapped, nullptr);
  ASSERT_NE(usb, win::INVALID_HANDLE_VALUE);
  win::HIDD_ATTRIBUTES a{};
  // The size field has to match the structure; with another value the call fails, and the same
  // handle answers once the size is right.
  a.Size = 11;
  EXPECT_FALSE(win::HidD_GetAttributes(usb, &a));
  a.Size = sizeof a;
  ASSERT_TRUE(win::HidD_GetAttributes(usb, &a));
  EXPECT_EQ(a.VendorID, 0x4B32);
  EXPECT_EQ(a.ProductID, 0x7E21);

  win::HANDLE mute =
      win::CreateFileA(R"(\\?\hid#vid_1111&pid_2222#mute#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                       kRw, kShare, nullptr, win::OPEN_EXISTING, kOverlapped, nullptr);
  ASSERT_NE(mute, win::INVALID_HANDLE_VALUE);
  EXPECT_FALSE(win::HidD_GetAttributes(mute, &a));

  EXPECT_TRUE(win::CloseHandle(usb));
  EXPECT_TRUE(win::CloseHandle(mute));
  // This and the next two calls are the failed closes the counter adds up: a handle already
  // closed, INVALID_HANDLE_VALUE and a null handle. The two proper closes above do not count.
  EXPECT_FALSE(win::CloseHandle(mute));
  EXPECT_FALSE(win::CloseHandle(win::INVALID_HANDLE_VALUE));
  EXPECT_FALSE(win::CloseHandle(nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  EXPECT_EQ(system.InvalidCloses(), 3);
}

TEST_F(EmulatedWindows, PlugsReachOnlyRegisteredWindows) {
  // The window values are arbitrary and no window exists behind them. The sink records what would
  // be sent, and the values serve to tell the receivers apart.
  win::HWND registered = reinterpret_cast<win::HWND>(0x1000);
  win::HWND forUsb = reinterpret_cast<win::HWND>(0x2000);
  win::HDEVNOTIFY hidNote = RegisterForInterfaceNews(registered, HidInterfaceClass());
  ASSERT_NE(hidNote, nullptr);
  win::HDEVNOTIFY usbNote = RegisterForInterfaceNews(forUsb, win::GUID_DEVINTERFACE_USB_DEVICE);
  ASSERT_NE(usbNote, nullptr);

  // One plug announces two interfaces, but each window registered for one class, so there are two
  // messages and not four. The HID one comes first.
  PlugHid("pad", {.vid = 0x4B32, .pid = 0x7E21, .withUsbInterface = true});
  ASSERT_EQ(sink.messages.size(), 2u);
  const auto& arrival = sink.messages[0];
  EXPECT_EQ(arrival.hwnd, registered);
  EXPECT_EQ(arrival.msg, win::WM_DEVICECHANGE);
  EXPECT_EQ(arrival.wParam, win::DBT_DEVICEARRIVAL);
  // The record arrives as a vector of bytes, so its fixed part is copied into a proper structure
  // before the fields are read.
  win::DEV_BROADCAST_DEVICEINTERFACE_A head{};
  ASSERT_GE(arrival.record.size(), sizeof head);
  std::memcpy(&head, arrival.record.data(), sizeof head);
  const std::string path =
      R"(\\?\hid#vid_4b32&pid_7e21#pad#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  EXPECT_EQ(head.dbcc_devicetype, win::DBT_DEVTYP_DEVICEINTERFACE);
  // The 28 bytes are three 4-byte fields and the 16-byte class GUID, followed by the path and its
  // terminating zero. With a path of 68 characters the record has 97 bytes.
  EXPECT_EQ(head.dbcc_size, 28 + path.size() + 1);
  EXPECT_EQ(arrival.record.size(), head.dbcc_size);
  EXPECT_TRUE(head.dbcc_classguid == win_common::kHidInterfaceGuid);
  EXPECT_EQ(InterfaceName(arrival.record), path);
  EXPECT_EQ(sink.messages[1].hwnd, forUsb);
  EXPECT_EQ(InterfaceName(sink.messages[1].record),
            R"(\\?\usb#vid_4b32&pid_7e21#pad#{a5dcbf10-6530-11d2-901f-00c04fb951ed})");

  bus.Unplug("pad");
  // Unplugging adds one removal per registered class, again HID first, which brings the total from
  // two to four.
  ASSERT_EQ(sink.messages.size(), 4u);
  EXPECT_EQ(sink.messages[2].wParam, win::DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(InterfaceName(sink.messages[2].record), path);

  // Once unregistered, a window hears of nothing.
  EXPECT_TRUE(win::UnregisterDeviceNotification(hidNote));
  EXPECT_TRUE(win::UnregisterDeviceNotification(usbNote));
  EXPECT_FALSE(win::UnregisterDeviceNotification(usbNote));
  EXPECT_EQ(system.NotificationRegistrations(), 0);
  sink.messages.clear();
  PlugHid("again", {});
  bus.Unplug("again");
  EXPECT_TRUE(sink.messages.empty());
}

// Only a window is told of devices: a missing window, a service's handle or an unknown flag is
// refused. Each interface's change is one broadcast, reaching the windows in the order they
// registered.
TEST_F(EmulatedWindows, RegistrationsNeedAWindowAndEachChangeReachesWindowsInTheirOrder) {
  win::DEV_BROADCAST_DEVICEINTERFACE_A filter = InterfaceFilter(HidInterfaceClass());
  // With this flag the class in the filter is disregarded: the filter names the HID class, yet
  // both windows are also told of the USB interface below.
  constexpr win::DWORD kAllClasses = 0x4;
  const win::HWND window = reinterpret_cast<win::HWND>(0x1000);
  struct Refused {
    win::HWND window;
    win::DWORD flags;
  };
  for (const Refused& refused :
       {Refused{nullptr, win::DEVICE_NOTIFY_WINDOW_HANDLE},
        Refused{window, 0x1 /* a service's handle */}, Refused{window, 0x8}}) {
    // Clears the error left by the previous round, which would otherwise satisfy the check even if
    // this call set none.
    win::SetLastError(0);
    EXPECT_EQ(win::RegisterDeviceNotificationA(refused.window, &filter, refused.flags), nullptr)
        << refused.flags;
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(system.NotificationRegistrations(), 0);

  const win::HWND second = reinterpret_cast<win::HWND>(0x2000);
  ASSERT_NE(win::RegisterDeviceNotificationA(window, &filter, kAllClasses), nullptr);
  ASSERT_NE(win::RegisterDeviceNotificationA(second, &filter, kAllClasses), nullptr);
  PlugHid("pad", {.vid = 0x4B32, .pid = 0x7E21, .withUsbInterface = true});
  ASSERT_EQ(sink.messages.size(), 4u);
  const std::string hid = R"(\\?\hid#vid_4b32&pid_7e21#pad#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  const std::string usb = R"(\\?\usb#vid_4b32&pid_7e21#pad#{a5dcbf10-6530-11d2-901f-00c04fb951ed})";
  // Two interfaces times two windows make four messages. The interface changes slowest: both
  // windows hear of the HID path before either hears of the USB one.
  const std::vector<std::pair<win::HWND, std::string>> expected = {
      {window, hid}, {second, hid}, {window, usb}, {second, usb}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sink.messages[i].hwnd, expected[i].first) << i;
    EXPECT_EQ(InterfaceName(sink.messages[i].record), expected[i].second) << i;
  }
}

TEST_F(EmulatedWindows, RemovalEndsPendingReadsAndLaterTransfersFail) {
  auto echo = PlugEcho("boot", 0x4B31, 0x9C02);
  BusLog log;
  bus.AddObserver(&log);
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  ASSERT_NE(h, nullptr);
  win::OVERLAPPED ov{};
  ov.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  std::uint8_t buffer[65] = {};
  win::DWORD got = 0;
  ASSERT_FALSE(win::ReadFile(h, buffer, 65, &got, &ov));
  // The unplugging is scheduled as a clock event so that it happens in the middle of the wait
  // below, while the read is in flight.
  clock.At(clock.Now() + 40, [&] { bus.Unplug("boot"); });
  // The removal completes the read and signals its event, so the wait ends at 40 ms and not at its
  // limit of 1000. The wait reports success; that the read failed shows only when its result is
  // fetched.
  EXPECT_EQ(win::WaitForSingleObject(ov.hEvent, 1000), win::WAIT_OBJECT_0);
  EXPECT_EQ(clock.Now(), 40u);
  EXPECT_FALSE(win::GetOverlappedResult(h, &ov, &got, win::FALSE));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DEVICE_NOT_CONNECTED);

  // On a handle whose device has gone, new transfers fail inside the call and do not become
  // pending.
  EXPECT_FALSE(win::ReadFile(h, buffer, 65, &got, &ov));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(win::WriteFile(h, buffer, 65, &got, &ov));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(echo->writes, 0);      // never passed on
  EXPECT_TRUE(log.lines.empty());  // never traced

  // A device plugged again under the same id is a new device: the old handle stays dead.
  bus.Apply(ModelAnswer::Plug(0, "boot", 0x4B31, 0x9C02), echo.get());
  EXPECT_FALSE(win::WriteFile(h, buffer, 65, &got, &ov));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DEVICE_NOT_CONNECTED);
  win::CloseHandle(h);
}

TEST_F(EmulatedWindows, CancelledReadCanStillCompleteLate) {
  // A cancellation now takes effect 5 ms after it is asked for. That leaves a gap in which a
  // report can still complete the read.
  system.SetCancelLatency(5);
  PlugHid("boot", {.vid = 0x4B31, .pid = 0x9C02});
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  ASSERT_NE(h, nullptr);
  win::OVERLAPPED ov{};
  std::uint8_t buffer[65] = {};
  win::DWORD got = 0;
  ASSERT_FALSE(win::ReadFile(h, buffer, 65, &got, &ov));
  ASSERT_TRUE(win::CancelIoEx(h, &ov));
  // The report comes at 2 ms and the cancellation would take effect at 5, so the report wins and
  // the wait below ends at 2.
  clock.At(clock.Now() + 2, [&] { Report("boot", {0x00, 0x42}); });
  // The report arrived before the cancellation took effect: the read completes with it.
  EXPECT_TRUE(win::GetOverlappedResult(h, &ov, &got, win::TRUE));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buffer[1], 0x42);
  EXPECT_EQ(system.LateCompletions(), 1);
  EXPECT_EQ(clock.Now(), 2u);

  // Cancelled in time, the read ends aborted and the report waits for the next read.
  ASSERT_FALSE(win::ReadFile(h, buffer, 65, &got, &ov));
  // A null record cancels whatever the handle has in flight. The request is made at 2 ms, so the
  // read ends aborted at 7.
  ASSERT_TRUE(win::CancelIoEx(h, nullptr));
  EXPECT_FALSE(win::CancelIoEx(h, nullptr));  // nothing left to cancel
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_FOUND);
  // Due at 11 ms, which is after the cancellation at 7. The read is gone by then, and the report
  // must not be lost with it.
  clock.At(clock.Now() + 9, [&] { Report("boot", {0x00, 0x43}); });
  EXPECT_FALSE(win::GetOverlappedResult(h, &ov, &got, win::TRUE));
  EXPECT_EQ(win::GetLastError(), win::ERROR_OPERATION_ABORTED);
  EXPECT_EQ(clock.Now(), 7u);
  // Moves time from 7 to 17, past the report at 11, so the next read finds it buffered and
  // completes at once.
  win::Sleep(10);
  EXPECT_TRUE(win::ReadFile(h, buffer, 65, &got, &ov));
  EXPECT_EQ(buffer[1], 0x43);
  EXPECT_EQ(system.LateCompletions(), 1);
  win::CloseHandle(h);
}

TEST_F(EmulatedWindows, AbandonedReadLandsInItsBufferWhenTheReportComes) {
  PlugHid("boot", {.vid = 0x4B31, .pid = 0x9C02});
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  ASSERT_NE(h, nullptr);
  win::OVERLAPPED ov{};
  std::vector<std::uint8_t> buffer(65, 0);
  win::DWORD got = 0;
  // From here to its completion the read owns both the buffer and the record. Both have to outlive
  // it, whether or not the caller still cares about the result.
  ASSERT_FALSE(win::ReadFile(h, buffer.data(), 65, &got, &ov));
  // The caller gives up without cancelling and uses the buffer for something else.
  std::fill(buffer.begin(), buffer.end(), 0x55);
  win::Sleep(50);
  Report("boot", std::vector<std::uint8_t>(65, 0x99));
  EXPECT_EQ(buffer[10], 0x99);  // overwritten behind the caller's back
  // Status and byte count are written into the record when the read completes, without a call to
  // GetOverlappedResult.
  EXPECT_EQ(ov.Internal, win_common::kStatusSuccess);
  EXPECT_EQ(ov.InternalHigh, 65u);
  win::CloseHandle(h);
}

TEST_F(EmulatedWindows, ReusingTheRecordOfATransferInFlightIsRefusedAndCounted) {
  PlugHid("boot", {.vid = 0x4B31, .pid = 0x9C02});
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  win::OVERLAPPED ov{};
  std::uint8_t first[65] = {};
  std::uint8_t second[65] = {};
  // The byte count may be left out for an overlapped read, since the result is fetched through the
  // record later.
  ASSERT_FALSE(win::ReadFile(h, first, 65, nullptr, &ov));
  EXPECT_EQ(system.OverlappedReuses(), 0);
  // The first still owns ov: a second transfer on it is refused and counted.
  EXPECT_FALSE(win::ReadFile(h, second, 65, nullptr, &ov));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(system.OverlappedReuses(), 1);
  EXPECT_EQ(system.PendingTransfers(), 1);
  // The first read takes the next report; the refused one's buffer is never written.
  Report("boot", {0x00, 0x07});
  EXPECT_EQ(first[1], 0x07);
  EXPECT_EQ(second[1], 0x00);
  win::DWORD got = 0;
  EXPECT_TRUE(win::GetOverlappedResult(h, &ov, &got, win::FALSE));
  EXPECT_EQ(system.PendingTransfers(), 0);
  // Once nothing owns it, the record is free again.
  ASSERT_FALSE(win::ReadFile(h, second, 65, nullptr, &ov));
  EXPECT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
  EXPECT_EQ(system.OverlappedReuses(), 1);
  win::CloseHandle(h);
}

// Closing a handle ends its reads straight away: the record shows the cancelled status and nothing
// is pending. A report that comes afterwards must not touch the buffer, which the caller may have
// reused.
TEST_F(EmulatedWindows, CloseCancelsWhatIsInFlight) {
  PlugHid("boot", {.vid = 0x4B31, .pid = 0x9C02});
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  win::OVERLAPPED ov{};
  std::uint8_t buffer[65] = {};
  ASSERT_FALSE(win::ReadFile(h, buffer, 65, nullptr, &ov));
  EXPECT_TRUE(win::CloseHandle(h));
  EXPECT_EQ(system.PendingTransfers(), 0);
  EXPECT_EQ(ov.Internal, win_common::kStatusCancelled);
  Report("boot", {0x00, 0x01});
  EXPECT_EQ(buffer[1], 0x00);
}

// One row of the write tests. error is compared only when WriteFile returns FALSE, and the last
// two fields only when that error is ERROR_IO_PENDING; in the other rows they are 0 and not read.
struct WriteCase {
  const char* name;
  WriteOutcome outcome;
  win::BOOL immediate;
  win::DWORD error;       // after WriteFile
  win::DWORD waitResult;  // of a 1000 ms wait on the write event, when pending
  std::uint64_t elapsed;  // virtual ms the wait took
};

// Combines the fixture with a parameter, so each case runs on a fresh clock, bus and system.
class WriteOutcomes : public EmulatedWindows, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteOutcomes, FollowTheDevice) {
  const WriteCase& c = GetParam();
  auto echo = PlugEcho("boot", 0x4B31, 0x9C02);
  echo->nextWrite = c.outcome;
  win::HANDLE h = FindHid(0x4B31, 0x9C02);
  win::OVERLAPPED ov{};
  ov.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  std::vector<std::uint8_t> report(65, 1);
  win::DWORD written = 0;
  EXPECT_EQ(win::WriteFile(h, report.data(), 65, &written, &ov), c.immediate);
  // The last error has a meaning only after a failed call, so it is not compared when the write
  // completed at once.
  if (!c.immediate) {
    EXPECT_EQ(win::GetLastError(), c.error);
  }
  if (c.error == win::ERROR_IO_PENDING) {
    const std::uint64_t before = clock.Now();
    // The wait moves virtual time to the write's completion or to the limit, whichever comes
    // first, and the elapsed time tells which it was.
    EXPECT_EQ(win::WaitForSingleObject(ov.hEvent, 1000), c.waitResult);
    EXPECT_EQ(clock.Now() - before, c.elapsed);
  }
  win::CloseHandle(h);
}

// The two pending rows lie on either side of the 1000 ms wait: 900 completes inside it, while 1500
// times out after 1000 and the handle is closed with the write still in flight.
INSTANTIATE_TEST_SUITE_P(EmulatedWindows, WriteOutcomes,
                         ::testing::Values(WriteCase{"at_once", {}, win::TRUE, 0, 0, 0},
                                           WriteCase{"fails",
                                                     {WriteOutcome::Kind::Fail, 0,
                                                      win::ERROR_GEN_FAILURE},
                                                     win::FALSE,
                                                     win::ERROR_GEN_FAILURE,
                                                     0,
                                                     0},
                                           WriteCase{"pending_900",
                                                     {WriteOutcome::Kind::Pending, 900},
                                                     win::FALSE,
                                                     win::ERROR_IO_PENDING,
                                                     win::WAIT_OBJECT_0,
                                                     900},
                                           WriteCase{"pending_1500",
                                                     {WriteOutcome::Kind::Pending, 1500},
                                                     win::FALSE,
                                                     win::ERROR_IO_PENDING,
                                                     win::WAIT_TIMEOUT,
                                                     1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatedWindows, EachHandleBuffersItsOwnReportsUpToALimit) {
  PlugHid("boot", {.vid = 0x4B31, .pid = 0x9C02});
  win::HANDLE a = FindHid(0x4B31, 0x9C02);
  win::HANDLE b = FindHid(0x4B31, 0x9C02);
  // A handle keeps 32 reports, so the 33rd pushes out the oldest. Both handles are open on the
  // same interface and each gets its own copy, which is why the drop is counted twice.
  for (int i = 0; i < 33; ++i) {
    Report("boot", {0x00, static_cast<std::uint8_t>(i)});
  }
  EXPECT_EQ(system.DroppedReports(), 2);  // one per handle
  win::OVERLAPPED ov{};
  std::uint8_t buffer[2] = {};
  ASSERT_TRUE(win::ReadFile(a, buffer, 2, nullptr, &ov));
  EXPECT_EQ(buffer[1], 1);  // report 0 was the oldest and went
  ASSERT_TRUE(win::ReadFile(b, buffer, 2, nullptr, &ov));
  EXPECT_EQ(buffer[1], 1);
  win::CloseHandle(a);
  win::CloseHandle(b);
}

TEST_F(EmulatedWindows, EventsAreManualOrAutoResetAndWaitsTimeOut) {
  win::HANDLE manual = win::CreateEventA(nullptr, win::TRUE, win::TRUE, nullptr);
  win::HANDLE autoReset = win::CreateEventA(nullptr, win::FALSE, win::TRUE, nullptr);
  // The manual event satisfies two waits in a row because a wait does not reset it. The auto-reset
  // event satisfies one and is then unsignalled, so the next wait on it runs its full 250 ms.
  EXPECT_EQ(win::WaitForSingleObject(manual, 0), win::WAIT_OBJECT_0);
  EXPECT_EQ(win::WaitForSingleObject(manual, 0), win::WAIT_OBJECT_0);
  EXPECT_EQ(win::WaitForSingleObject(autoReset, 0), win::WAIT_OBJECT_0);
  const std::uint64_t before = clock.Now();
  EXPECT_EQ(win::WaitForSingleObject(autoReset, 250), win::WAIT_TIMEOUT);
  EXPECT_EQ(clock.Now() - before, 250u);
  // The manual event is still signalled from its creation; without the reset the wait below would
  // return at once and the clock would not move.
  EXPECT_TRUE(win::ResetEvent(manual));
  clock.At(clock.Now() + 30, [&] { win::SetEvent(manual); });
  EXPECT_EQ(win::WaitForSingleObject(manual, 1000), win::WAIT_OBJECT_0);
  // 250 ms of the timed-out wait and 30 until the scheduled SetEvent.
  EXPECT_EQ(clock.Now() - before, 280u);
  EXPECT_EQ(system.OpenEventHandles(), 2);
  EXPECT_TRUE(win::CloseHandle(manual));
  EXPECT_TRUE(win::CloseHandle(autoReset));
  EXPECT_EQ(system.OpenEventHandles(), 0);
}

TEST_F(EmulatedWindows, LocalAllocZeroFillsWhenAskedAndCanFail) {
  auto* p = static_cast<std::uint8_t*>(win::LocalAlloc(win::LPTR, 40));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::count(p, p + 40, 0), 40);
  EXPECT_EQ(system.LocalAllocations(), 1);
  // LocalFree returns null on success and the pointer itself on failure, the reverse of what a
  // caller might expect.
  EXPECT_EQ(win::LocalFree(p), nullptr);
  EXPECT_EQ(system.LocalAllocations(), 0);
  int local = 0;
  EXPECT_EQ(win::LocalFree(&local), &local);  // not ours: handed back
  // Memory not asked to be zeroed holds a pattern, never zeros by luck; movable memory is refused.
  auto* unzeroed = static_cast<std::uint8_t*>(win::LocalAlloc(win::LMEM_FIXED, 16));
  ASSERT_NE(unzeroed, nullptr);
  EXPECT_EQ(std::count(unzeroed, unzeroed + 16, 0xCD), 16);
  EXPECT_EQ(win::LocalFree(unzeroed), nullptr);
  EXPECT_EQ(win::LocalAlloc(win::LMEM_MOVEABLE, 16), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);

  // Lets one allocation through and fails the next, so of the three below the second returns null
  // and the third succeeds again.
  system.Faults().allocationFails = {.skip = 1, .count = 1};
  void* first = win::LocalAlloc(win::LPTR, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(win::LocalAlloc(win::LPTR, 8), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_ENOUGH_MEMORY);
  void* third = win::LocalAlloc(win::LPTR, 8);
  EXPECT_NE(third, nullptr);
  win::LocalFree(first);
  win::LocalFree(third);
}

TEST_F(EmulatedWindows, ProcessTextsComeInWindowsForm) {
  char buffer[260] = {};
  const std::string module = R"(C:\Program Files\Controller Updater\updater.exe)";
  // The returned length leaves out the terminating zero.
  EXPECT_EQ(win::GetModuleFileNameA(nullptr, buffer, sizeof buffer), module.size());
  EXPECT_EQ(std::string(buffer), module);
  char small[8] = {};
  // The path does not fit, so 7 characters and a zero are stored and the size of the buffer, 8, is
  // returned. A result equal to the buffer size therefore means the text was cut.
  EXPECT_EQ(win::GetModuleFileNameA(nullptr, small, sizeof small), 8u);
  EXPECT_EQ(std::string(small), "C:\\Prog");
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);

  const std::string dir = R"(C:\Users\player\Downloads)";
  // Asked with no room, the call returns the size needed with the terminating zero, 26 for this
  // path. When the text fits, it returns the length without it, 25.
  EXPECT_EQ(win::GetCurrentDirectoryA(0, nullptr), dir.size() + 1);
  EXPECT_EQ(win::GetCurrentDirectoryA(sizeof buffer, buffer), dir.size());
  EXPECT_EQ(std::string(buffer), dir);
}

}  // namespace
}  // namespace sim
