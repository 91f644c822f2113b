// A world that hands every call on to another. A view of a world (updater-cli's counter of what
// goes over the wire and its filter that keeps to one controller, a test's record of the calls
// made) derives from it and overrides only the calls it looks at.
#pragma once

#include "platform/win/win_system.h"

namespace win {

// Each override passes its arguments on untouched and returns the wrapped world's answer as it
// came, so handles, OVERLAPPED pointers and the last error all belong to that one world. Calls the
// wrapped world makes on itself do not come back through a view, so an override sees only what is
// called on the view.
class ForwardingSystem : public System {
 public:
  // The world is borrowed and must outlive the view. To stack views, pass the inner one as a
  // System&: an argument typed as ForwardingSystem or a class derived from it selects the copy
  // constructor instead of this one.
  explicit ForwardingSystem(System& world) : world_(world) {}

  // An overlapped write may return FALSE with ERROR_IO_PENDING, its byte count arriving later
  // through GetOverlappedResult, so an override that counts bytes cannot rely on d alone.
  win::BOOL WriteFile(win::HANDLE a, win::LPCVOID b, win::DWORD c, win::LPDWORD d,
                      win::LPOVERLAPPED e) override {
    return world_.WriteFile(a, b, c, d, e);
  }
  win::BOOL ReadFile(win::HANDLE a, win::LPVOID b, win::DWORD c, win::LPDWORD d,
                     win::LPOVERLAPPED e) override {
    return world_.ReadFile(a, b, c, d, e);
  }
  // The OVERLAPPED pointer identifies the transfer, so an override that substitutes its own in
  // ReadFile or WriteFile must make the same substitution here and in GetOverlappedResult.
  win::BOOL CancelIoEx(win::HANDLE a, win::LPOVERLAPPED b) override {
    return world_.CancelIoEx(a, b);
  }
  win::HANDLE CreateFileA(win::LPCSTR a, win::DWORD b, win::DWORD c, win::LPSECURITY_ATTRIBUTES d,
                          win::DWORD e, win::DWORD f, win::HANDLE g) override {
    return world_.CreateFileA(a, b, c, d, e, f, g);
  }
  win::BOOL GetOverlappedResult(win::HANDLE a, win::LPOVERLAPPED b, win::LPDWORD c,
                                win::BOOL d) override {
    return world_.GetOverlappedResult(a, b, c, d);
  }
  win::BOOL CloseHandle(win::HANDLE a) override { return world_.CloseHandle(a); }
  win::HANDLE CreateEventA(win::LPSECURITY_ATTRIBUTES a, win::BOOL b, win::BOOL c,
                           win::LPCSTR d) override {
    return world_.CreateEventA(a, b, c, d);
  }
  win::BOOL ResetEvent(win::HANDLE a) override { return world_.ResetEvent(a); }
  win::BOOL SetEvent(win::HANDLE a) override { return world_.SetEvent(a); }
  win::DWORD WaitForSingleObject(win::HANDLE a, win::DWORD b) override {
    return world_.WaitForSingleObject(a, b);
  }
  // LocalAlloc and LocalFree go to the same world, so a block is released where it was allocated;
  // override both or neither if the memory comes from elsewhere.
  win::HLOCAL LocalAlloc(win::UINT a, win::SIZE_T b) override { return world_.LocalAlloc(a, b); }
  win::HLOCAL LocalFree(win::HLOCAL a) override { return world_.LocalFree(a); }
  // The view keeps no error of its own. An override that refuses a call itself must set the error
  // through SetLastError, and one that makes further calls after the forwarded one may need to
  // restore it before returning.
  win::DWORD GetLastError() override { return world_.GetLastError(); }
  void SetLastError(win::DWORD a) override { world_.SetLastError(a); }
  win::DWORD GetTickCount() override { return world_.GetTickCount(); }
  void Sleep(win::DWORD a) override { world_.Sleep(a); }
  win::DWORD GetModuleFileNameA(win::HMODULE a, win::LPSTR b, win::DWORD c) override {
    return world_.GetModuleFileNameA(a, b, c);
  }
  // The size comes first and the buffer second here, the reverse of GetModuleFileNameA.
  win::DWORD GetCurrentDirectoryA(win::DWORD a, win::LPSTR b) override {
    return world_.GetCurrentDirectoryA(a, b);
  }
  win::HDEVINFO SetupDiGetClassDevsA(const win::GUID* a, win::LPCSTR b, win::HWND c,
                                     win::DWORD d) override {
    return world_.SetupDiGetClassDevsA(a, b, c, d);
  }
  win::BOOL SetupDiEnumDeviceInterfaces(win::HDEVINFO a, win::PSP_DEVINFO_DATA b,
                                        const win::GUID* c, win::DWORD d,
                                        win::PSP_DEVICE_INTERFACE_DATA e) override {
    return world_.SetupDiEnumDeviceInterfaces(a, b, c, d, e);
  }
  // Callers commonly ask twice, first with a null detail buffer to learn the size, so an override
  // must expect c to be null.
  win::BOOL SetupDiGetDeviceInterfaceDetailA(win::HDEVINFO a, win::PSP_DEVICE_INTERFACE_DATA b,
                                             win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A c,
                                             win::DWORD d, win::LPDWORD e,
                                             win::PSP_DEVINFO_DATA f) override {
    return world_.SetupDiGetDeviceInterfaceDetailA(a, b, c, d, e, f);
  }
  win::BOOL SetupDiDestroyDeviceInfoList(win::HDEVINFO a) override {
    return world_.SetupDiDestroyDeviceInfoList(a);
  }
  void HidD_GetHidGuid(win::GUID* a) override { world_.HidD_GetHidGuid(a); }
  win::BOOL HidD_GetAttributes(win::HANDLE a, win::PHIDD_ATTRIBUTES b) override {
    return world_.HidD_GetAttributes(a, b);
  }
  win::CONFIGRET CM_Get_Parent(win::PDEVINST a, win::DEVINST b, win::ULONG c) override {
    return world_.CM_Get_Parent(a, b, c);
  }
  win::CONFIGRET CM_Get_DevNode_Registry_PropertyA(win::DEVINST a, win::ULONG b, win::PULONG c,
                                                   win::PVOID d, win::PULONG e,
                                                   win::ULONG f) override {
    return world_.CM_Get_DevNode_Registry_PropertyA(a, b, c, d, e, f);
  }
  win::HDEVNOTIFY RegisterDeviceNotificationA(win::HANDLE a, win::LPVOID b, win::DWORD c) override {
    return world_.RegisterDeviceNotificationA(a, b, c);
  }
  win::BOOL UnregisterDeviceNotification(win::HDEVNOTIFY a) override {
    return world_.UnregisterDeviceNotification(a);
  }
  win::DWORD NextEventIn() override { return world_.NextEventIn(); }
  int EventDescriptor() override { return world_.EventDescriptor(); }
  void WaitForEvents(win::DWORD a) override { world_.WaitForEvents(a); }

 protected:
  // Protected so that an override can reach the wrapped world directly; being a reference, it
  // cannot be pointed at another world later.
  System& world_;
};

}  // namespace win
