// updater in a browser, first steps: the web world is installed for the page's whole life, and
// the page asks it (LookForControllers, after the user granted devices) what the system's own
// locator finds and whether a controller answers. The window comes later.
#include <emscripten.h>

#include <cstdio>

#include "device/hid_locator.h"
#include "platform/win/web/web_system.h"
#include "platform/win/win_api.h"
#include "platform/win/win_system.h"

namespace {

web_win::WebSystem* world = nullptr;

void ListInterfaces() {
  win::GUID hid{};
  win::HidD_GetHidGuid(&hid);
  const win::HDEVINFO set = win::SetupDiGetClassDevsA(
      &hid, nullptr, nullptr, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  if (set == win::INVALID_HANDLE_VALUE) {
    std::printf("No device list (error %lu)\n", static_cast<unsigned long>(win::GetLastError()));
    return;
  }
  int count = 0;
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
      std::printf("HID interface %s\n", detail->DevicePath);
      ++count;
    }
    win::LocalFree(memory);
  }
  win::SetupDiDestroyDeviceInfoList(set);
  std::printf("%d HID interface(s) granted to this page\n", count);
}

// Waits a moment for a report the controller sends of itself, through the same calls the report
// channel makes: an overlapped read, a wait on its event, the read cancelled when nothing came.
void ListenBriefly(win::HANDLE device, const char* what) {
  win::OVERLAPPED overlapped{};
  overlapped.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  unsigned char report[65] = {};
  win::DWORD count = 0;
  const win::DWORD start = win::GetTickCount();
  if (!win::ReadFile(device, report, sizeof report, &count, &overlapped) &&
      win::GetLastError() == win::ERROR_IO_PENDING) {
    if (win::WaitForSingleObject(overlapped.hEvent, 250) != win::WAIT_OBJECT_0) {
      win::CancelIoEx(device, &overlapped);
    }
    win::GetOverlappedResult(device, &overlapped, &count, win::TRUE);
  }
  std::printf("%s: %lu byte(s) read in %lu ms\n", what, static_cast<unsigned long>(count),
              static_cast<unsigned long>(win::GetTickCount() - start));
  win::CloseHandle(overlapped.hEvent);
}

void Look(int vid, int pid, const char* what) {
  const win::HANDLE device = FindHidDevice(vid, pid);
  if (device == nullptr) {
    std::printf("%s (%04x:%04x): not found\n", what, vid, pid);
    return;
  }
  std::printf("%s (%04x:%04x): opened\n", what, vid, pid);
  ListenBriefly(device, what);
  win::CloseHandle(device);
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void LookForControllers() {
  ListInterfaces();
  Look(BootloaderVid, BootloaderPid, "Controller in update mode");
  Look(PadVid, PadPid, "Controller");
}

int main() {
  // A page has no program file or directory; the window's caption is the file's name.
  static web_win::WebSystem system("C:\\updater\\updater.exe", "C:\\updater");
  world = &system;
  win::InstallSystem(world);
  std::printf(world->HasWebHid() ? "WebHID ready\n"
                                 : "This browser offers no WebHID: no controller can be reached\n");
  // The page may call in from now on: once main has returned, as the program takes one call at a
  // time (a call made from here would run inside main, resumed from its wait).
  // clang-format off
  EM_ASM({
    setTimeout(() => {
      if (Module.onWorldReady) Module.onWorldReady();
    }, 0);
  });
  // clang-format on
  return 0;
}
