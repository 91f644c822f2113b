// The one translation unit of the native Windows system that sees the SDK's headers: it makes the
// real calls, and checks that the records of our win_api.h (whose sizes are restated below, since
// that header cannot be included here) have the SDK's layout, so that pointers to them may be
// handed to the system as they are.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // CancelIoEx arrived with Vista
#endif

// clang-format off
#include "platform/win/native/windows_headers.h"
#include <setupapi.h>
#include <dbt.h>
#include <cfgmgr32.h>
// MinGW's HID header declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <cstddef>

#include "platform/win/native/native_calls.h"

namespace {

// Pointers and the padding around them change the layouts, so a check with two values gives the
// 64-bit one first and the 32-bit one second.
constexpr bool k64 = sizeof(void*) == 8;

// The sizes and offsets our own declarations have (platform/win/win_api.h).
static_assert(sizeof(DWORD) == sizeof(native_calls::Dword));
static_assert(sizeof(BOOL) == sizeof(native_calls::Bool));
static_assert(sizeof(GUID) == 16);
// Two pointer-sized fields, two DWORDs and a handle: 8+8+4+4+8 is 32, and 4+4+4+4+4 is 20.
static_assert(sizeof(OVERLAPPED) == (k64 ? 32 : 20));
static_assert(offsetof(OVERLAPPED, Offset) == (k64 ? 16 : 8));
static_assert(offsetof(OVERLAPPED, OffsetHigh) == (k64 ? 20 : 12));
static_assert(offsetof(OVERLAPPED, hEvent) == (k64 ? 24 : 16));
// On 64-bit the pointer in the middle forces padding on both sides: 4+4 pad, 8, 4+4 pad is 24.
static_assert(sizeof(SECURITY_ATTRIBUTES) == (k64 ? 24 : 12));
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (k64 ? 32 : 28));
static_assert(offsetof(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid) == 4);
static_assert(offsetof(SP_DEVICE_INTERFACE_DATA, Flags) == 20);
static_assert(offsetof(SP_DEVICE_INTERFACE_DATA, Reserved) == 24);
// A DWORD and one char: the 32-bit SDK packs them to 5 bytes, the 64-bit one rounds up to 8. The
// path starts at 4 in both, so this size must not be used as the path's offset.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (k64 ? 8 : 5));
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4);
static_assert(sizeof(SP_DEVINFO_DATA) == (k64 ? 32 : 28));
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);
static_assert(offsetof(HIDD_ATTRIBUTES, VendorID) == 4);
static_assert(offsetof(HIDD_ATTRIBUTES, ProductID) == 6);
static_assert(offsetof(HIDD_ATTRIBUTES, VersionNumber) == 8);
static_assert(sizeof(DEV_BROADCAST_HDR) == 12);
static_assert(offsetof(DEV_BROADCAST_HDR, dbch_devicetype) == 4);
// The name starts at 28 and its one declared char makes 29, rounded up to 32; the rest of a real
// path runs on past the declared record.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_classguid) == 12);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == 28);

// The constants our header restates, checked against the SDK's.
static_assert(ERROR_IO_PENDING == 997 && ERROR_IO_INCOMPLETE == 996);
static_assert(ERROR_OPERATION_ABORTED == 995 && ERROR_NO_MORE_ITEMS == 259);
static_assert(ERROR_DEVICE_NOT_CONNECTED == 1167 && ERROR_INSUFFICIENT_BUFFER == 122);
static_assert(WAIT_TIMEOUT == 258 && INFINITE == 0xFFFFFFFFu);
static_assert(FILE_FLAG_OVERLAPPED == 0x40000000u && OPEN_EXISTING == 3);
static_assert(DIGCF_PRESENT == 0x2 && DIGCF_DEVICEINTERFACE == 0x10);
static_assert(WM_DEVICECHANGE == 0x0219 && DBT_DEVICEARRIVAL == 0x8000 &&
              DBT_DEVICEREMOVECOMPLETE == 0x8004 && DBT_DEVTYP_DEVICEINTERFACE == 5);
static_assert(DEVICE_NOTIFY_WINDOW_HANDLE == 0);
static_assert(LPTR == 0x40 && LMEM_MOVEABLE == 0x2);
static_assert(ERROR_ALREADY_EXISTS == 183 && ERROR_NOT_FOUND == 1168 &&
              ERROR_INVALID_USER_BUFFER == 1784 && ERROR_SHARING_VIOLATION == 32);

