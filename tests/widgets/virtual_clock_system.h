// A world that has nothing but a virtual clock: enough for the widget layer's loop and timers,
// without the emulated machine. Every other call of the Windows API is a test failure.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>

#include "platform/win/win_system.h"

namespace widgets_test {

class VirtualClockSystem : public win::System {
 public:
  explicit VirtualClockSystem(win::DWORD startTick) : now_(startTick) {}

  win::DWORD Now() const { return now_; }
  // Runs action when the clock reaches tick (while a loop waits), as a world event does.
  void At(win::DWORD tick, std::function<void()> action);
  int Waits() const { return waits_; }

  win::DWORD GetTickCount() override { return now_; }
  void Sleep(win::DWORD dwMilliseconds) override { Advance(dwMilliseconds); }
  win::DWORD NextEventIn() override;
  // Jumps to the next scheduled event or maxMs ahead, whichever comes first. Waiting forever
  // with nothing scheduled would hang the test, so it throws instead.
  void WaitForEvents(win::DWORD maxMs) override;

  // Nothing below exists in this world.
  win::HANDLE CreateFileA(win::LPCSTR, win::DWORD, win::DWORD, win::LPSECURITY_ATTRIBUTES,
                          win::DWORD, win::DWORD, win::HANDLE) override;
  win::BOOL ReadFile(win::HANDLE, win::LPVOID, win::DWORD, win::LPDWORD,
                     win::LPOVERLAPPED) override;
  win::BOOL WriteFile(win::HANDLE, win::LPCVOID, win::DWORD, win::LPDWORD,
                      win::LPOVERLAPPED) override;
  win::BOOL GetOverlappedResult(win::HANDLE, win::LPOVERLAPPED, win::LPDWORD, win::BOOL) override;
  win::BOOL CancelIoEx(win::HANDLE, win::LPOVERLAPPED) override;
  win::BOOL CloseHandle(win::HANDLE) override;
  win::HANDLE CreateEventA(win::LPSECURITY_ATTRIBUTES, win::BOOL, win::BOOL, win::LPCSTR) override;
  win::BOOL ResetEvent(win::HANDLE) override;
  win::BOOL SetEvent(win::HANDLE) override;
  win::DWORD WaitForSingleObject(win::HANDLE, win::DWORD) override;
  win::HLOCAL LocalAlloc(win::UINT, win::SIZE_T) override;
  win::HLOCAL LocalFree(win::HLOCAL) override;
  win::DWORD GetLastError() override;
  void SetLastError(win::DWORD) override;
  win::DWORD GetModuleFileNameA(win::HMODULE, win::LPSTR, win::DWORD) override;
  win::DWORD GetCurrentDirectoryA(win::DWORD, win::LPSTR) override;
  win::HDEVINFO SetupDiGetClassDevsA(const win::GUID*, win::LPCSTR, win::HWND, win::DWORD) override;
  win::BOOL SetupDiEnumDeviceInterfaces(win::HDEVINFO, win::PSP_DEVINFO_DATA, const win::GUID*,
                                        win::DWORD, win::PSP_DEVICE_INTERFACE_DATA) override;
  win::BOOL SetupDiGetDeviceInterfaceDetailA(win::HDEVINFO, win::PSP_DEVICE_INTERFACE_DATA,
                                             win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A, win::DWORD,
                                             win::LPDWORD, win::PSP_DEVINFO_DATA) override;
  win::BOOL SetupDiDestroyDeviceInfoList(win::HDEVINFO) override;
  void HidD_GetHidGuid(win::GUID*) override;
  win::BOOL HidD_GetAttributes(win::HANDLE, win::PHIDD_ATTRIBUTES) override;
  win::CONFIGRET CM_Get_Parent(win::PDEVINST, win::DEVINST, win::ULONG) override;
  win::CONFIGRET CM_Get_DevNode_Registry_PropertyA(win::DEVINST, win::ULONG, win::PULONG,
                                                   win::PVOID, win::PULONG, win::ULONG) override;
  win::HDEVNOTIFY RegisterDeviceNotificationA(win::HANDLE, win::LPVOID, win::DWORD) override;
  win::BOOL UnregisterDeviceNotification(win::HDEVNOTIFY) override;

 private:
  void Advance(win::DWORD ms);
  win::DWORD now_;
  std::uint64_t elapsed_ = 0;  // since the start, free of the wrap
  std::multimap<std::uint64_t, std::function<void()>> events_;
  int waits_ = 0;
};

}  // namespace widgets_test
