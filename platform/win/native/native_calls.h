// The real Windows calls behind neutral declarations. This header is shared by two translation
// units that must never meet: native_calls.cpp includes <windows.h>, native_system.cpp includes our
// own win_api.h, whose names (TRUE, INFINITE, ERROR_*, the records) are macros or clashing types in
// the SDK's headers. Only plain C++ types cross here; records travel as untyped pointers, since
// native_calls.cpp checks at compile time that ours and the SDK's have the same layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace native_calls {

using Bool = int;
using Dword = std::uint32_t;

void* CreateFileA(const char* fileName, Dword desiredAccess, Dword shareMode,
                  void* securityAttributes, Dword creationDisposition, Dword flagsAndAttributes,
                  void* templateFile);
Bool ReadFile(void* file, void* buffer, Dword toRead, Dword* read, void* overlapped);
Bool WriteFile(void* file, const void* buffer, Dword toWrite, Dword* written, void* overlapped);
Bool GetOverlappedResult(void* file, void* overlapped, Dword* transferred, Bool wait);
Bool CancelIoEx(void* file, void* overlapped);
Bool CloseHandle(void* object);

void* CreateEventA(void* securityAttributes, Bool manualReset, Bool initialState, const char* name);
Bool ResetEvent(void* event);
Bool SetEvent(void* event);
Dword WaitForSingleObject(void* handle, Dword milliseconds);
void* CreateMutexA(void* securityAttributes, Bool initialOwner, const char* name);
Bool ReleaseMutex(void* mutex);

void* LocalAlloc(unsigned flags, std::size_t bytes);
void* LocalFree(void* memory);

Dword GetLastError();
void SetLastError(Dword code);
Dword GetTickCount();
void Sleep(Dword milliseconds);
// Until a new message comes to the thread's queue or the time has passed, whichever is first.
void WaitForMessagesOrTime(Dword milliseconds);
Dword GetModuleFileNameA(void* module, char* fileName, Dword size);
Dword GetCurrentDirectoryA(Dword bufferLength, char* buffer);

void* SetupDiGetClassDevsA(const void* classGuid, const char* enumerator, void* parent,
                           Dword flags);
Bool SetupDiEnumDeviceInterfaces(void* deviceInfoSet, void* deviceInfoData,
                                 const void* interfaceClassGuid, Dword memberIndex,
                                 void* deviceInterfaceData);
Bool SetupDiGetDeviceInterfaceDetailA(void* deviceInfoSet, void* deviceInterfaceData,
                                      void* detailData, Dword detailDataSize, Dword* requiredSize,
                                      void* deviceInfoData);
Bool SetupDiDestroyDeviceInfoList(void* deviceInfoSet);
void HidD_GetHidGuid(void* hidGuid);
Bool HidD_GetAttributes(void* device, void* attributes);

Dword CM_Get_Parent(Dword* parent, Dword devInst, Dword flags);
Dword CM_Get_DevNode_Registry_PropertyA(Dword devInst, Dword property, Dword* regDataType,
                                        void* buffer, Dword* length, Dword flags);

void* RegisterDeviceNotificationA(void* recipient, void* filter, Dword flags);
Bool UnregisterDeviceNotification(void* notification);

}  // namespace native_calls
