#include "tests/conformance/seam_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <optional>

#include "device/controller_place.h"
#include "device/mode_request.h"
#include "tests/support/interface_news.h"

namespace conformance {

namespace {

#define RULE_EXPECT(condition) \
  ((condition) ? static_cast<void>(0) : checker.Fail(#condition, __FILE__, __LINE__))
#define RULE_EXPECT_MSG(condition, message) \
  ((condition) ? static_cast<void>(0) : checker.Fail((message), __FILE__, __LINE__))

constexpr win::DWORD kReportLength = 65;
constexpr win::DWORD kWorldBoundMs = 30000;

std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string Describe(win::DWORD error) {
  return "last error " + std::to_string(error);
}

using testing_support::HidInterfaceClass;

win::HDEVINFO InterfaceSet(const win::GUID& guid) {
  return win::SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                   win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
}

// The paths of a class's interfaces present now, by SetupAPI.
std::vector<std::string> InterfacePaths(const win::GUID& guid) {
  std::vector<std::string> paths;
  win::HDEVINFO set = InterfaceSet(guid);
  if (set == win::INVALID_HANDLE_VALUE) {
    return paths;
  }
  for (win::DWORD index = 0;; ++index) {
    win::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) {
      break;
    }
    win::DWORD size = 0;
    win::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
      continue;
    }
    std::vector<char> buffer(size + 1, '\0');
    auto* detail = reinterpret_cast<win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
    detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) {
      paths.emplace_back(detail->DevicePath);
    }
  }
  win::SetupDiDestroyDeviceInfoList(set);
  return paths;
}

bool Names(const std::string& path, std::uint16_t vid, std::uint16_t pid) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vid, pid);
  return Lower(path).find(ids) != std::string::npos;
}

std::optional<std::string> PathOf(const win::GUID& guid, std::uint16_t vid, std::uint16_t pid) {
  for (const std::string& path : InterfacePaths(guid)) {
    if (Names(path, vid, pid)) {
      return path;
    }
  }
  return std::nullopt;
}

std::optional<std::string> BootloaderPath() {
  return PathOf(HidInterfaceClass(), kBootloaderVid, kBootloaderPid);
}

win::HANDLE OpenShared(const std::string& path) {
  return win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                          win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING,
                          win::FILE_FLAG_OVERLAPPED, nullptr);
}

