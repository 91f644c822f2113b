// The web world's rules under Node.js with a stand-in for WebHID (fake_webhid.js): what the
// report channel leans on (a write ends with its count, a read ends with the report the device
// sends, a wait on the read's event gives the event loop its turn, a read nothing answers is
// cancelled, a report that came first waits for the read, a handle that does not read holds 63
// reports), the claim another page holds, and how a failed write and a device pulled out end. Runs
// on the real clock; no check depends on how long anything takes.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/web/web_system.h"
#include "platform/win/win_api.h"
#include "platform/win/win_system.h"

namespace web_world_test {

int failures = 0;

void Check(bool condition, const char* what, int line) {
  if (!condition) {
    std::printf("FAILED line %d: %s\n", line, what);
    ++failures;
  }
}
#define CHECK(condition) Check((condition), #condition, __LINE__)

std::vector<std::string> HidPaths() {
  win::GUID hid{};
  win::HidD_GetHidGuid(&hid);
  const win::HDEVINFO set = win::SetupDiGetClassDevsA(
      &hid, nullptr, nullptr, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  std::vector<std::string> paths;
  if (set == win::INVALID_HANDLE_VALUE) {
    return paths;
  }
  for (win::DWORD index = 0;; ++index) {
    win::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &data)) {
      break;
    }
    win::DWORD needed = 0;
    win::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
    void* memory = win::LocalAlloc(win::LPTR, needed);
    auto* detail = static_cast<win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(memory);
    detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr)) {
      paths.emplace_back(detail->DevicePath);
    }
    win::LocalFree(memory);
  }
  win::SetupDiDestroyDeviceInfoList(set);
  return paths;
}

win::HANDLE Open(const std::string& path) {
  return win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                          win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING,
                          win::FILE_FLAG_OVERLAPPED, nullptr);
}

struct Transfer {
  win::OVERLAPPED overlapped{};
  unsigned char bytes[65] = {};
  win::DWORD count = 0;
  Transfer() { overlapped.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr); }
  ~Transfer() { win::CloseHandle(overlapped.hEvent); }
};