// Out-parameters are DWORD (unsigned long) to the SDK and std::uint32_t to us: same size, but
// different types, so the value is copied rather than the pointer reinterpreted.
class DwordOut {
 public:
  explicit DwordOut(native_calls::Dword* target) : target_(target) {}
  // Runs after the wrapped call has returned, whether it succeeded or failed. It is a plain store,
  // so the error code the call left for GetLastError survives.
  ~DwordOut() {
    if (target_ != nullptr) {
      *target_ = value_;
    }
  }
  // A copy would write to the same target a second time, with a value of its own.
  DwordOut(const DwordOut&) = delete;
  DwordOut& operator=(const DwordOut&) = delete;
  DWORD* get() {
    // Null is handed on as null, since the system gives a missing out-parameter its own meaning.
    if (target_ == nullptr) {
      return nullptr;
    }
    // The target's present value goes in first, so a call that writes nothing leaves it unchanged:
    // a target of 7 is written back as 7, not 0.
    value_ = *target_;
    return &value_;
  }

 private:
  native_calls::Dword* target_;
  DWORD value_ = 0;
};

}  // namespace

namespace native_calls {

void* CreateFileA(const char* fileName, Dword desiredAccess, Dword shareMode,
                  void* securityAttributes, Dword creationDisposition, Dword flagsAndAttributes,
                  void* templateFile) {
  // Failure comes back as INVALID_HANDLE_VALUE, not null as from CreateEventA and CreateMutexA, so
  // a null check does not catch it.
  return ::CreateFileA(fileName, desiredAccess, shareMode,
                       static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes), creationDisposition,
                       flagsAndAttributes, templateFile);
}

Bool ReadFile(void* file, void* buffer, Dword toRead, Dword* read, void* overlapped) {
  // The count is copied back as soon as the call returns. For a transfer still pending
  // (ERROR_IO_PENDING) it is not the final one; that comes from GetOverlappedResult.
  DwordOut count(read);
  return ::ReadFile(file, buffer, toRead, count.get(), static_cast<LPOVERLAPPED>(overlapped));
}

Bool WriteFile(void* file, const void* buffer, Dword toWrite, Dword* written, void* overlapped) {
  DwordOut count(written);
  return ::WriteFile(file, buffer, toWrite, count.get(), static_cast<LPOVERLAPPED>(overlapped));
}

Bool GetOverlappedResult(void* file, void* overlapped, Dword* transferred, Bool wait) {
  DwordOut count(transferred);
  return ::GetOverlappedResult(file, static_cast<LPOVERLAPPED>(overlapped), count.get(), wait);
}

Bool CancelIoEx(void* file, void* overlapped) {
  // This only asks for the cancellation: the OVERLAPPED record and the buffer must stay alive
  // until the transfer has actually ended.
  return ::CancelIoEx(file, static_cast<LPOVERLAPPED>(overlapped));
}

Bool CloseHandle(void* object) {
  // The leading :: reaches the system's function; the bare name would find this wrapper and call
  // itself without end.
  return ::CloseHandle(object);
}

void* CreateEventA(void* securityAttributes, Bool manualReset, Bool initialState,
                   const char* name) {
  return ::CreateEventA(static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes), manualReset,
                        initialState, name);
}

Bool ResetEvent(void* event) {
  return ::ResetEvent(event);
}
Bool SetEvent(void* event) {
  return ::SetEvent(event);
}
Dword WaitForSingleObject(void* handle, Dword milliseconds) {
  // Zero milliseconds asks without waiting, which is how DeviceClaims::Claim tries a mutex.
  return ::WaitForSingleObject(handle, milliseconds);
}

void* CreateMutexA(void* securityAttributes, Bool initialOwner, const char* name) {
  // A name already in use opens the existing mutex and still succeeds, so a handle proves no
  // ownership; DeviceClaims::Claim waits on it to find out.
  return ::CreateMutexA(static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes), initialOwner, name);
}

Bool ReleaseMutex(void* mutex) {
  // A mutex is owned by the thread whose wait took it, and only that thread can release it.
  return ::ReleaseMutex(mutex);
}

void* LocalAlloc(unsigned flags, std::size_t bytes) {
  return ::LocalAlloc(flags, bytes);
}
// Null means success here; a failure returns the memory's own handle.
void* LocalFree(void* memory) {
  return ::LocalFree(memory);
}