// One overlapped transfer's record, event and buffer, released when it goes.
struct Transfer {
  Transfer() {
    record.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    buffer.fill(0xEE);
  }
  ~Transfer() { win::CloseHandle(record.hEvent); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  win::OVERLAPPED record{};
  std::array<std::uint8_t, kReportLength> buffer{};
};

// A request the bootloader answers whatever state it is in: CmdSync with a packet number.
std::array<std::uint8_t, kReportLength> SyncRequest(std::uint32_t number) {
  std::array<std::uint8_t, kReportLength> report{};
  report[1] = 0xA4;
  std::memcpy(&report[5], &number, sizeof number);  // little-endian on every target here
  return report;
}

std::uint32_t AnsweredNumber(const std::array<std::uint8_t, kReportLength>& answer) {
  std::uint32_t number = 0;
  std::memcpy(&number, &answer[5], sizeof number);
  return number;
}

// Writes a report and waits for the write to end; true when all of it went.
bool WriteWhole(World& world, win::HANDLE handle, const std::uint8_t* bytes, win::DWORD length) {
  Transfer write;
  win::DWORD count = 0;
  if (win::WriteFile(handle, bytes, length, &count, &write.record)) {
    return count == length;
  }
  if (win::GetLastError() != win::ERROR_IO_PENDING) {
    return false;
  }
  bool ended = false;
  bool ok = false;
  world.RunUntil(
      [&] {
        ok = win::GetOverlappedResult(handle, &write.record, &count, win::FALSE) != win::FALSE;
        ended = ok || win::GetLastError() != win::ERROR_IO_INCOMPLETE;
        return ended;
      },
      kWorldBoundMs);
  if (!ended) {
    win::CancelIoEx(handle, &write.record);
    win::GetOverlappedResult(handle, &write.record, &count, win::TRUE);
  }
  return ok && count == length;
}

// Starts a read; how it started (TRUE, or FALSE with its last error).
struct Started {
  win::BOOL ok;
  win::DWORD error;
};
Started StartRead(win::HANDLE handle, Transfer& read) {
  win::DWORD count = 0;
  const win::BOOL ok =
      win::ReadFile(handle, read.buffer.data(), kReportLength, &count, &read.record);
  return {ok, ok ? win::ERROR_SUCCESS : win::GetLastError()};
}

// Lets the world run until the read ends; gives its result and count.
struct Ended {
  bool ended = false;
  win::BOOL ok = win::FALSE;
  win::DWORD error = 0;
  win::DWORD count = 0;
};
Ended AwaitRead(World& world, win::HANDLE handle, Transfer& read, win::DWORD boundMs) {
  Ended result;
  world.RunUntil(
      [&] {
        result.ok = win::GetOverlappedResult(handle, &read.record, &result.count, win::FALSE);
        result.error = result.ok ? win::ERROR_SUCCESS : win::GetLastError();
        result.ended = result.ok || result.error != win::ERROR_IO_INCOMPLETE;
        return result.ended;
      },
      boundMs);
  return result;
}

std::optional<Notification> Find(World& world, win::WPARAM event, const std::string& path) {
  for (const Notification& n : world.Notifications()) {
    if (n.event == event && Lower(n.path) == Lower(path)) {
      return n;
    }
  }
  return std::nullopt;
}

// What the window received so far, for the message of a rule that waited in vain.
std::string Received(World& world) {
  std::string text;
  for (const Notification& n : world.Notifications()) {
    text += (text.empty() ? "" : ", ") +
            std::string(n.event == win::DBT_DEVICEARRIVAL          ? "arrival "
                        : n.event == win::DBT_DEVICEREMOVECOMPLETE ? "removal "
                                                                   : "other ") +
            n.path;
  }
  return text.empty() ? "nothing" : text;
}

// --- the rules ---

void HidClass(World&, Checker& checker) {
  constexpr win::GUID expected = {
      0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  RULE_EXPECT(HidInterfaceClass() == expected);
}

void InterfaceSets(World&, Checker& checker) {
  const win::GUID hid = HidInterfaceClass();
  win::HDEVINFO set = InterfaceSet(hid);
  RULE_EXPECT(set != win::INVALID_HANDLE_VALUE);
  if (set == win::INVALID_HANDLE_VALUE) {
    return;
  }
  win::DWORD listed = 0;
  for (;; ++listed) {
    win::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, listed, &data)) {
      RULE_EXPECT_MSG(
          win::GetLastError() == win::ERROR_NO_MORE_ITEMS,
          "the list ends with ERROR_NO_MORE_ITEMS, not " + Describe(win::GetLastError()));
      break;
    }
    RULE_EXPECT(data.InterfaceClassGuid == hid);
    RULE_EXPECT(listed < 1000);
  }
  RULE_EXPECT_MSG(listed >= 1, "the bootloader's HID interface is listed");
  // A record of the wrong size is refused.
  win::SP_DEVICE_INTERFACE_DATA wrong{};
  wrong.cbSize = 1;
  RULE_EXPECT(!win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &wrong));
  // Which of the two codes is not relied on: ours give ERROR_INVALID_USER_BUFFER, Wine's
  // SetupAPI ERROR_INVALID_PARAMETER.
  RULE_EXPECT_MSG(
      win::GetLastError() == win::ERROR_INVALID_USER_BUFFER ||
          win::GetLastError() == win::ERROR_INVALID_PARAMETER,
      "a wrong cbSize is refused as a bad argument, not with " + Describe(win::GetLastError()));
  // A set made for HID interfaces holds no interface of another class.
  win::SP_DEVICE_INTERFACE_DATA usb{};
  usb.cbSize = sizeof usb;
  RULE_EXPECT(
      !win::SetupDiEnumDeviceInterfaces(set, nullptr, &win::GUID_DEVINTERFACE_USB_DEVICE, 0, &usb));
  RULE_EXPECT(win::GetLastError() == win::ERROR_NO_MORE_ITEMS);
  RULE_EXPECT(win::SetupDiDestroyDeviceInfoList(set));
  RULE_EXPECT(!win::SetupDiDestroyDeviceInfoList(set));
  RULE_EXPECT(win::GetLastError() == win::ERROR_INVALID_HANDLE);
  RULE_EXPECT_MSG(BootloaderPath().has_value(), "the bootloader's path is among the interfaces");
}

