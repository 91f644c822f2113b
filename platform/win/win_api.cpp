/*
 * Gives the program the Windows API as free functions, each handing its arguments unchanged to one
 * installed System and returning that system's answer. The program's entry must call InstallSystem
 * before any API call, since every forwarder goes through CurrentSystem, which ends the process
 * when nothing is installed. No handle, buffer or error code is kept here; the only state is two
 * pointers, the system and the message sink, and neither is owned.
 */
#include "platform/win/win_api.h"

#include <cstdlib>

#include "platform/win/win_system.h"

namespace win {

namespace {
// Borrowed, never deleted here: the object must outlive every API call made through it.
System* installed = nullptr;
// Set and read apart from the system; installing another system leaves it as it was.
MessageSink* sink = nullptr;
}  // namespace

// Replaces the earlier system without closing or moving anything it holds. Passing null puts back
// the state in which the next API call aborts.
void InstallSystem(System* system) {
  installed = system;
}

System& CurrentSystem() {
  // Calling the API before a world is installed is a programming error of the program's entry.
  if (installed == nullptr) {
    // Aborting stops at the cause in every build, where going on would bind a reference to null.
    std::abort();
  }
  return *installed;
}

void SetMessageSink(MessageSink* s) {
  sink = s;
}
// Null until a sink is set, and null is returned without an abort, unlike CurrentSystem, so
// callers must check.
MessageSink* CurrentMessageSink() {
  return sink;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  // The call is a member call on the system, so it does not recurse into this function of the same
  // name. The handle belongs to the system that made it: use and close it while that one is still
  // installed.
  return CurrentSystem().CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                     dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD n, LPDWORD lpRead, LPOVERLAPPED ov) {
  // The buffer and the OVERLAPPED go on by address, not copied, so for an overlapped transfer both
  // must stay alive until it has ended.
  return CurrentSystem().ReadFile(hFile, lpBuffer, n, lpRead, ov);
}
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD n, LPDWORD lpWritten, LPOVERLAPPED ov) {
  return CurrentSystem().WriteFile(hFile, lpBuffer, n, lpWritten, ov);
}
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED ov, LPDWORD lpTransferred, BOOL bWait) {
  return CurrentSystem().GetOverlappedResult(hFile, ov, lpTransferred, bWait);
}
BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED ov) {
  return CurrentSystem().CancelIoEx(hFile, ov);
}
BOOL CloseHandle(HANDLE hObject) {
  return CurrentSystem().CloseHandle(hObject);
}
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attrs, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName) {
  return CurrentSystem().CreateEventA(attrs, bManualReset, bInitialState, lpName);
}
BOOL ResetEvent(HANDLE hEvent) {
  return CurrentSystem().ResetEvent(hEvent);
}
BOOL SetEvent(HANDLE hEvent) {
  return CurrentSystem().SetEvent(hEvent);
}
DWORD WaitForSingleObject(HANDLE hHandle, DWORD ms) {
  return CurrentSystem().WaitForSingleObject(hHandle, ms);
}
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  return CurrentSystem().LocalAlloc(uFlags, uBytes);
}
HLOCAL LocalFree(HLOCAL hMem) {
  return CurrentSystem().LocalFree(hMem);
}
DWORD GetLastError() {
  // Asks whichever system is installed now, so a code set before a switch of systems is not
  // carried over.
  return CurrentSystem().GetLastError();
}
void SetLastError(DWORD dwErrCode) {
  CurrentSystem().SetLastError(dwErrCode);
}
DWORD GetTickCount() {
  // A DWORD of milliseconds wraps after about 49.7 days, so measure spans by unsigned subtraction:
  // from 0xFFFFFFF0 to 0x10 gives 0x20, which is 32 ms.
  return CurrentSystem().GetTickCount();
}
void Sleep(DWORD ms) {
  CurrentSystem().Sleep(ms);
}
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  return CurrentSystem().GetModuleFileNameA(hModule, lpFilename, nSize);
}
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CurrentSystem().GetCurrentDirectoryA(nBufferLength, lpBuffer);
}
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                              DWORD Flags) {
  // The returned set goes through the enumeration and detail calls below and ends in
  // SetupDiDestroyDeviceInfoList, all on the same system.
  return CurrentSystem().SetupDiGetClassDevsA(ClassGuid, Enumerator, hwndParent, Flags);
}
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* guid, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
  return CurrentSystem().SetupDiEnumDeviceInterfaces(set, info, guid, index, data);
}
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                      LPDWORD required, PSP_DEVINFO_DATA info) {
  return CurrentSystem().SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, info);
}
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  return CurrentSystem().SetupDiDestroyDeviceInfoList(set);
}
void HidD_GetHidGuid(GUID* HidGuid) {
  CurrentSystem().HidD_GetHidGuid(HidGuid);
}
BOOL HidD_GetAttributes(HANDLE h, PHIDD_ATTRIBUTES attributes) {
  return CurrentSystem().HidD_GetAttributes(h, attributes);
}
CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  return CurrentSystem().CM_Get_Parent(pdnDevInst, dnDevInst, ulFlags);
}
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty,
                                            PULONG pulRegDataType, PVOID Buffer, PULONG pulLength,
                                            ULONG ulFlags) {
  return CurrentSystem().CM_Get_DevNode_Registry_PropertyA(dnDevInst, ulProperty, pulRegDataType,
                                                           Buffer, pulLength, ulFlags);
}
HDEVNOTIFY RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID filter, DWORD flags) {
  return CurrentSystem().RegisterDeviceNotificationA(hRecipient, filter, flags);
}
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  return CurrentSystem().UnregisterDeviceNotification(handle);
}

}  // namespace win
