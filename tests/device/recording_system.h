// A window onto the calls the system under test makes: forwards every call to the emulated world
// and records its name and the arguments a test asks about, so that a test can check what was
// called, how often and in which order. Installed over the emulated system for one test and
// removed before the world goes away.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/forwarding_system.h"
#include "platform/win/win_system.h"

namespace testing_support {

// One entry for all the recorded calls, so what a field means depends on the name: value is 1000
// for a wait given that timeout and 126 for an enumeration at that index. Pointers and handles are
// kept for comparison only; what they refer to may already be freed or closed when a test looks.
struct RecordedCall {
  std::string name;
  win::HANDLE handle = nullptr;  // the file, event or set the call was about
  const void* record = nullptr;  // the OVERLAPPED record, the buffer, the detail record
  std::uint64_t value = 0;       // a size, a length, a time, a flag, an index
  std::uint64_t result = 0;      // the call's result
  std::string text;              // the path opened
  std::uint64_t flags = 0;       // the allocation's flags
};

// Only the calls overridden here leave an entry. A call whose result is recorded goes to the world
// first and is noted once it returns; the others are noted before they are forwarded.
class RecordingSystem : public win::ForwardingSystem {
 public:
  // From here on calls arrive at this object, which keeps the inner system by reference, so that
  // system must outlive it.
  explicit RecordingSystem(win::System& inner) : ForwardingSystem(inner) {
    win::InstallSystem(this);
  }
  // Puts the world back in place, so that no later call reaches a destroyed recorder.
  ~RecordingSystem() override { win::InstallSystem(&world_); }
  // A copy would reinstall the world when destroyed, ending the recording while the original is
  // still in use.
  RecordingSystem(const RecordingSystem&) = delete;
  RecordingSystem& operator=(const RecordingSystem&) = delete;

