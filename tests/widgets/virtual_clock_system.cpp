/*
 * Simulates time for the tests: the clock moves only when it is advanced, and scheduled actions
 * run at their exact moment on the way. Two counters move in step, now_ as the 32-bit tick count
 * that wraps and elapsed_ as a 64-bit total that orders the events. At files an action under the
 * elapsed time it is due, and WaitForEvents jumps to the nearest one or to the caller's limit
 * through Advance. The file, event, device and memory calls further down have no simulation behind
 * them; each marks the running test as failed.
 */
#include "tests/widgets/virtual_clock_system.h"

#include <gtest/gtest.h>

namespace widgets_test {

void VirtualClockSystem::At(win::DWORD tick, std::function<void()> action) {
  // The unsigned difference stays right across the wrap: with now_ at 0xFFFFFF00 and tick at 0x10
  // it is 0x110, so the action is due in 272 ms. The tick must not lie before now_, or the
  // difference becomes a wait of nearly the whole 32-bit range.
  events_.emplace(elapsed_ + static_cast<win::DWORD>(tick - now_), std::move(action));
}

// INFINITE stands for an empty schedule, and 0 means an event is due at this very moment.
win::DWORD VirtualClockSystem::NextEventIn() {
  if (events_.empty()) {
    return win::INFINITE;
  }
  return static_cast<win::DWORD>(events_.begin()->first - elapsed_);
}

void VirtualClockSystem::Advance(win::DWORD ms) {
  // Fixed before any action runs, so the end of the step does not depend on what the actions
  // schedule.
  std::uint64_t target = elapsed_ + ms;
  // Events in between take effect at their time.
  while (!events_.empty() && events_.begin()->first <= target) {
    // The event leaves the map before its action runs, so the action may call At. The loop then
    // looks at the first entry again and also runs a new event that falls within this step.
    auto event = events_.extract(events_.begin());
    // Both counters reach the event's time before the action is called, so it reads its own due
    // time as now. Advancing by 200 with an event 50 ms ahead moves the clock by 50, runs the
    // action, then moves it by the other 150.
    now_ += static_cast<win::DWORD>(event.key() - elapsed_);
    elapsed_ = event.key();
    event.mapped()();
  }
  now_ += static_cast<win::DWORD>(target - elapsed_);
  elapsed_ = target;
}

void VirtualClockSystem::WaitForEvents(win::DWORD maxMs) {
  ++waits_;
  // INFINITE is the largest DWORD, so any finite limit or event time wins the minimum.
  win::DWORD wait = std::min(maxMs, NextEventIn());
  // Neither a limit nor an event is left, and since time moves only through this class nothing
  // could ever end the wait. Throwing ends the test where it would otherwise hang.
  if (wait == win::INFINITE) {
    throw std::runtime_error("the loop waits forever with nothing scheduled");
  }
  Advance(wait);
}

namespace {
// ADD_FAILURE does not stop the test, so each caller below still has to return something; mostly
// that is the call's own failure value.
void Unexpected(const char* call) {
  ADD_FAILURE() << call << " called in a clock-only world";
}
}  // namespace

win::HANDLE VirtualClockSystem::CreateFileA(win::LPCSTR, win::DWORD, win::DWORD,
                                            win::LPSECURITY_ATTRIBUTES, win::DWORD, win::DWORD,
                                            win::HANDLE) {
  Unexpected("CreateFileA");
  // CreateFileA signals failure with INVALID_HANDLE_VALUE, whereas CreateEventA below does so with
  // null.
  return win::INVALID_HANDLE_VALUE;
}
win::BOOL VirtualClockSystem::ReadFile(win::HANDLE, win::LPVOID, win::DWORD, win::LPDWORD,
                                       win::LPOVERLAPPED) {
  Unexpected("ReadFile");
  return win::FALSE;
}
win::BOOL VirtualClockSystem::WriteFile(win::HANDLE, win::LPCVOID, win::DWORD, win::LPDWORD,
                                        win::LPOVERLAPPED) {
  Unexpected("WriteFile");
  return win::FALSE;
}
win::BOOL VirtualClockSystem::GetOverlappedResult(win::HANDLE, win::LPOVERLAPPED, win::LPDWORD,
                                                  win::BOOL) {
  Unexpected("GetOverlappedResult");
  return win::FALSE;
}
win::BOOL VirtualClockSystem::CancelIoEx(win::HANDLE, win::LPOVERLAPPED) {
  Unexpected("CancelIoEx");
  return win::FALSE;
}
win::BOOL VirtualClockSystem::CloseHandle(win::HANDLE) {
  Unexpected("CloseHandle");
  return win::FALSE;
}
win::HANDLE VirtualClockSystem::CreateEventA(win::LPSECURITY_ATTRIBUTES, win::BOOL, win::BOOL,
                                             win::LPCSTR) {
  Unexpected("CreateEventA");
  return nullptr;
}
win::BOOL VirtualClockSystem::ResetEvent(win::HANDLE) {
  Unexpected("ResetEvent");
  return win::FALSE;
}
win::BOOL VirtualClockSystem::SetEvent(win::HANDLE) {
  Unexpected("SetEvent");
  return win::FALSE;
}
win::DWORD VirtualClockSystem::WaitForSingleObject(win::HANDLE, win::DWORD) {
  Unexpected("WaitForSingleObject");
  return win::WAIT_FAILED;
}
win::HLOCAL VirtualClockSystem::LocalAlloc(win::UINT, win::SIZE_T) {
  Unexpected("LocalAlloc");
  return nullptr;
}
win::HLOCAL VirtualClockSystem::LocalFree(win::HLOCAL) {
  Unexpected("LocalFree");
  return nullptr;
}
win::DWORD VirtualClockSystem::GetLastError() {
  Unexpected("GetLastError");
  // A non-zero code, so a caller asking why a call failed is not told that there was no error.
  return win::ERROR_GEN_FAILURE;
}
void VirtualClockSystem::SetLastError(win::DWORD) {
  Unexpected("SetLastError");
}
win::DWORD VirtualClockSystem::GetModuleFileNameA(win::HMODULE, win::LPSTR, win::DWORD) {
  Unexpected("GetModuleFileNameA");
  return 0;
}
win::DWORD VirtualClockSystem::GetCurrentDirectoryA(win::DWORD, win::LPSTR) {
  Unexpected("GetCurrentDirectoryA");
  return 0;
}
win::HDEVINFO VirtualClockSystem::SetupDiGetClassDevsA(const win::GUID*, win::LPCSTR, win::HWND,
                                                       win::DWORD) {
  Unexpected("SetupDiGetClassDevsA");
  return win::INVALID_HANDLE_VALUE;
}
win::BOOL VirtualClockSystem::SetupDiEnumDeviceInterfaces(win::HDEVINFO, win::PSP_DEVINFO_DATA,
                                                          const win::GUID*, win::DWORD,
                                                          win::PSP_DEVICE_INTERFACE_DATA) {
  Unexpected("SetupDiEnumDeviceInterfaces");
  return win::FALSE;
}
win::BOOL VirtualClockSystem::SetupDiGetDeviceInterfaceDetailA(
    win::HDEVINFO, win::PSP_DEVICE_INTERFACE_DATA, win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A,
    win::DWORD, win::LPDWORD, win::PSP_DEVINFO_DATA) {
  Unexpected("SetupDiGetDeviceInterfaceDetailA");
  return win::FALSE;
}
win::BOOL VirtualClockSystem::SetupDiDestroyDeviceInfoList(win::HDEVINFO) {
  Unexpected("SetupDiDestroyDeviceInfoList");
  return win::FALSE;
}
void VirtualClockSystem::HidD_GetHidGuid(win::GUID*) {
  // Nothing is written to the caller's GUID, and with no return value the test failure is the only
  // sign of the call.
  Unexpected("HidD_GetHidGuid");
}
win::BOOL VirtualClockSystem::HidD_GetAttributes(win::HANDLE, win::PHIDD_ATTRIBUTES) {
  Unexpected("HidD_GetAttributes");
  return win::FALSE;
}
win::CONFIGRET VirtualClockSystem::CM_Get_Parent(win::PDEVINST, win::DEVINST, win::ULONG) {
  Unexpected("CM_Get_Parent");
  // The configuration manager calls return a status code instead of a BOOL, and anything but
  // CR_SUCCESS means failure.
  return win::CR_NO_SUCH_DEVNODE;
}
win::CONFIGRET VirtualClockSystem::CM_Get_DevNode_Registry_PropertyA(win::DEVINST, win::ULONG,
                                                                     win::PULONG, win::PVOID,
                                                                     win::PULONG, win::ULONG) {
  Unexpected("CM_Get_DevNode_Registry_PropertyA");
  return win::CR_NO_SUCH_DEVNODE;
}
win::HDEVNOTIFY VirtualClockSystem::RegisterDeviceNotificationA(win::HANDLE, win::LPVOID,
                                                                win::DWORD) {
  Unexpected("RegisterDeviceNotificationA");
  return nullptr;
}
win::BOOL VirtualClockSystem::UnregisterDeviceNotification(win::HDEVNOTIFY) {
  Unexpected("UnregisterDeviceNotification");
  return win::FALSE;
}

}  // namespace widgets_test