Dword GetLastError() {
  // The code is kept per thread and later calls may overwrite it, so it must be read straight
  // after the call that failed.
  return ::GetLastError();
}
void SetLastError(Dword code) {
  ::SetLastError(code);
}
// The system's tick counter wraps after 49.7 days, exactly as the updater's arithmetic expects.
Dword GetTickCount() {
  // Unsigned subtraction carries an interval over the wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or 32
  // ms.
  return ::GetTickCount();
}
void Sleep(Dword milliseconds) {
  ::Sleep(milliseconds);
}
void WaitForMessagesOrTime(Dword milliseconds) {
  // No handles: only the thread's queue and the time. Without MWMO_INPUTAVAILABLE a message that
  // sits unread in the queue (a window-less program reads none) does not end every wait at once.
  ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, 0);
}
Dword GetModuleFileNameA(void* module, char* fileName, Dword size) {
  // A buffer that is too small gets a cut-off name and the result equals size, so only a smaller,
  // nonzero result is a whole name.
  return ::GetModuleFileNameA(static_cast<HMODULE>(module), fileName, size);
}
Dword GetCurrentDirectoryA(Dword bufferLength, char* buffer) {
  // Unlike the call above, a buffer that is too small makes this return the size needed,
  // terminator included.
  return ::GetCurrentDirectoryA(bufferLength, buffer);
}

void* SetupDiGetClassDevsA(const void* classGuid, const char* enumerator, void* parent,
                           Dword flags) {
  // Failure is INVALID_HANDLE_VALUE, not null. A set that was obtained must be given back through
  // SetupDiDestroyDeviceInfoList.
  return ::SetupDiGetClassDevsA(static_cast<const GUID*>(classGuid), enumerator,
                                static_cast<HWND>(parent), flags);
}

Bool SetupDiEnumDeviceInterfaces(void* deviceInfoSet, void* deviceInfoData,
                                 const void* interfaceClassGuid, Dword memberIndex,
                                 void* deviceInterfaceData) {
  // Callers count memberIndex up from 0 until this fails with ERROR_NO_MORE_ITEMS, which is the
  // normal end of the list.
  return ::SetupDiEnumDeviceInterfaces(deviceInfoSet, static_cast<PSP_DEVINFO_DATA>(deviceInfoData),
                                       static_cast<const GUID*>(interfaceClassGuid), memberIndex,
                                       static_cast<PSP_DEVICE_INTERFACE_DATA>(deviceInterfaceData));
}

Bool SetupDiGetDeviceInterfaceDetailA(void* deviceInfoSet, void* deviceInterfaceData,
                                      void* detailData, Dword detailDataSize, Dword* requiredSize,
                                      void* deviceInfoData) {
  // The size is usually asked for first with no buffer, a call that fails with
  // ERROR_INSUFFICIENT_BUFFER; the needed size still reaches the caller because DwordOut writes
  // back on failure too.
  DwordOut required(requiredSize);
  return ::SetupDiGetDeviceInterfaceDetailA(
      deviceInfoSet, static_cast<PSP_DEVICE_INTERFACE_DATA>(deviceInterfaceData),
      static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detailData), detailDataSize, required.get(),
      static_cast<PSP_DEVINFO_DATA>(deviceInfoData));
}

Bool SetupDiDestroyDeviceInfoList(void* deviceInfoSet) {
  return ::SetupDiDestroyDeviceInfoList(deviceInfoSet);
}

void HidD_GetHidGuid(void* hidGuid) {
  ::HidD_GetHidGuid(static_cast<LPGUID>(hidGuid));
}

Bool HidD_GetAttributes(void* device, void* attributes) {
  return ::HidD_GetAttributes(device, static_cast<PHIDD_ATTRIBUTES>(attributes));
}

Dword CM_Get_Parent(Dword* parent, Dword devInst, Dword flags) {
  // These pointers are reinterpreted rather than copied through DwordOut, so the equal sizes are
  // checked here.
  static_assert(sizeof(DEVINST) == sizeof(Dword) && sizeof(ULONG) == sizeof(Dword));
  // The result is a CONFIGRET, where 0 is success, the reverse of the Bool wrappers.
  return ::CM_Get_Parent(reinterpret_cast<PDEVINST>(parent), devInst, flags);
}

Dword CM_Get_DevNode_Registry_PropertyA(Dword devInst, Dword property, Dword* regDataType,
                                        void* buffer, Dword* length, Dword flags) {
  // length works both ways: the buffer's size in bytes going in, the property's size coming out.
  return ::CM_Get_DevNode_Registry_PropertyA(devInst, property,
                                             reinterpret_cast<PULONG>(regDataType), buffer,
                                             reinterpret_cast<PULONG>(length), flags);
}

void* RegisterDeviceNotificationA(void* recipient, void* filter, Dword flags) {
  // With flags 0 the recipient must be a real window handle. The result is ended with
  // UnregisterDeviceNotification, not CloseHandle.
  return ::RegisterDeviceNotificationA(recipient, filter, flags);
}

Bool UnregisterDeviceNotification(void* notification) {
  return ::UnregisterDeviceNotification(notification);
}

}  // namespace native_calls