  // The reference follows the live log: later calls add to it and may invalidate references to its
  // entries.
  const std::vector<RecordedCall>& Calls() const { return calls_; }
  // Drops the log alone, typically after a test's setup. The last-open values, the class GUID and
  // the size lists below keep what they gathered earlier.
  void Clear() { calls_.clear(); }
  int Count(const std::string& name) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const RecordedCall& c) { return c.name == name; }));
  }
  // Returns copies in call order, which stay valid when further calls are recorded or the log is
  // cleared.
  std::vector<RecordedCall> Named(const std::string& name) const {
    std::vector<RecordedCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const RecordedCall& c) { return c.name == name; });
    return out;
  }

  win::HANDLE CreateFileA(win::LPCSTR name, win::DWORD access, win::DWORD share,
                          win::LPSECURITY_ATTRIBUTES security, win::DWORD disposition,
                          win::DWORD flags, win::HANDLE templ) override {
    win::HANDLE h = world_.CreateFileA(name, access, share, security, disposition, flags, templ);
    Record("CreateFileA", h, nullptr, flags, reinterpret_cast<std::uintptr_t>(h));
    // Record has just appended this call's entry, so back() is the one to complete; no other call
    // may be recorded in between.
    calls_.back().text = name != nullptr ? name : "";
    lastPath = name;
    accessOfLastOpen = access;
    shareOfLastOpen = share;
    dispositionOfLastOpen = disposition;
    return h;
  }
  win::BOOL ReadFile(win::HANDLE h, win::LPVOID buffer, win::DWORD n, win::LPDWORD count,
                     win::LPOVERLAPPED ov) override {
    win::BOOL r = world_.ReadFile(h, buffer, n, count, ov);
    // The value is the length asked for, not the bytes transferred, which a pending read does not
    // know yet. The record is the OVERLAPPED address, not the buffer.
    Record("ReadFile", h, ov, n, static_cast<std::uint64_t>(r));
    return r;
  }
  win::BOOL WriteFile(win::HANDLE h, win::LPCVOID buffer, win::DWORD n, win::LPDWORD count,
                      win::LPOVERLAPPED ov) override {
    win::BOOL r = world_.WriteFile(h, buffer, n, count, ov);
    Record("WriteFile", h, ov, n, static_cast<std::uint64_t>(r));
    return r;
  }
  win::BOOL GetOverlappedResult(win::HANDLE h, win::LPOVERLAPPED ov, win::LPDWORD count,
                                win::BOOL wait) override {
    win::BOOL r = world_.GetOverlappedResult(h, ov, count, wait);
    // Here the value is the wait flag, which tells a poll (FALSE) from a blocking call for the
    // final result.
    Record("GetOverlappedResult", h, ov, static_cast<std::uint64_t>(wait),
           static_cast<std::uint64_t>(r));
    return r;
  }
  win::BOOL CancelIoEx(win::HANDLE h, win::LPOVERLAPPED ov) override {
    win::BOOL r = world_.CancelIoEx(h, ov);
    Record("CancelIoEx", h, ov, 0, static_cast<std::uint64_t>(r));
    return r;
  }
  win::BOOL CloseHandle(win::HANDLE h) override {
    win::BOOL r = world_.CloseHandle(h);
    Record("CloseHandle", h, nullptr, 0, static_cast<std::uint64_t>(r));
    return r;
  }
  win::HANDLE CreateEventA(win::LPSECURITY_ATTRIBUTES security, win::BOOL manualReset,
                           win::BOOL initialState, win::LPCSTR name) override {
    win::HANDLE h = world_.CreateEventA(security, manualReset, initialState, name);
    // The name's address goes in as the record, so null means an unnamed event. The result field
    // carries the initial state, as the new event is already in the handle field.
    Record("CreateEventA", h, name, static_cast<std::uint64_t>(manualReset),
           static_cast<std::uint64_t>(initialState));
    return h;
  }
  win::BOOL ResetEvent(win::HANDLE h) override {
    // The zero result is a filler: the outcome goes to the caller but not into the log.
    Record("ResetEvent", h, nullptr, 0, 0);
    return world_.ResetEvent(h);
  }
  win::DWORD WaitForSingleObject(win::HANDLE h, win::DWORD ms) override {
    win::DWORD r = world_.WaitForSingleObject(h, ms);
    // The value is the timeout asked for, not the time that passed; the result tells a signalled
    // wait from one that timed out.
    Record("WaitForSingleObject", h, nullptr, ms, r);
    return r;
  }
  win::HLOCAL LocalAlloc(win::UINT flags, win::SIZE_T bytes) override {
    win::HLOCAL p = world_.LocalAlloc(flags, bytes);
    // The block's address is both record and result, so it can be matched with the record of a
    // later LocalFree.
    Record("LocalAlloc", nullptr, p, bytes, reinterpret_cast<std::uintptr_t>(p));
    calls_.back().flags = flags;
    return p;
  }
  win::HLOCAL LocalFree(win::HLOCAL p) override {
    Record("LocalFree", nullptr, p, 0, 0);
    return world_.LocalFree(p);
  }
  void SetLastError(win::DWORD code) override {
    Record("SetLastError", nullptr, nullptr, code, 0);
    world_.SetLastError(code);
  }
  void Sleep(win::DWORD ms) override {
    Record("Sleep", nullptr, nullptr, ms, 0);
    world_.Sleep(ms);
  }
  win::HDEVINFO SetupDiGetClassDevsA(const win::GUID* guid, win::LPCSTR enumerator,
                                     win::HWND parent, win::DWORD flags) override {
    win::HDEVINFO set = world_.SetupDiGetClassDevsA(guid, enumerator, parent, flags);
    Record("SetupDiGetClassDevsA", set, guid, flags, 0);
    // The GUID is copied, as the caller's may be gone by the time a test compares it. A null one
    // leaves the previous value standing.
    if (guid != nullptr) {
      lastClassGuid = *guid;
    }
    return set;
  }
  win::BOOL SetupDiEnumDeviceInterfaces(win::HDEVINFO set, win::PSP_DEVINFO_DATA info,
                                        const win::GUID* guid, win::DWORD index,
                                        win::PSP_DEVICE_INTERFACE_DATA data) override {
    // Read before forwarding, so that the list holds what the caller set even if the call writes
    // to the structure. A null structure counts as 0.
    const win::DWORD cbSize = data != nullptr ? data->cbSize : 0;
    win::BOOL r = world_.SetupDiEnumDeviceInterfaces(set, info, guid, index, data);
    Record("SetupDiEnumDeviceInterfaces", set, nullptr, index, static_cast<std::uint64_t>(r));
    interfaceCbSizes.push_back(cbSize);
    return r;
  }
  win::BOOL SetupDiGetDeviceInterfaceDetailA(win::HDEVINFO set, win::PSP_DEVICE_INTERFACE_DATA data,
                                             win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                             win::DWORD size, win::LPDWORD required,
                                             win::PSP_DEVINFO_DATA info) override {
    // A size query passes no detail record and adds nothing here, so the list's length is the
    // number of detail reads attempted.
    if (detail != nullptr) {
      detailCbSizes.push_back(detail->cbSize);
    }
    win::BOOL r = world_.SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, info);
    // A size query records the size the system reported, a detail read the buffer's size.
    const win::DWORD recorded = detail == nullptr && required != nullptr ? *required : size;
    Record("SetupDiGetDeviceInterfaceDetailA", set, detail, recorded,
           static_cast<std::uint64_t>(r));
    return r;
  }
  win::BOOL SetupDiDestroyDeviceInfoList(win::HDEVINFO set) override {
    Record("SetupDiDestroyDeviceInfoList", set, nullptr, 0, 0);
    return world_.SetupDiDestroyDeviceInfoList(set);
  }
  void HidD_GetHidGuid(win::GUID* guid) override {
    Record("HidD_GetHidGuid", nullptr, nullptr, 0, 0);
    world_.HidD_GetHidGuid(guid);
  }
  win::BOOL HidD_GetAttributes(win::HANDLE h, win::PHIDD_ATTRIBUTES attributes) override {
    // The size is an input the caller must fill in, so it is taken before the world handles the
    // structure.
    attributeSizes.push_back(attributes->Size);
    win::BOOL r = world_.HidD_GetAttributes(h, attributes);
    Record("HidD_GetAttributes", h, nullptr, 0, static_cast<std::uint64_t>(r));
    return r;
  }

  // What the calls were given, for the record layouts a test checks.
  std::string lastPath;
  // These hold the latest CreateFileA alone, whether or not it succeeded, and each open overwrites
  // them.
  win::DWORD accessOfLastOpen = 0;
  win::DWORD shareOfLastOpen = 0;
  win::DWORD dispositionOfLastOpen = 0;
  win::GUID lastClassGuid{};
  // Gets one element per enumeration call, failed ones included.
  std::vector<win::DWORD> interfaceCbSizes;
  std::vector<win::DWORD> detailCbSizes;
  std::vector<win::ULONG> attributeSizes;

 private:
  // Appends at the end, which keeps the log in recording order and lets an override add further
  // fields through calls_.back().
  void Record(const char* name, win::HANDLE handle, const void* record, std::uint64_t value,
              std::uint64_t result) {
    RecordedCall call;
    call.name = name;
    call.handle = handle;
    call.record = record;
    call.value = value;
    call.result = result;
    calls_.push_back(std::move(call));
  }

  std::vector<RecordedCall> calls_;
};

}  // namespace testing_support
