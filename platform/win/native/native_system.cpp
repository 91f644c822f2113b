/*
 * Passes the win::System calls on to native_calls, adding its own steps around file handles,
 * device notifications and the idle wait. claims_ hears of a named file once it is open and of a
 * handle before it closes, and it is asked before each read or write whether the transfer may
 * start. A notification registration belongs either to Windows alone or to windowless_; the
 * recipient decides that at registration, and the returned handle decides it again at the end.
 * WaitForEvents hands on what windowless_ has waiting, so a loop that depends on such
 * registrations has to keep calling it.
 */
#include "platform/win/native/native_system.h"

#include "platform/win/native/native_calls.h"

namespace native_win {

// DWORD arguments convert implicitly to Dword on their way through, and a narrower type would cut
// off high bits without a word: an access flag of 0x80000000 needs all 32.
static_assert(sizeof(win::DWORD) == sizeof(native_calls::Dword));
static_assert(sizeof(win::BOOL) == sizeof(native_calls::Bool));

win::HANDLE NativeSystem::CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                                      win::DWORD dwShareMode,
                                      win::LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                      win::DWORD dwCreationDisposition,
                                      win::DWORD dwFlagsAndAttributes, win::HANDLE hTemplateFile) {
  win::HANDLE handle =
      native_calls::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
  // A failed open yields INVALID_HANDLE_VALUE, not null, so that is the value to test; recording
  // it would tie a name to a handle that stands for no file.
  if (handle != win::INVALID_HANDLE_VALUE && lpFileName != nullptr) {
    claims_.Opened(handle, lpFileName);
  }
  return handle;
}

win::BOOL NativeSystem::ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer,
                                 win::DWORD nNumberOfBytesToRead, win::LPDWORD lpNumberOfBytesRead,
                                 win::LPOVERLAPPED lpOverlapped) {
  // The claim comes before the transfer, so a refused read never reaches Windows: the buffer, the
  // count and the overlapped record stay untouched and no completion follows. An overlapped caller
  // gets FALSE for a started read too, and only the last error tells ERROR_IO_PENDING from this
  // refusal.
  if (!claims_.Claim(hFile)) {
    native_calls::SetLastError(win::ERROR_SHARING_VIOLATION);
    return win::FALSE;
  }
  return native_calls::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead,
                                lpOverlapped);
}

win::BOOL NativeSystem::WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer,
                                  win::DWORD nNumberOfBytesToWrite,
                                  win::LPDWORD lpNumberOfBytesWritten,
                                  win::LPOVERLAPPED lpOverlapped) {
  // Writes pass the same gate as reads, since either may be the first transfer on a handle.
  if (!claims_.Claim(hFile)) {
    native_calls::SetLastError(win::ERROR_SHARING_VIOLATION);
    return win::FALSE;
  }
  return native_calls::WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                                 lpOverlapped);
}

