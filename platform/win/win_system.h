// The seam behind win_api.h: each of the four worlds (native Windows, Linux, the browser's WebHID,
// the emulated machine) implements win::System, and the program installs one at start-up. The free
// functions of win_api.h forward to the installed system; the system's own code never sees which
// one it is.
#pragma once

#include <cstddef>

#include "platform/win/win_api.h"

namespace win {

// Where a world delivers window messages it raises itself (device notifications). The widget
// layer installs its message queue here; the native Windows system posts real messages instead.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Queues a message for hwnd. When record is not null, the queue keeps a copy of its size bytes
  // and hands a pointer to that copy to the handler as lParam.
  virtual void PostMessageBytes(HWND hwnd, UINT msg, WPARAM wParam, const void* record,
                                std::size_t size) = 0;
};

class System {
 public:
  virtual ~System() = default;

  virtual HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                             DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                             HANDLE hTemplateFile) = 0;
  virtual BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                        LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) = 0;
  virtual BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                         LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) = 0;
  virtual BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                   LPDWORD lpNumberOfBytesTransferred, BOOL bWait) = 0;
  virtual BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) = 0;
  virtual BOOL CloseHandle(HANDLE hObject) = 0;

  virtual HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                              BOOL bInitialState, LPCSTR lpName) = 0;
  virtual BOOL ResetEvent(HANDLE hEvent) = 0;
  virtual BOOL SetEvent(HANDLE hEvent) = 0;
  virtual DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) = 0;

  virtual HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) = 0;
  virtual HLOCAL LocalFree(HLOCAL hMem) = 0;

  virtual DWORD GetLastError() = 0;
  virtual void SetLastError(DWORD dwErrCode) = 0;
  virtual DWORD GetTickCount() = 0;
  virtual void Sleep(DWORD dwMilliseconds) = 0;
  virtual DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) = 0;
  virtual DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) = 0;

  virtual HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                                        DWORD Flags) = 0;
  virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                           const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                           PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) = 0;
  virtual BOOL SetupDiGetDeviceInterfaceDetailA(
      HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
      DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
      PSP_DEVINFO_DATA DeviceInfoData) = 0;
  virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) = 0;
  virtual void HidD_GetHidGuid(GUID* HidGuid) = 0;
  virtual BOOL HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) = 0;

  virtual CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) = 0;
  virtual CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty,
                                                      PULONG pulRegDataType, PVOID Buffer,
                                                      PULONG pulLength, ULONG ulFlags) = 0;

  virtual HDEVNOTIFY RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID NotificationFilter,
                                                 DWORD Flags) = 0;
  virtual BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle) = 0;

  // For the message loop of the widget layer, not part of the Windows API:
  // Milliseconds until the world's next scheduled event (a device answering, plugging in or
  // going away), INFINITE when nothing is scheduled. A loop that idles wakes by then at the latest.
  virtual DWORD NextEventIn() { return INFINITE; }
  // A descriptor that becomes readable when the world has something to deliver that no clock
  // foretells (a device plugged in or pulled out), -1 when there is none. A loop waits on it
  // together with its own events and then asks the world to deliver with WaitForEvents(0), so an
  // idle program sleeps until something happens instead of looking every few milliseconds.
  virtual int EventDescriptor() { return -1; }
  // Lets the world run what has fallen due, waiting at most maxMs for it (a virtual clock jumps
  // instead of waiting). Messages it raises only queue; the caller pumps them afterwards.
  virtual void WaitForEvents(DWORD maxMs) = 0;
};

// Installs the world the free functions of win_api.h forward to; the caller keeps ownership.
void InstallSystem(System* system);
System& CurrentSystem();

void SetMessageSink(MessageSink* sink);
MessageSink* CurrentMessageSink();

}  // namespace win