void InterfaceDetails(World&, Checker& checker) {
  const win::GUID hid = HidInterfaceClass();
  win::HDEVINFO set = InterfaceSet(hid);
  RULE_EXPECT(set != win::INVALID_HANDLE_VALUE);
  if (set == win::INVALID_HANDLE_VALUE) {
    return;
  }
  constexpr std::size_t fixed = offsetof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  for (win::DWORD index = 0;; ++index) {
    win::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &data)) {
      break;
    }
    // Asked for its size alone, the call fails and names the size.
    win::DWORD size = 0;
    RULE_EXPECT(!win::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr));
    RULE_EXPECT_MSG(
        win::GetLastError() == win::ERROR_INSUFFICIENT_BUFFER,
        "a size query gives ERROR_INSUFFICIENT_BUFFER, not " + Describe(win::GetLastError()));
    RULE_EXPECT(size > fixed + 1);
    if (size <= fixed + 1 || size > 4096) {
      break;
    }
    std::vector<char> buffer(size, 'x');
    auto* detail = reinterpret_cast<win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
    // One byte short: refused, with the size again.
    detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    win::DWORD again = 0;
    RULE_EXPECT(
        !win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size - 1, &again, nullptr));
    RULE_EXPECT(win::GetLastError() == win::ERROR_INSUFFICIENT_BUFFER);
    // cbSize is the record's fixed size, not the buffer's.
    detail->cbSize = size;
    RULE_EXPECT(!win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));
    RULE_EXPECT_MSG(win::GetLastError() == win::ERROR_INVALID_USER_BUFFER,
                    "cbSize of the whole buffer gives ERROR_INVALID_USER_BUFFER, not " +
                        Describe(win::GetLastError()));
    detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    win::SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    RULE_EXPECT(win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, &device));
    const std::size_t length = strnlen(detail->DevicePath, size - fixed);
    RULE_EXPECT_MSG(length < size - fixed, "the path ends within the size named");
    RULE_EXPECT(length > 0);
    // The device's record names its setup class, HIDClass.
    RULE_EXPECT(device.cbSize == sizeof device);
    RULE_EXPECT_MSG(device.ClassGuid == win::GUID_DEVCLASS_HIDCLASS,
                    "SP_DEVINFO_DATA names the HID setup class");
  }
  win::SetupDiDestroyDeviceInfoList(set);
}

void OpenAndAttributes(World&, Checker& checker) {
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  // The system opens for reading and writing, shared both ways: two such handles coexist.
  win::HANDLE first = OpenShared(*path);
  win::HANDLE second = OpenShared(*path);
  RULE_EXPECT(first != win::INVALID_HANDLE_VALUE);
  RULE_EXPECT(second != win::INVALID_HANDLE_VALUE);
  win::HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  RULE_EXPECT(win::HidD_GetAttributes(first, &attributes));
  RULE_EXPECT(attributes.VendorID == kBootloaderVid);
  RULE_EXPECT(attributes.ProductID == kBootloaderPid);
  RULE_EXPECT(win::CloseHandle(first));
  RULE_EXPECT(win::CloseHandle(second));
  RULE_EXPECT(!win::CloseHandle(first));
  RULE_EXPECT_MSG(win::GetLastError() == win::ERROR_INVALID_HANDLE,
                  "closing twice gives ERROR_INVALID_HANDLE, not " + Describe(win::GetLastError()));
  // A path that names no interface opens nothing.
  const std::string absent =
      R"(\\?\hid#vid_4b31&pid_0001#7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  RULE_EXPECT(OpenShared(absent) == win::INVALID_HANDLE_VALUE);
}