win::BOOL NativeSystem::GetOverlappedResult(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped,
                                            win::LPDWORD lpNumberOfBytesTransferred,
                                            win::BOOL bWait) {
  // No claim is asked here, because the transfer was already admitted when it started.
  return native_calls::GetOverlappedResult(hFile, lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

win::BOOL NativeSystem::CancelIoEx(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped) {
  // A cancelled transfer still completes, so its record and buffer must stay alive until that
  // completion has been seen.
  return native_calls::CancelIoEx(hFile, lpOverlapped);
}

win::BOOL NativeSystem::CloseHandle(win::HANDLE hObject) {
  // This must come before the real close: afterwards Windows may give the same handle value to a
  // new object, and the claim would be looked up for the wrong one. Events are closed here as
  // well, so Closing also gets handles that Opened never saw.
  claims_.Closing(hObject);
  return native_calls::CloseHandle(hObject);
}

win::HANDLE NativeSystem::CreateEventA(win::LPSECURITY_ATTRIBUTES lpEventAttributes,
                                       win::BOOL bManualReset, win::BOOL bInitialState,
                                       win::LPCSTR lpName) {
  return native_calls::CreateEventA(lpEventAttributes, bManualReset, bInitialState, lpName);
}

win::BOOL NativeSystem::ResetEvent(win::HANDLE hEvent) {
  return native_calls::ResetEvent(hEvent);
}

win::BOOL NativeSystem::SetEvent(win::HANDLE hEvent) {
  return native_calls::SetEvent(hEvent);
}

win::DWORD NativeSystem::WaitForSingleObject(win::HANDLE hHandle, win::DWORD dwMilliseconds) {
  return native_calls::WaitForSingleObject(hHandle, dwMilliseconds);
}

win::HLOCAL NativeSystem::LocalAlloc(win::UINT uFlags, win::SIZE_T uBytes) {
  return native_calls::LocalAlloc(uFlags, uBytes);
}

win::HLOCAL NativeSystem::LocalFree(win::HLOCAL hMem) {
  // Null means the memory was freed; a failure gives the handle back.
  return native_calls::LocalFree(hMem);
}

win::DWORD NativeSystem::GetLastError() {
  return native_calls::GetLastError();
}

void NativeSystem::SetLastError(win::DWORD dwErrCode) {
  native_calls::SetLastError(dwErrCode);
}

win::DWORD NativeSystem::GetTickCount() {
  // The count wraps to 0 after about 49.7 days, so intervals need unsigned subtraction: from
  // 0xFFFFFFF0 to 0x00000010 is 0x20, or 32 ms.
  return native_calls::GetTickCount();
}

void NativeSystem::Sleep(win::DWORD dwMilliseconds) {
  native_calls::Sleep(dwMilliseconds);
}

void NativeSystem::WaitForEvents(win::DWORD maxMs) {
  // A notification sent while the thread was busy is posted before the wait, so that it does not
  // wait out the whole time behind it.
  windowless_.Deliver();
  // With 0 this is a plain poll. Otherwise there is one wait and no loop: given 500, a message
  // after 20 ms ends the call early, so the caller must check its own timers again.
  if (maxMs > 0) {
    native_calls::WaitForMessagesOrTime(maxMs);
    windowless_.Deliver();
  }
}

win::DWORD NativeSystem::GetModuleFileNameA(win::HMODULE hModule, win::LPSTR lpFilename,
                                            win::DWORD nSize) {
  return native_calls::GetModuleFileNameA(hModule, lpFilename, nSize);
}

win::DWORD NativeSystem::GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) {
  // The result has two meanings: for a six-character path, a buffer of 7 returns 6, the length,
  // while a buffer of 6 returns 7, the size needed.
  return native_calls::GetCurrentDirectoryA(nBufferLength, lpBuffer);
}

win::HDEVINFO NativeSystem::SetupDiGetClassDevsA(const win::GUID* ClassGuid, win::LPCSTR Enumerator,
                                                 win::HWND hwndParent, win::DWORD Flags) {
  return native_calls::SetupDiGetClassDevsA(ClassGuid, Enumerator, hwndParent, Flags);
}

win::BOOL NativeSystem::SetupDiEnumDeviceInterfaces(
    win::HDEVINFO DeviceInfoSet, win::PSP_DEVINFO_DATA DeviceInfoData,
    const win::GUID* InterfaceClassGuid, win::DWORD MemberIndex,
    win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  return native_calls::SetupDiEnumDeviceInterfaces(
      DeviceInfoSet, DeviceInfoData, InterfaceClassGuid, MemberIndex, DeviceInterfaceData);
}

win::BOOL NativeSystem::SetupDiGetDeviceInterfaceDetailA(
    win::HDEVINFO DeviceInfoSet, win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
    win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
    win::DWORD DeviceInterfaceDetailDataSize, win::LPDWORD RequiredSize,
    win::PSP_DEVINFO_DATA DeviceInfoData) {
  return native_calls::SetupDiGetDeviceInterfaceDetailA(
      DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData, DeviceInterfaceDetailDataSize,
      RequiredSize, DeviceInfoData);
}

win::BOOL NativeSystem::SetupDiDestroyDeviceInfoList(win::HDEVINFO DeviceInfoSet) {
  return native_calls::SetupDiDestroyDeviceInfoList(DeviceInfoSet);
}

void NativeSystem::HidD_GetHidGuid(win::GUID* HidGuid) {
  native_calls::HidD_GetHidGuid(HidGuid);
}

win::BOOL NativeSystem::HidD_GetAttributes(win::HANDLE HidDeviceObject,
                                           win::PHIDD_ATTRIBUTES Attributes) {
  return native_calls::HidD_GetAttributes(HidDeviceObject, Attributes);
}

win::CONFIGRET NativeSystem::CM_Get_Parent(win::PDEVINST pdnDevInst, win::DEVINST dnDevInst,
                                           win::ULONG ulFlags) {
  // A CONFIGRET is not a BOOL: 0 is success, and the failure is in the result itself.
  return native_calls::CM_Get_Parent(pdnDevInst, dnDevInst, ulFlags);
}

win::CONFIGRET NativeSystem::CM_Get_DevNode_Registry_PropertyA(
    win::DEVINST dnDevInst, win::ULONG ulProperty, win::PULONG pulRegDataType, win::PVOID Buffer,
    win::PULONG pulLength, win::ULONG ulFlags) {
  return native_calls::CM_Get_DevNode_Registry_PropertyA(dnDevInst, ulProperty, pulRegDataType,
                                                         Buffer, pulLength, ulFlags);
}

win::HDEVNOTIFY NativeSystem::RegisterDeviceNotificationA(win::HANDLE hRecipient,
                                                          win::LPVOID NotificationFilter,
                                                          win::DWORD Flags) {
  // Windows sends only to a real window: a made-up handle would be accepted and never hear.
  if (WindowlessNotifications::Needed(hRecipient, Flags)) {
    // The handle returned here is also one that Windows made, so its value does not show which way
    // it was registered.
    return windowless_.Register(hRecipient, NotificationFilter, Flags);
  }
  return native_calls::RegisterDeviceNotificationA(hRecipient, NotificationFilter, Flags);
}

win::BOOL NativeSystem::UnregisterDeviceNotification(win::HDEVNOTIFY Handle) {
  // Such a handle has a window and a map entry behind it; ending it with Windows directly would
  // leave both in place.
  if (windowless_.Holds(Handle)) {
    return windowless_.Unregister(Handle);
  }
  return native_calls::UnregisterDeviceNotification(Handle);
}

}  // namespace native_win
