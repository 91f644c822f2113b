// The Windows API subset on Windows itself: every call goes to the real kernel32, setupapi, hid
// and user32. Device notifications are real WM_DEVICECHANGE messages sent to the registered
// window, and real messages wake the Win32 message loop, so this world schedules nothing of its
// own. A recipient that is no window (a window-less program's headless window system) gets its
// notifications through a message-only window of this world's, posted to the message sink.
#pragma once

#include "platform/win/native/device_claims.h"
#include "platform/win/native/windowless_notifications.h"
#include "platform/win/win_system.h"

namespace native_win {

class NativeSystem : public win::System {
 public:
  win::HANDLE CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                          win::DWORD dwShareMode, win::LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                          win::DWORD dwCreationDisposition, win::DWORD dwFlagsAndAttributes,
                          win::HANDLE hTemplateFile) override;
  win::BOOL ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer, win::DWORD nNumberOfBytesToRead,
                     win::LPDWORD lpNumberOfBytesRead, win::LPOVERLAPPED lpOverlapped) override;
  win::BOOL WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer, win::DWORD nNumberOfBytesToWrite,
                      win::LPDWORD lpNumberOfBytesWritten, win::LPOVERLAPPED lpOverlapped) override;
  win::BOOL GetOverlappedResult(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped,
                                win::LPDWORD lpNumberOfBytesTransferred, win::BOOL bWait) override;
  win::BOOL CancelIoEx(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped) override;
  win::BOOL CloseHandle(win::HANDLE hObject) override;

  win::HANDLE CreateEventA(win::LPSECURITY_ATTRIBUTES lpEventAttributes, win::BOOL bManualReset,
                           win::BOOL bInitialState, win::LPCSTR lpName) override;
  win::BOOL ResetEvent(win::HANDLE hEvent) override;
  win::BOOL SetEvent(win::HANDLE hEvent) override;
  win::DWORD WaitForSingleObject(win::HANDLE hHandle, win::DWORD dwMilliseconds) override;

  win::HLOCAL LocalAlloc(win::UINT uFlags, win::SIZE_T uBytes) override;
  win::HLOCAL LocalFree(win::HLOCAL hMem) override;

  win::DWORD GetLastError() override;
  void SetLastError(win::DWORD dwErrCode) override;
  win::DWORD GetTickCount() override;
  void Sleep(win::DWORD dwMilliseconds) override;
  win::DWORD GetModuleFileNameA(win::HMODULE hModule, win::LPSTR lpFilename,
                                win::DWORD nSize) override;
  win::DWORD GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) override;

  win::HDEVINFO SetupDiGetClassDevsA(const win::GUID* ClassGuid, win::LPCSTR Enumerator,
                                     win::HWND hwndParent, win::DWORD Flags) override;
  win::BOOL SetupDiEnumDeviceInterfaces(
      win::HDEVINFO DeviceInfoSet, win::PSP_DEVINFO_DATA DeviceInfoData,
      const win::GUID* InterfaceClassGuid, win::DWORD MemberIndex,
      win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) override;
  win::BOOL SetupDiGetDeviceInterfaceDetailA(
      win::HDEVINFO DeviceInfoSet, win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
      win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
      win::DWORD DeviceInterfaceDetailDataSize, win::LPDWORD RequiredSize,
      win::PSP_DEVINFO_DATA DeviceInfoData) override;
  win::BOOL SetupDiDestroyDeviceInfoList(win::HDEVINFO DeviceInfoSet) override;
  void HidD_GetHidGuid(win::GUID* HidGuid) override;
  win::BOOL HidD_GetAttributes(win::HANDLE HidDeviceObject,
                               win::PHIDD_ATTRIBUTES Attributes) override;

  win::CONFIGRET CM_Get_Parent(win::PDEVINST pdnDevInst, win::DEVINST dnDevInst,
                               win::ULONG ulFlags) override;
  win::CONFIGRET CM_Get_DevNode_Registry_PropertyA(win::DEVINST dnDevInst, win::ULONG ulProperty,
                                                   win::PULONG pulRegDataType, win::PVOID Buffer,
                                                   win::PULONG pulLength,
                                                   win::ULONG ulFlags) override;
  win::HDEVNOTIFY RegisterDeviceNotificationA(win::HANDLE hRecipient,
                                              win::LPVOID NotificationFilter,
                                              win::DWORD Flags) override;
  win::BOOL UnregisterDeviceNotification(win::HDEVNOTIFY Handle) override;

  // Nothing is scheduled here: answers complete in the kernel, and plugs arrive as messages that
  // wake the window system's own wait.
  win::DWORD NextEventIn() override { return win::INFINITE; }
  // A loop with no window of its own (updater-cli) idles here: the thread sleeps until its next
  // timer is due or a message comes, instead of asking again at once and holding a whole core;
  // the device notifications Windows sent meanwhile are posted on before and after.
  void WaitForEvents(win::DWORD maxMs) override;

 private:
  DeviceClaims claims_;
  WindowlessNotifications windowless_;
};

}  // namespace native_win