void ListsAndOpensTheGrantedDevice(const std::string& path) {
  CHECK(path == "\\\\?\\hid#vid_4b31&pid_9c02#webhid1#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  const win::HANDLE device = Open(path);
  CHECK(device != win::INVALID_HANDLE_VALUE);
  win::HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  CHECK(win::HidD_GetAttributes(device, &attributes));
  CHECK(attributes.VendorID == 0x4b31 && attributes.ProductID == 0x9c02);
  CHECK(win::CloseHandle(device));
  CHECK(Open("\\\\?\\hid#vid_4b31&pid_9c02#webhid9#{4d1e55b2-f16f-11cf-88cb-001111000030}") ==
        win::INVALID_HANDLE_VALUE);
  CHECK(win::GetLastError() == win::ERROR_FILE_NOT_FOUND);
}

void WriteEndsWithItsCountAndTheAnswerEndsTheRead(win::HANDLE device) {
  Transfer write;
  write.bytes[0] = 0;
  write.bytes[1] = 0x5a;
  write.bytes[64] = 0xa5;
  const win::BOOL written =
      win::WriteFile(device, write.bytes, 65, &write.count, &write.overlapped);
  CHECK(written || win::GetLastError() == win::ERROR_IO_PENDING);
  CHECK(win::GetOverlappedResult(device, &write.overlapped, &write.count, win::TRUE));
  CHECK(write.count == 65);

  Transfer read;
  if (!win::ReadFile(device, read.bytes, 65, &read.count, &read.overlapped)) {
    CHECK(win::GetLastError() == win::ERROR_IO_PENDING);
    // Generous: the answer comes a few milliseconds after the write ended.
    CHECK(win::WaitForSingleObject(read.overlapped.hEvent, 10000) == win::WAIT_OBJECT_0);
  }
  CHECK(win::GetOverlappedResult(device, &read.overlapped, &read.count, win::FALSE));
  CHECK(read.count == 65);
  CHECK(read.bytes[0] == 0 && read.bytes[1] == 0x5a && read.bytes[64] == 0xa5);
}

void ReadNothingAnswersIsCancelled(win::HANDLE device) {
  Transfer read;
  CHECK(!win::ReadFile(device, read.bytes, 65, &read.count, &read.overlapped));
  CHECK(win::GetLastError() == win::ERROR_IO_PENDING);
  CHECK(win::WaitForSingleObject(read.overlapped.hEvent, 0) == win::WAIT_TIMEOUT);
  CHECK(win::WaitForSingleObject(read.overlapped.hEvent, 20) == win::WAIT_TIMEOUT);
  CHECK(!win::GetOverlappedResult(device, &read.overlapped, &read.count, win::FALSE));
  CHECK(win::GetLastError() == win::ERROR_IO_INCOMPLETE);
  CHECK(win::CancelIoEx(device, &read.overlapped));
  CHECK(!win::GetOverlappedResult(device, &read.overlapped, &read.count, win::TRUE));
  CHECK(win::GetLastError() == win::ERROR_OPERATION_ABORTED);
}

void ReportThatCameFirstWaitsForTheRead(win::HANDLE device) {
  EM_ASM({ Module.fakeHid.speak(0x42); });
  Transfer read;
  CHECK(win::ReadFile(device, read.bytes, 65, &read.count, &read.overlapped));
  CHECK(read.count == 65 && read.bytes[0] == 0 && read.bytes[1] == 0x42);
}

void HandleThatDoesNotReadHoldsSixtyThreeReports(win::HANDLE device) {
  // As hidraw's reader: the 64th report and those after it are dropped for this handle.
  EM_ASM({
    for (let i = 0; i < 70; i++)
      Module.fakeHid.speak(i);
  });
  for (int i = 0; i < 63; ++i) {
    Transfer read;
    const bool done = win::ReadFile(device, read.bytes, 65, &read.count, &read.overlapped);
    CHECK(done && read.bytes[1] == i);
    if (!done || read.bytes[1] != i) {
      break;
    }
  }
  Transfer read;
  CHECK(!win::ReadFile(device, read.bytes, 65, &read.count, &read.overlapped));
  CHECK(win::GetLastError() == win::ERROR_IO_PENDING);
  CHECK(win::CancelIoEx(device, &read.overlapped));
  CHECK(!win::GetOverlappedResult(device, &read.overlapped, &read.count, win::TRUE));
}

void ClaimHeldByAnotherPageRefusesBeforeTheDevice(const std::string& path) {
  // Another page of the origin holds the device's claim: this page's first transfer is refused
  // and nothing reaches the device; the page is told. Once the other lets go, it is this page's
  // until its handle closes.
  const char* lock = "updater-device-4b31:9c02";
  // The claim of the handles before this one ends once the page has had its turn.
  win::Sleep(10);
  CHECK(EM_ASM_INT({ return Module.fakeHid.held(UTF8ToString($0)) ? 1 : 0; }, lock) == 0);
  EM_ASM(
      {
        Module.fakeHid.holdElsewhere(UTF8ToString($0));
        Module.heldTold = 0;
        Module.onDeviceHeld = function() {
          Module.heldTold++;
        };
      },
      lock);
  const int sentBefore = EM_ASM_INT({ return Module.fakeHid.sent; });
  const win::HANDLE device = Open(path);
  CHECK(device != win::INVALID_HANDLE_VALUE);
  Transfer write;
  CHECK(!win::WriteFile(device, write.bytes, 65, &write.count, &write.overlapped));
  CHECK(win::GetLastError() == win::ERROR_SHARING_VIOLATION);
  CHECK(EM_ASM_INT({ return Module.fakeHid.sent; }) == sentBefore);
  CHECK(EM_ASM_INT({ return Module.heldTold; }) == 1);
  EM_ASM({ Module.fakeHid.releaseElsewhere(UTF8ToString($0)); }, lock);
  Transfer again;
  const win::BOOL written =
      win::WriteFile(device, again.bytes, 65, &again.count, &again.overlapped);
  CHECK(written || win::GetLastError() == win::ERROR_IO_PENDING);
  CHECK(win::GetOverlappedResult(device, &again.overlapped, &again.count, win::TRUE));
  CHECK(EM_ASM_INT({ return Module.fakeHid.held(UTF8ToString($0)) ? 1 : 0; }, lock) == 1);
  CHECK(win::CloseHandle(device));
  // The claim's end is the page's turn away: it has ended once the page has had one.
  win::Sleep(10);
  CHECK(EM_ASM_INT({ return Module.fakeHid.held(UTF8ToString($0)) ? 1 : 0; }, lock) == 0);
}

void RefusedWriteFails(win::HANDLE device) {
  Transfer write;
  write.bytes[0] = 0xee;
  const win::BOOL written =
      win::WriteFile(device, write.bytes, 65, &write.count, &write.overlapped);
  CHECK(written || win::GetLastError() == win::ERROR_IO_PENDING);
  CHECK(!win::GetOverlappedResult(device, &write.overlapped, &write.count, win::TRUE));
  CHECK(win::GetLastError() != win::ERROR_SUCCESS &&
        win::GetLastError() != win::ERROR_IO_INCOMPLETE);
}

void UnplugEndsTheReadAndTheDevice(win::HANDLE device, const std::string& path) {
  Transfer read;
  CHECK(!win::ReadFile(device, read.bytes, 65, &read.count, &read.overlapped));
  EM_ASM({ Module.fakeHid.unplug(); });
  CHECK(!win::GetOverlappedResult(device, &read.overlapped, &read.count, win::TRUE));
  CHECK(win::GetLastError() == win::ERROR_DEVICE_NOT_CONNECTED);
  Transfer write;
  CHECK(!win::WriteFile(device, write.bytes, 65, &write.count, &write.overlapped));
  CHECK(win::GetLastError() == win::ERROR_DEVICE_NOT_CONNECTED);
  CHECK(HidPaths().empty());
  CHECK(Open(path) == win::INVALID_HANDLE_VALUE);
  CHECK(win::GetLastError() == win::ERROR_FILE_NOT_FOUND);
}

int Run() {
  static web_win::WebSystem world("C:\\updater\\updater.exe", "C:\\updater");
  win::InstallSystem(&world);
  CHECK(world.HasWebHid());
  const std::vector<std::string> paths = HidPaths();
  CHECK(paths.size() == 1);
  if (paths.size() == 1) {
    ListsAndOpensTheGrantedDevice(paths[0]);
    const win::HANDLE device = Open(paths[0]);
    CHECK(device != win::INVALID_HANDLE_VALUE);
    WriteEndsWithItsCountAndTheAnswerEndsTheRead(device);
    ReadNothingAnswersIsCancelled(device);
    ReportThatCameFirstWaitsForTheRead(device);
    HandleThatDoesNotReadHoldsSixtyThreeReports(device);
    RefusedWriteFails(device);
    CHECK(win::CloseHandle(device));
    ClaimHeldByAnotherPageRefusesBeforeTheDevice(paths[0]);
    const win::HANDLE last = Open(paths[0]);
    UnplugEndsTheReadAndTheDevice(last, paths[0]);
    CHECK(win::CloseHandle(last));
  }
  CHECK(world.OpenDeviceHandles() == 0);
  CHECK(world.OpenEventHandles() == 0);
  CHECK(world.LocalAllocations() == 0 && world.OpenDeviceInfoSets() == 0);
  win::InstallSystem(nullptr);
  std::printf(failures == 0 ? "web world: all checks passed\n" : "web world: %d check(s) failed\n",
              failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace web_world_test

int main() {
  // main resumed from a wait returns to no one: the status goes to exit itself.
  std::exit(web_world_test::Run());
}