void ExclusiveOpen(World&, Checker& checker) {
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  win::HANDLE shared = OpenShared(*path);
  RULE_EXPECT(shared != win::INVALID_HANDLE_VALUE);
  win::HANDLE exclusive =
      win::CreateFileA(path->c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                       win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
  RULE_EXPECT_MSG(exclusive == win::INVALID_HANDLE_VALUE,
                  "an open without sharing fails while another handle is open");
  RULE_EXPECT(win::GetLastError() == win::ERROR_SHARING_VIOLATION);
  if (exclusive != win::INVALID_HANDLE_VALUE) {
    win::CloseHandle(exclusive);
  }
  win::CloseHandle(shared);
}

void Events(World&, Checker& checker) {
  win::HANDLE event = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  RULE_EXPECT(event != nullptr);
  RULE_EXPECT(win::WaitForSingleObject(event, 0) == win::WAIT_TIMEOUT);
  RULE_EXPECT(win::SetEvent(event));
  // Manual reset: it stays signalled through any number of waits.
  RULE_EXPECT(win::WaitForSingleObject(event, 0) == win::WAIT_OBJECT_0);
  RULE_EXPECT(win::WaitForSingleObject(event, 0) == win::WAIT_OBJECT_0);
  RULE_EXPECT(win::ResetEvent(event));
  RULE_EXPECT(win::WaitForSingleObject(event, 0) == win::WAIT_TIMEOUT);
  RULE_EXPECT(win::CloseHandle(event));
  // A closed event is no event: every call on it fails with ERROR_INVALID_HANDLE.
  RULE_EXPECT(win::WaitForSingleObject(event, 0) == win::WAIT_FAILED);
  RULE_EXPECT(win::GetLastError() == win::ERROR_INVALID_HANDLE);
  RULE_EXPECT(!win::SetEvent(event));
  RULE_EXPECT(win::GetLastError() == win::ERROR_INVALID_HANDLE);

  // Auto reset: a wait takes the signal, so the next wait finds none; one made signalled starts so.
  win::HANDLE pulse = win::CreateEventA(nullptr, win::FALSE, win::TRUE, nullptr);
  RULE_EXPECT(pulse != nullptr);
  RULE_EXPECT(win::WaitForSingleObject(pulse, 0) == win::WAIT_OBJECT_0);
  RULE_EXPECT_MSG(win::WaitForSingleObject(pulse, 1) == win::WAIT_TIMEOUT,
                  "an auto-reset event resets itself when a wait takes its signal");
  RULE_EXPECT(win::SetEvent(pulse));
  RULE_EXPECT(win::SetEvent(pulse));
  RULE_EXPECT_MSG(win::WaitForSingleObject(pulse, 0) == win::WAIT_OBJECT_0,
                  "setting a set event leaves one signal, not two");
  RULE_EXPECT(win::WaitForSingleObject(pulse, 0) == win::WAIT_TIMEOUT);
  RULE_EXPECT(win::CloseHandle(pulse));

  // A name either makes an object that a second call with the name opens, or is refused; it is
  // never dropped silently.
  constexpr const char* name = "controller-updater-conformance-event";
  win::HANDLE named = win::CreateEventA(nullptr, win::TRUE, win::FALSE, name);
  if (named == nullptr) {
    RULE_EXPECT_MSG(
        win::GetLastError() == win::ERROR_INVALID_PARAMETER,
        "a refused name gives ERROR_INVALID_PARAMETER, not " + Describe(win::GetLastError()));
    return;
  }
  win::HANDLE same = win::CreateEventA(nullptr, win::TRUE, win::FALSE, name);
  RULE_EXPECT(same != nullptr);
  RULE_EXPECT(win::GetLastError() == win::ERROR_ALREADY_EXISTS);
  win::SetEvent(named);
  RULE_EXPECT_MSG(win::WaitForSingleObject(same, 0) == win::WAIT_OBJECT_0,
                  "two handles of one name are one event");
  win::CloseHandle(same);
  win::CloseHandle(named);
}

void Memory(World&, Checker& checker) {
  auto* zeroed = static_cast<std::uint8_t*>(win::LocalAlloc(win::LPTR, 64));
  RULE_EXPECT(zeroed != nullptr);
  if (zeroed != nullptr) {
    RULE_EXPECT(std::all_of(zeroed, zeroed + 64, [](std::uint8_t b) { return b == 0; }));
    RULE_EXPECT(win::LocalFree(zeroed) == nullptr);
  }
  // Movable memory is a handle, not a pointer, and needs LocalLock, which the subset leaves out:
  // a world either gives such a handle (Windows) or refuses the flag.
  win::HLOCAL movable = win::LocalAlloc(win::LMEM_MOVEABLE, 16);
  if (movable == nullptr) {
    RULE_EXPECT_MSG(win::GetLastError() == win::ERROR_INVALID_PARAMETER,
                    "refused movable memory gives ERROR_INVALID_PARAMETER, not " +
                        Describe(win::GetLastError()));
  } else {
    RULE_EXPECT(win::LocalFree(movable) == nullptr);
  }
}

void Exchange(World& world, Checker& checker) {
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  win::HANDLE handle = OpenShared(*path);
  RULE_EXPECT(handle != win::INVALID_HANDLE_VALUE);
  if (handle == win::INVALID_HANDLE_VALUE) {
    return;
  }
  // The answer may come before the read is issued: it waits for the read, as HID input does.
  const auto request = SyncRequest(0x1234);
  RULE_EXPECT_MSG(WriteWhole(world, handle, request.data(), kReportLength),
                  "a 65-byte report is written whole");
  Transfer read;
  const Started started = StartRead(handle, read);
  RULE_EXPECT_MSG(started.ok || started.error == win::ERROR_IO_PENDING,
                  "a read completes or is pending, not " + Describe(started.error));
  const Ended ended = AwaitRead(world, handle, read, kWorldBoundMs);
  RULE_EXPECT_MSG(ended.ok, "the read completes with the answer, not " + Describe(ended.error));
  RULE_EXPECT(ended.count == kReportLength);
  RULE_EXPECT(read.buffer[0] == 0);  // the report ID of a device without numbered reports
  RULE_EXPECT(AnsweredNumber(read.buffer) == 0x1235u);
  RULE_EXPECT_MSG(win::WaitForSingleObject(read.record.hEvent, 0) == win::WAIT_OBJECT_0,
                  "a completed transfer sets its event");
  RULE_EXPECT(win::CloseHandle(handle));
}

void CancelPendingRead(World& world, Checker& checker) {
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  win::HANDLE handle = OpenShared(*path);
  RULE_EXPECT(handle != win::INVALID_HANDLE_VALUE);
  Transfer read;
  // Nothing was asked, so nothing comes.
  const Started started = StartRead(handle, read);
  RULE_EXPECT_MSG(!started.ok && started.error == win::ERROR_IO_PENDING,
                  "a read with nothing to come is pending, not " + Describe(started.error));
  win::DWORD count = 0;
  RULE_EXPECT(!win::GetOverlappedResult(handle, &read.record, &count, win::FALSE));
  RULE_EXPECT(win::GetLastError() == win::ERROR_IO_INCOMPLETE);
  RULE_EXPECT(win::CancelIoEx(handle, &read.record));
  RULE_EXPECT(!win::GetOverlappedResult(handle, &read.record, &count, win::TRUE));
  RULE_EXPECT_MSG(
      win::GetLastError() == win::ERROR_OPERATION_ABORTED,
      "a cancelled read ends with ERROR_OPERATION_ABORTED, not " + Describe(win::GetLastError()));
  RULE_EXPECT(!win::CancelIoEx(handle, &read.record));
  RULE_EXPECT_MSG(
      win::GetLastError() == win::ERROR_NOT_FOUND,
      "nothing left to cancel gives ERROR_NOT_FOUND, not " + Describe(win::GetLastError()));
  // The handle still carries exchanges after a cancellation.
  const auto request = SyncRequest(7);
  RULE_EXPECT(WriteWhole(world, handle, request.data(), kReportLength));
  Transfer next;
  StartRead(handle, next);
  const Ended ended = AwaitRead(world, handle, next, kWorldBoundMs);
  RULE_EXPECT(ended.ok && AnsweredNumber(next.buffer) == 8u);
  win::CloseHandle(handle);
}

void ShortReadBuffer(World& world, Checker& checker) {
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  win::HANDLE handle = OpenShared(*path);
  RULE_EXPECT(handle != win::INVALID_HANDLE_VALUE);
  // A buffer that holds the report ID and nothing of the report is refused as the call starts,
  // as HID's class driver refuses a buffer shorter than the input report.
  Transfer read;
  win::DWORD count = 0;
  const win::BOOL started = win::ReadFile(handle, read.buffer.data(), 1, &count, &read.record);
  const win::DWORD error = started ? win::ERROR_SUCCESS : win::GetLastError();
  RULE_EXPECT_MSG(!started && error == win::ERROR_INVALID_USER_BUFFER,
                  "a one-byte read buffer gives ERROR_INVALID_USER_BUFFER, not " + Describe(error));
  if (!started && error == win::ERROR_IO_PENDING) {
    win::CancelIoEx(handle, &read.record);
    win::GetOverlappedResult(handle, &read.record, &count, win::TRUE);
  }
  RULE_EXPECT(read.buffer[0] == 0xEE);
  // Nothing of the refused read lingers: the handle still carries an exchange.
  const auto request = SyncRequest(21);
  RULE_EXPECT(WriteWhole(world, handle, request.data(), kReportLength));
  Transfer next;
  StartRead(handle, next);
  const Ended ended = AwaitRead(world, handle, next, kWorldBoundMs);
  RULE_EXPECT(ended.ok && AnsweredNumber(next.buffer) == 22u);
  win::CloseHandle(handle);
}

void RecordInFlight(World& world, Checker& checker) {
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  win::HANDLE handle = OpenShared(*path);
  RULE_EXPECT(handle != win::INVALID_HANDLE_VALUE);
  Transfer read;
  const Started started = StartRead(handle, read);
  RULE_EXPECT_MSG(!started.ok && started.error == win::ERROR_IO_PENDING,
                  "a read with nothing to come is pending, not " + Describe(started.error));
  // A second transfer on the record of one still in flight is refused, whichever way it goes;
  // the first goes on untouched.
  std::array<std::uint8_t, kReportLength> other{};
  win::DWORD count = 0;
  RULE_EXPECT(!win::ReadFile(handle, other.data(), kReportLength, &count, &read.record));
  RULE_EXPECT_MSG(win::GetLastError() == win::ERROR_INVALID_PARAMETER,
                  "a second read on a record in flight gives ERROR_INVALID_PARAMETER, not " +
                      Describe(win::GetLastError()));
  const auto request = SyncRequest(40);
  RULE_EXPECT(!win::WriteFile(handle, request.data(), kReportLength, &count, &read.record));
  RULE_EXPECT_MSG(win::GetLastError() == win::ERROR_INVALID_PARAMETER,
                  "a write on a record in flight gives ERROR_INVALID_PARAMETER, not " +
                      Describe(win::GetLastError()));
  RULE_EXPECT(!win::GetOverlappedResult(handle, &read.record, &count, win::FALSE));
  RULE_EXPECT_MSG(win::GetLastError() == win::ERROR_IO_INCOMPLETE,
                  "the first read is still going, not " + Describe(win::GetLastError()));
  // The first read takes the answer to a request written with a record of its own.
  RULE_EXPECT(WriteWhole(world, handle, request.data(), kReportLength));
  const Ended ended = AwaitRead(world, handle, read, kWorldBoundMs);
  RULE_EXPECT_MSG(ended.ok, "the first read completes, not " + Describe(ended.error));
  RULE_EXPECT(AnsweredNumber(read.buffer) == 41u);
  RULE_EXPECT(std::all_of(other.begin(), other.end(), [](std::uint8_t b) { return b == 0; }));
  win::CloseHandle(handle);
}

void NotificationsAndRemoval(World& world, Checker& checker) {
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  win::HDEVNOTIFY registration =
      testing_support::RegisterForInterfaceNews(world.Recipient(), HidInterfaceClass());
  RULE_EXPECT(registration != nullptr);

  win::HANDLE handle = OpenShared(*path);
  RULE_EXPECT(handle != win::INVALID_HANDLE_VALUE);
  Transfer read;
  StartRead(handle, read);

  world.Unplug();
  const bool removed = world.RunUntil(
      [&] { return Find(world, win::DBT_DEVICEREMOVECOMPLETE, *path).has_value(); }, kWorldBoundMs);
  RULE_EXPECT_MSG(removed, "DBT_DEVICEREMOVECOMPLETE names the interface's path (" + *path +
                               "); received: " + Received(world));
  if (const auto notice = Find(world, win::DBT_DEVICEREMOVECOMPLETE, *path)) {
    RULE_EXPECT(notice->deviceType == win::DBT_DEVTYP_DEVICEINTERFACE);
    RULE_EXPECT(notice->classGuid == HidInterfaceClass());
  }
  // What was pending ends in failure; nothing new reaches the device.
  const Ended ended = AwaitRead(world, handle, read, kWorldBoundMs);
  RULE_EXPECT_MSG(ended.ended && !ended.ok, "a read pending at the removal fails");
  const auto request = SyncRequest(1);
  RULE_EXPECT_MSG(!WriteWhole(world, handle, request.data(), kReportLength),
                  "a write to a removed device fails");
  RULE_EXPECT(OpenShared(*path) == win::INVALID_HANDLE_VALUE);
  RULE_EXPECT(!BootloaderPath().has_value());
  RULE_EXPECT(win::CloseHandle(handle));

  world.Plug();
  bool arrived = false;
  world.RunUntil(
      [&] {
        for (const Notification& n : world.Notifications()) {
          arrived = arrived || (n.event == win::DBT_DEVICEARRIVAL &&
                                Names(n.path, kBootloaderVid, kBootloaderPid));
        }
        return arrived;
      },
      kWorldBoundMs);
  RULE_EXPECT_MSG(arrived, "DBT_DEVICEARRIVAL names the bootloader's interface");
  // The new interface is listed and answers.
  const std::optional<std::string> back = BootloaderPath();
  RULE_EXPECT(back.has_value());
  RULE_EXPECT(win::UnregisterDeviceNotification(registration));
}

void WindowlessNotifications(World& world, Checker& checker) {
  // A program without a window (updater-cli) registers the handle its headless window system made
  // up: the world still tells it of every controller that goes or comes, through the message
  // sink, while the program only waits as its idle loop does.
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  // Only what comes after this rule began counts: a world may keep what earlier rules heard.
  const std::size_t before = world.WindowlessNotifications().size();
  const auto heard = [&world, before](win::WPARAM event, const std::string& name) {
    const std::vector<Notification> all = world.WindowlessNotifications();
    for (std::size_t i = before; i < all.size(); ++i) {
      const Notification& n = all[i];
      if (n.event == event && Names(n.path, kBootloaderVid, kBootloaderPid) &&
          (name.empty() || Lower(n.path) == Lower(name))) {
        return true;
      }
    }
    return false;
  };
  win::HDEVNOTIFY registration =
      testing_support::RegisterForInterfaceNews(world.WindowlessRecipient(), HidInterfaceClass());
  RULE_EXPECT(registration != nullptr);
  world.Unplug();
  RULE_EXPECT_MSG(
      world.RunUntil([&] { return heard(win::DBT_DEVICEREMOVECOMPLETE, *path); }, kWorldBoundMs),
      "the handle that is no window hears of the removal of " + *path);
  world.Plug();
  RULE_EXPECT_MSG(world.RunUntil([&] { return heard(win::DBT_DEVICEARRIVAL, {}); }, kWorldBoundMs),
                  "the handle that is no window hears of the bootloader's arrival");
  RULE_EXPECT(world.RunUntil([] { return BootloaderPath().has_value(); }, kWorldBoundMs));
  RULE_EXPECT(win::UnregisterDeviceNotification(registration));
}

void UsbDeviceInterfaces(World& world, Checker& checker) {
  // The controller starts its application and comes back in normal mode: a USB device interface
  // of its normal-mode IDs appears, and the update-mode request written through it brings the
  // bootloader back.
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  win::HANDLE handle = OpenShared(*path);
  std::array<std::uint8_t, kReportLength> start{};
  start[1] = 0xAB;  // CmdStartApplication
  RULE_EXPECT(WriteWhole(world, handle, start.data(), kReportLength));
  win::CloseHandle(handle);
  // A device is announced parent first, so its USB device interface may be listed a moment
  // before the HID interface it opens onto exists: it counts once it opens.
  std::optional<std::string> pad;
  win::HANDLE usb = win::INVALID_HANDLE_VALUE;
  world.RunUntil(
      [&] {
        pad = PathOf(win::GUID_DEVINTERFACE_USB_DEVICE, 0x4B32, 0x7E21);
        usb = pad ? OpenShared(*pad) : win::INVALID_HANDLE_VALUE;
        return usb != win::INVALID_HANDLE_VALUE;
      },
      kWorldBoundMs);
  RULE_EXPECT_MSG(pad.has_value(), "the controller's USB device interface is listed");
  RULE_EXPECT_MSG(usb != win::INVALID_HANDLE_VALUE, "the controller's USB device interface opens");
  if (!pad || usb == win::INVALID_HANDLE_VALUE) {
    return;
  }
  RULE_EXPECT(Lower(*pad).rfind(R"(\\?\usb#vid_4b32&pid_7e21#)", 0) == 0);
  RULE_EXPECT(WriteWhole(world, usb, ModeRequestReport.data(),
                         static_cast<win::DWORD>(ModeRequestReport.size())));
  win::CloseHandle(usb);
  RULE_EXPECT_MSG(world.RunUntil([] { return BootloaderPath().has_value(); }, kWorldBoundMs),
                  "the bootloader comes back after the update-mode request");
}

void DeviceTree(World& world, Checker& checker) {
  // The controller's place (the location path of the USB device above its interface) is a
  // REG_MULTI_SZ that the size query measures, and it stays when the controller is pulled out
  // and plugged back in where it was. A world that tells no place answers with CfgMgr32's
  // failures, never with a place of its own making.
  const std::optional<std::string> path = BootloaderPath();
  RULE_EXPECT(path.has_value());
  if (!path) {
    return;
  }
  win::DEVINST node = 0;
  bool listed = false;
  for (const PresentInterface& present : PresentInterfacesOf(HidInterfaceClass())) {
    if (Lower(present.path) == Lower(*path)) {
      node = present.node;
      listed = true;
    }
  }
  RULE_EXPECT_MSG(listed, "the interface is listed with its device's node");
  const std::optional<std::string> place = PlaceOfInterface(*path);
  if (!place) {
    // No location anywhere above: the walk ended on a failure of the configuration manager.
    win::ULONG length = 0;
    const win::CONFIGRET answer = win::CM_Get_DevNode_Registry_PropertyA(
        node, win::CM_DRP_LOCATION_PATHS, nullptr, nullptr, &length, 0);
    RULE_EXPECT(answer != win::CR_SUCCESS && answer != win::CR_BUFFER_SMALL);
    return;
  }
  RULE_EXPECT(!place->empty());
  // The node that holds it, found as the system finds it: the interface's, or one above.
  win::DEVINST holder = node;
  for (int step = 0; step < 16; ++step) {
    win::ULONG length = 0;
    if (win::CM_Get_DevNode_Registry_PropertyA(holder, win::CM_DRP_LOCATION_PATHS, nullptr, nullptr,
                                               &length, 0) == win::CR_BUFFER_SMALL) {
      RULE_EXPECT(length >= place->size() + 2);
      std::vector<char> bytes(length, 'x');
      win::ULONG type = 0;
      win::ULONG small = 1;
      RULE_EXPECT(win::CM_Get_DevNode_Registry_PropertyA(holder, win::CM_DRP_LOCATION_PATHS, &type,
                                                         bytes.data(), &small,
                                                         0) == win::CR_BUFFER_SMALL);
      RULE_EXPECT(small == length);
      RULE_EXPECT(win::CM_Get_DevNode_Registry_PropertyA(holder, win::CM_DRP_LOCATION_PATHS, &type,
                                                         bytes.data(), &length,
                                                         0) == win::CR_SUCCESS);
      RULE_EXPECT(type == win::REG_MULTI_SZ);
      RULE_EXPECT(length >= 2 && bytes[length - 1] == '\0' && bytes[length - 2] == '\0');
      RULE_EXPECT(std::string(bytes.data()).rfind(*place, 0) == 0);
      break;
    }
    win::DEVINST parent = 0;
    if (win::CM_Get_Parent(&parent, holder, 0) != win::CR_SUCCESS) {
      RULE_EXPECT_MSG(false, "a node on the way to the place has no parent");
      break;
    }
    holder = parent;
  }
  world.Unplug();
  world.RunUntil([] { return !BootloaderPath().has_value(); }, kWorldBoundMs);
  world.Plug();
  std::optional<std::string> again;
  world.RunUntil(
      [&] {
        const std::optional<std::string> back = BootloaderPath();
        again = back ? PlaceOfInterface(*back) : std::nullopt;
        return again.has_value();
      },
      kWorldBoundMs);
  RULE_EXPECT_MSG(again == place, "the controller plugged back in where it was has its place");
}

}  // namespace

std::optional<Notification> ReadNotification(win::WPARAM event, const void* record,
                                             std::size_t size) {
  constexpr std::size_t nameAt = offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  if (record == nullptr || size <= nameAt) {
    return std::nullopt;
  }
  win::DEV_BROADCAST_DEVICEINTERFACE_A head{};
  std::memcpy(&head, record, nameAt);
  if (head.dbcc_devicetype != win::DBT_DEVTYP_DEVICEINTERFACE) {
    return std::nullopt;
  }
  const char* name = static_cast<const char*>(record) + nameAt;
  const std::size_t room = size - nameAt;
  std::string path;
  if (room >= 4 && name[0] != '\0' && name[1] == '\0') {
    // A UTF-16 name (the record's wide form, which Wine sends even to a window registered with
    // the ANSI call); device paths are ASCII.
    for (std::size_t i = 0; i + 1 < room && (name[i] != '\0' || name[i + 1] != '\0'); i += 2) {
      path += name[i];
    }
  } else {
    path.assign(name, strnlen(name, room));
  }
  return Notification{event, head.dbcc_devicetype, head.dbcc_classguid, path};
}

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {"hid-class", HidClass},
      {"interface-sets", InterfaceSets},
      {"interface-details", InterfaceDetails},
      {"open-and-attributes", OpenAndAttributes},
      {"exclusive-open", ExclusiveOpen},
      {"events", Events},
      {"memory", Memory},
      {"exchange", Exchange},
      {"cancel-pending-read", CancelPendingRead},
      {"short-read-buffer", ShortReadBuffer},
      {"record-in-flight", RecordInFlight},
      {"notifications-and-removal", NotificationsAndRemoval},
      {"windowless-notifications", WindowlessNotifications},
      {"usb-device-interfaces", UsbDeviceInterfaces},
      {"device-tree", DeviceTree},
  };
  return rules;
}

}  // namespace conformance
