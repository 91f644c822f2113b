#include "sim/emulated_system.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/hex.h"

namespace sim {

namespace {

constexpr win::DWORD kSpintActive = 0x00000001;
constexpr win::USHORT kVersionNumber = 0x0100;

std::string Lower(std::string s) {
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

std::uintptr_t Key(const void* h) {
  return reinterpret_cast<std::uintptr_t>(h);
}

win::HANDLE AsHandle(std::uintptr_t value) {
  return reinterpret_cast<win::HANDLE>(value);
}

win::DWORD ErrorOfStatus(win::ULONG_PTR status) {
  switch (status) {
    case kStatusCancelled:
      return win::ERROR_OPERATION_ABORTED;
    case kStatusDeviceNotConnected:
      return win::ERROR_DEVICE_NOT_CONNECTED;
    default:
      return win::ERROR_GEN_FAILURE;
  }
}

// The emulated thread would block for ever: nothing in the world can end the wait. On Windows the
// program would hang; here the run ends loudly so that a test fails instead of hanging.
[[noreturn]] void Deadlock(const char* what) {
  std::fprintf(stderr, "emulated system: %s would wait for ever (nothing can complete it)\n", what);
  std::abort();
}

}  // namespace

std::string HidInterfacePath(const BusInterface& iface) {
  return Lower("\\\\?\\hid#vid_" + Hex16(iface.vid) + "&pid_" + Hex16(iface.pid) + "#" + iface.id +
               "#{4d1e55b2-f16f-11cf-88cb-001111000030}");
}

std::string UsbInterfacePath(const BusInterface& iface) {
  const UsbIdentity usb = iface.usb.value_or(UsbIdentity{iface.vid, iface.pid});
  return Lower("\\\\?\\usb#vid_" + Hex16(usb.vid) + "&pid_" + Hex16(usb.pid) + "#" + iface.id +
               "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

EmulatedSystem::EmulatedSystem(Clock& clock, Bus& bus, std::string modulePath,
                               std::string currentDirectory)
    : clock_(clock),
      bus_(bus),
      module_path_(std::move(modulePath)),
      current_directory_(std::move(currentDirectory)) {
  bus_.AddObserver(this);
}

EmulatedSystem::~EmulatedSystem() {
  bus_.RemoveObserver(this);
  for (auto& [memory, size] : allocations_) {
    std::free(memory);
  }
}

int EmulatedSystem::OpenDeviceHandles() const {
  return static_cast<int>(files_.size());
}
int EmulatedSystem::OpenEventHandles() const {
  return static_cast<int>(events_.size());
}

std::weak_ptr<bool> EmulatedSystem::Alive() const {
  return alive_;
}

std::uintptr_t EmulatedSystem::NewHandleValue() {
  // Values are never reused, so a handle used after its close is always caught.
  std::uintptr_t v = next_handle_;
  next_handle_ += 4;
  return v;
}

EmulatedSystem::File* EmulatedSystem::FindFile(win::HANDLE h) {
  auto it = files_.find(Key(h));
  return it == files_.end() ? nullptr : &it->second;
}

EmulatedSystem::Event* EmulatedSystem::FindEvent(win::HANDLE h) {
  auto it = events_.find(Key(h));
  return it == events_.end() ? nullptr : &it->second;
}

void EmulatedSystem::Signal(win::HANDLE hEvent) {
  if (Event* e = FindEvent(hEvent)) {
    e->signalled = true;
  }
}

void EmulatedSystem::Unsignal(win::HANDLE hEvent) {
  if (Event* e = FindEvent(hEvent)) {
    e->signalled = false;
  }
}

std::list<EmulatedSystem::Transfer>::iterator EmulatedSystem::FindTransfer(std::uint64_t serial) {
  return std::find_if(pending_.begin(), pending_.end(),
                      [&](const Transfer& t) { return t.serial == serial; });
}

void EmulatedSystem::Complete(std::list<Transfer>::iterator it, win::ULONG_PTR status,
                              win::DWORD count) {
  if (it->completion) {
    clock_.Cancel(*it->completion);
  }
  win::OVERLAPPED* ov = it->ov;
  pending_.erase(it);
  // As Windows does, the completion writes into the caller's record whatever the caller is doing.
  ov->Internal = status;
  ov->InternalHigh = count;
  Signal(ov->hEvent);
}

void EmulatedSystem::CountReuse(const win::OVERLAPPED* ov) {
  if (std::any_of(pending_.begin(), pending_.end(),
                  [ov](const Transfer& t) { return t.ov == ov; })) {
    ++overlapped_reuses_;
  }
}

win::DWORD EmulatedSystem::Deliver(const File& file, std::uint8_t* buffer, win::DWORD length,
                                   const std::vector<std::uint8_t>& report) {
  const win::DWORD n = static_cast<win::DWORD>(std::min<std::size_t>(length, report.size()));
  if (n > 0) {
    std::memcpy(buffer, report.data(), n);
  }
  bus_.ReadCompleted(file.id, std::span(report.data(), n));
  return n;
}

void EmulatedSystem::WaitForTransfer(win::OVERLAPPED* ov, const char* what) {
  if (ov->Internal != kStatusPending) {
    return;
  }
  const bool known =
      std::any_of(pending_.begin(), pending_.end(), [&](const Transfer& t) { return t.ov == ov; });
  if (!known) {
    Deadlock(what);
  }
  if (!clock_.AdvanceUntil([ov] { return ov->Internal != kStatusPending; }, std::nullopt)) {
    Deadlock(what);
  }
}

win::BOOL EmulatedSystem::FinishSynchronous(win::OVERLAPPED& ov, win::LPDWORD count,
                                            const char* what) {
  WaitForTransfer(&ov, what);
  if (count != nullptr) {
    *count = static_cast<win::DWORD>(ov.InternalHigh);
  }
  if (ov.Internal != kStatusSuccess) {
    last_error_ = ErrorOfStatus(ov.Internal);
    return win::FALSE;
  }
  return win::TRUE;
}

// --- files and overlapped I/O ---

win::HANDLE EmulatedSystem::CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                                        win::DWORD dwShareMode, win::LPSECURITY_ATTRIBUTES,
                                        win::DWORD, win::DWORD dwFlagsAndAttributes, win::HANDLE) {
  clock_.RunDue();
  if (lpFileName == nullptr) {
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return win::INVALID_HANDLE_VALUE;
  }
  // Device paths are case-insensitive, as all Windows object names are.
  const std::string wanted = Lower(lpFileName);
  for (const BusInterface& iface : bus_.Interfaces()) {
    const bool hid = wanted == HidInterfacePath(iface);
    const bool usb = iface.usb && wanted == UsbInterfacePath(iface);
    if (!hid && !usb) {
      continue;
    }
    // Another process holding the device refuses readers and writers; a query-only open works.
    if (!iface.openable && (dwDesiredAccess & (win::GENERIC_READ | win::GENERIC_WRITE)) != 0) {
      last_error_ = win::ERROR_SHARING_VIOLATION;
      return win::INVALID_HANDLE_VALUE;
    }
    const win_common::OpenMode mode{dwDesiredAccess, dwShareMode};
    for (const auto& [handle, open] : files_) {
      if (open.instance == iface.instance && !win_common::SharingAllows(open.mode, mode)) {
        last_error_ = win::ERROR_SHARING_VIOLATION;
        return win::INVALID_HANDLE_VALUE;
      }
    }
    File file;
    file.instance = iface.instance;
    file.mode = mode;
    file.id = iface.id;
    file.usb = usb;
    file.overlapped = (dwFlagsAndAttributes & win::FILE_FLAG_OVERLAPPED) != 0;
    const std::uintptr_t h = NewHandleValue();
    files_.emplace(h, std::move(file));
    last_error_ = win::ERROR_SUCCESS;
    return AsHandle(h);
  }
  last_error_ = win::ERROR_FILE_NOT_FOUND;
  return win::INVALID_HANDLE_VALUE;
}

EmulatedSystem::File* EmulatedSystem::StartTransfer(win::HANDLE h, const void* buffer,
                                                    win::DWORD length,
                                                    const win::OVERLAPPED* overlapped) {
  File* file = FindFile(h);
  if (file == nullptr) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if ((file->overlapped && overlapped == nullptr) || (buffer == nullptr && length > 0)) {
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  if (bus_.FindInstance(file->instance) == nullptr) {
    last_error_ = win::ERROR_DEVICE_NOT_CONNECTED;
    return nullptr;
  }
  return file;
}

win::BOOL EmulatedSystem::ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer,
                                   win::DWORD nNumberOfBytesToRead,
                                   win::LPDWORD lpNumberOfBytesRead,
                                   win::LPOVERLAPPED lpOverlapped) {
  clock_.RunDue();
  File* file = StartTransfer(hFile, lpBuffer, nNumberOfBytesToRead, lpOverlapped);
  if (file == nullptr) {
    return win::FALSE;
  }
  win::OVERLAPPED local{};
  win::OVERLAPPED* ov = file->overlapped ? lpOverlapped : &local;
  auto* buffer = static_cast<std::uint8_t*>(lpBuffer);
  CountReuse(ov);
  // The I/O manager clears the caller's event as the request starts.
  Unsignal(ov->hEvent);
  if (!file->input.empty()) {
    std::vector<std::uint8_t> report = std::move(file->input.front());
    file->input.pop_front();
    const win::DWORD n = Deliver(*file, buffer, nNumberOfBytesToRead, report);
    ov->Internal = kStatusSuccess;
    ov->InternalHigh = n;
    Signal(ov->hEvent);
    if (lpNumberOfBytesRead != nullptr) {
      *lpNumberOfBytesRead = n;
    }
    last_error_ = win::ERROR_SUCCESS;
    return win::TRUE;
  }
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  Transfer t;
  t.serial = next_transfer_++;
  t.file = Key(hFile);
  t.ov = ov;
  t.read = true;
  t.buffer = buffer;
  t.length = nNumberOfBytesToRead;
  pending_.push_back(t);
  if (!file->overlapped) {
    return FinishSynchronous(local, lpNumberOfBytesRead, "a ReadFile on a synchronous handle");
  }
  if (lpNumberOfBytesRead != nullptr) {
    *lpNumberOfBytesRead = 0;
  }
  last_error_ = win::ERROR_IO_PENDING;
  return win::FALSE;
}

win::BOOL EmulatedSystem::WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer,
                                    win::DWORD nNumberOfBytesToWrite,
                                    win::LPDWORD lpNumberOfBytesWritten,
                                    win::LPOVERLAPPED lpOverlapped) {
  clock_.RunDue();
  // A write to a device that has gone fails at once; nothing reaches the bus.
  File* file = StartTransfer(hFile, lpBuffer, nNumberOfBytesToWrite, lpOverlapped);
  if (file == nullptr) {
    return win::FALSE;
  }
  win::OVERLAPPED local{};
  win::OVERLAPPED* ov = file->overlapped ? lpOverlapped : &local;
  CountReuse(ov);
  Unsignal(ov->hEvent);
  const std::uint64_t instance = file->instance;
  const ModelReply reply = bus_.Write(
      instance, std::span(static_cast<const std::uint8_t*>(lpBuffer), nNumberOfBytesToWrite));
  switch (reply.write.kind) {
    case WriteOutcome::Kind::Fail:
      last_error_ = reply.write.error;
      return win::FALSE;
    case WriteOutcome::Kind::Complete:
      ov->Internal = kStatusSuccess;
      ov->InternalHigh = nNumberOfBytesToWrite;
      Signal(ov->hEvent);
      if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
      }
      last_error_ = win::ERROR_SUCCESS;
      return win::TRUE;
    case WriteOutcome::Kind::Pending:
      break;
  }
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  Transfer t;
  t.serial = next_transfer_++;
  t.file = Key(hFile);
  t.ov = ov;
  t.read = false;
  t.length = nNumberOfBytesToWrite;
  const std::uint64_t serial = t.serial;
  t.completion = clock_.After(reply.write.pendingMs, [this, serial, alive = Alive()] {
    if (alive.expired()) {
      return;
    }
    auto it = FindTransfer(serial);
    if (it != pending_.end()) {
      it->completion.reset();
      Complete(it, kStatusSuccess, it->length);
    }
  });
  pending_.push_back(t);
  // FindFile again: the bus may have run observers that changed the handle table.
  if (File* f = FindFile(hFile); f != nullptr && !f->overlapped) {
    return FinishSynchronous(local, lpNumberOfBytesWritten, "a WriteFile on a synchronous handle");
  }
  if (lpNumberOfBytesWritten != nullptr) {
    *lpNumberOfBytesWritten = 0;
  }
  last_error_ = win::ERROR_IO_PENDING;
  return win::FALSE;
}

win::BOOL EmulatedSystem::GetOverlappedResult(win::HANDLE, win::LPOVERLAPPED lpOverlapped,
                                              win::LPDWORD lpNumberOfBytesTransferred,
                                              win::BOOL bWait) {
  clock_.RunDue();
  if (lpOverlapped == nullptr) {
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return win::FALSE;
  }
  if (lpOverlapped->Internal == kStatusPending) {
    if (!bWait) {
      // Each unsuccessful poll costs a millisecond, so that a spinning wait comes to an end.
      if (clock_.IsVirtual()) {
        clock_.Advance(1);
      }
      last_error_ = win::ERROR_IO_INCOMPLETE;
      return win::FALSE;
    }
    WaitForTransfer(lpOverlapped, "GetOverlappedResult(..., TRUE)");
  }
  if (lpNumberOfBytesTransferred != nullptr) {
    *lpNumberOfBytesTransferred = static_cast<win::DWORD>(lpOverlapped->InternalHigh);
  }
  if (lpOverlapped->Internal != kStatusSuccess) {
    last_error_ = ErrorOfStatus(lpOverlapped->Internal);
    return win::FALSE;
  }
  return win::TRUE;
}

win::BOOL EmulatedSystem::CancelIoEx(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped) {
  clock_.RunDue();
  if (FindFile(hFile) == nullptr) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::FALSE;
  }
  std::vector<std::uint64_t> hit;
  for (Transfer& t : pending_) {
    if (t.file == Key(hFile) && (lpOverlapped == nullptr || t.ov == lpOverlapped) && !t.cancelled) {
      t.cancelled = true;
      hit.push_back(t.serial);
    }
  }
  if (hit.empty()) {
    last_error_ = win::ERROR_NOT_FOUND;
    return win::FALSE;
  }
  for (std::uint64_t serial : hit) {
    if (cancel_latency_ms_ == 0) {
      Complete(FindTransfer(serial), kStatusCancelled, 0);
      continue;
    }
    // Cancellation is asynchronous: until it takes effect, the transfer can still complete.
    clock_.After(cancel_latency_ms_, [this, serial, alive = Alive()] {
      if (alive.expired()) {
        return;
      }
      auto it = FindTransfer(serial);
      if (it != pending_.end()) {
        Complete(it, kStatusCancelled, 0);
      }
    });
  }
  return win::TRUE;
}

win::BOOL EmulatedSystem::CloseHandle(win::HANDLE hObject) {
  clock_.RunDue();
  const std::uintptr_t key = Key(hObject);
  if (auto it = files_.find(key); it != files_.end()) {
    // Closing the last handle cancels what is still in flight on it.
    for (auto t = pending_.begin(); t != pending_.end();) {
      auto next = std::next(t);
      if (t->file == key) {
        Complete(t, kStatusCancelled, 0);
      }
      t = next;
    }
    files_.erase(it);
    return win::TRUE;
  }
  if (events_.erase(key) > 0) {
    return win::TRUE;
  }
  ++invalid_closes_;
  last_error_ = win::ERROR_INVALID_HANDLE;
  return win::FALSE;
}

// --- events ---

win::HANDLE EmulatedSystem::CreateEventA(win::LPSECURITY_ATTRIBUTES, win::BOOL bManualReset,
                                         win::BOOL bInitialState, win::LPCSTR lpName) {
  clock_.RunDue();
  if (lpName != nullptr) {
    // A named event is an object other processes may open; the machine has no other process.
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const std::uintptr_t h = NewHandleValue();
  events_.emplace(h, Event{bManualReset != win::FALSE, bInitialState != win::FALSE});
  last_error_ = win::ERROR_SUCCESS;
  return AsHandle(h);
}

win::BOOL EmulatedSystem::ResetEvent(win::HANDLE hEvent) {
  clock_.RunDue();
  Event* e = FindEvent(hEvent);
  if (e == nullptr) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::FALSE;
  }
  e->signalled = false;
  return win::TRUE;
}

win::BOOL EmulatedSystem::SetEvent(win::HANDLE hEvent) {
  clock_.RunDue();
  Event* e = FindEvent(hEvent);
  if (e == nullptr) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::FALSE;
  }
  e->signalled = true;
  return win::TRUE;
}

win::DWORD EmulatedSystem::WaitForSingleObject(win::HANDLE hHandle, win::DWORD dwMilliseconds) {
  clock_.RunDue();
  if (FindEvent(hHandle) == nullptr) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::WAIT_FAILED;
  }
  const std::uintptr_t key = Key(hHandle);
  auto signalled = [this, key] {
    auto it = events_.find(key);
    return it != events_.end() && it->second.signalled;
  };
  std::optional<std::uint64_t> limit;
  if (dwMilliseconds != win::INFINITE) {
    limit = dwMilliseconds;
  }
  if (!clock_.AdvanceUntil(signalled, limit)) {
    if (!limit) {
      Deadlock("WaitForSingleObject(..., INFINITE)");
    }
    return win::WAIT_TIMEOUT;
  }
  Event* e = FindEvent(hHandle);
  if (!e->manualReset) {
    e->signalled = false;
  }
  return win::WAIT_OBJECT_0;
}

// --- memory ---

win::HLOCAL EmulatedSystem::LocalAlloc(win::UINT uFlags, win::SIZE_T uBytes) {
  clock_.RunDue();
  if ((uFlags & ~win::LMEM_ZEROINIT) != win::LMEM_FIXED) {
    // Movable memory is a handle to be locked, and LocalLock is not part of the subset.
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  if (faults_.allocationFails.Hits()) {
    last_error_ = win::ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  // Exactly the size asked for, so that a write past it is caught by the sanitizers.
  void* memory = std::malloc(uBytes == 0 ? 1 : uBytes);
  if (memory == nullptr) {
    last_error_ = win::ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  if (uBytes > 0) {
    // Memory that is not asked to be zeroed holds garbage, as it may on Windows.
    std::memset(memory, (uFlags & win::LMEM_ZEROINIT) != 0 ? 0 : 0xCD, uBytes);
  }
  allocations_.emplace(memory, uBytes);
  return memory;
}

win::HLOCAL EmulatedSystem::LocalFree(win::HLOCAL hMem) {
  clock_.RunDue();
  if (hMem == nullptr) {
    return nullptr;
  }
  auto it = allocations_.find(hMem);
  if (it == allocations_.end()) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return hMem;
  }
  std::free(it->first);
  allocations_.erase(it);
  return nullptr;
}

// --- clock and process ---

win::DWORD EmulatedSystem::GetTickCount() {
  clock_.RunDue();
  return clock_.TickCount();
}

void EmulatedSystem::Sleep(win::DWORD dwMilliseconds) {
  if (dwMilliseconds == win::INFINITE) {
    Deadlock("Sleep(INFINITE)");
  }
  clock_.Advance(dwMilliseconds);
}

win::DWORD EmulatedSystem::GetModuleFileNameA(win::HMODULE, win::LPSTR lpFilename,
                                              win::DWORD nSize) {
  const win::DWORD len = static_cast<win::DWORD>(module_path_.size());
  if (lpFilename == nullptr || nSize == 0) {
    last_error_ = win::ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  if (len < nSize) {
    std::memcpy(lpFilename, module_path_.c_str(), len + 1);
    last_error_ = win::ERROR_SUCCESS;
    return len;
  }
  // Truncated to the buffer, terminated, and the buffer's size returned.
  std::memcpy(lpFilename, module_path_.data(), nSize - 1);
  lpFilename[nSize - 1] = '\0';
  last_error_ = win::ERROR_INSUFFICIENT_BUFFER;
  return nSize;
}

win::DWORD EmulatedSystem::GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) {
  const win::DWORD len = static_cast<win::DWORD>(current_directory_.size());
  if (lpBuffer == nullptr || nBufferLength <= len) {
    // Too small: nothing copied, the size needed (with the terminator) returned.
    return len + 1;
  }
  std::memcpy(lpBuffer, current_directory_.c_str(), len + 1);
  return len;
}

// --- SetupAPI and HID ---

win::HDEVINFO EmulatedSystem::SetupDiGetClassDevsA(const win::GUID* ClassGuid, win::LPCSTR,
                                                   win::HWND, win::DWORD Flags) {
  clock_.RunDue();
  if (faults_.classDevsFails.Hits()) {
    last_error_ = win::ERROR_NOT_ENOUGH_MEMORY;
    return win::INVALID_HANDLE_VALUE;
  }
  if (ClassGuid == nullptr && (Flags & win::DIGCF_ALLCLASSES) == 0) {
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return win::INVALID_HANDLE_VALUE;
  }
  InfoSet set;
  if (ClassGuid != nullptr) {
    set.guid = *ClassGuid;
  }
  // A snapshot: interfaces that come or go later do not change this set.
  if ((Flags & win::DIGCF_DEVICEINTERFACE) != 0 && ClassGuid != nullptr) {
    for (const BusInterface& iface : bus_.Interfaces()) {
      if (*ClassGuid == kHidInterfaceGuid) {
        set.entries.push_back({iface.instance, HidInterfacePath(iface)});
      } else if (*ClassGuid == win::GUID_DEVINTERFACE_USB_DEVICE && iface.usb) {
        set.entries.push_back({iface.instance, UsbInterfacePath(iface)});
      }
    }
  }
  const std::uintptr_t h = NewHandleValue();
  sets_.emplace(h, std::move(set));
  last_error_ = win::ERROR_SUCCESS;
  return AsHandle(h);
}

win::BOOL EmulatedSystem::SetupDiEnumDeviceInterfaces(
    win::HDEVINFO DeviceInfoSet, win::PSP_DEVINFO_DATA, const win::GUID* InterfaceClassGuid,
    win::DWORD MemberIndex, win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  clock_.RunDue();
  auto it = sets_.find(Key(DeviceInfoSet));
  if (it == sets_.end()) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::FALSE;
  }
  if (DeviceInterfaceData == nullptr || InterfaceClassGuid == nullptr) {
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return win::FALSE;
  }
  if (DeviceInterfaceData->cbSize != sizeof(win::SP_DEVICE_INTERFACE_DATA)) {
    last_error_ = win::ERROR_INVALID_USER_BUFFER;
    return win::FALSE;
  }
  const InfoSet& set = it->second;
  if (!(*InterfaceClassGuid == set.guid) || MemberIndex >= set.entries.size()) {
    last_error_ = win::ERROR_NO_MORE_ITEMS;
    return win::FALSE;
  }
  DeviceInterfaceData->InterfaceClassGuid = set.guid;
  DeviceInterfaceData->Flags = kSpintActive;
  // Our own reference to the set's member; Windows keeps a private pointer here.
  DeviceInterfaceData->Reserved = MemberIndex + 1;
  last_error_ = win::ERROR_SUCCESS;
  return win::TRUE;
}

win::BOOL EmulatedSystem::SetupDiGetDeviceInterfaceDetailA(
    win::HDEVINFO DeviceInfoSet, win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
    win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
    win::DWORD DeviceInterfaceDetailDataSize, win::LPDWORD RequiredSize,
    win::PSP_DEVINFO_DATA DeviceInfoData) {
  clock_.RunDue();
  auto it = sets_.find(Key(DeviceInfoSet));
  if (it == sets_.end()) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::FALSE;
  }
  const InfoSet& set = it->second;
  if (DeviceInterfaceData == nullptr ||
      DeviceInterfaceData->cbSize != sizeof(win::SP_DEVICE_INTERFACE_DATA) ||
      DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > set.entries.size()) {
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return win::FALSE;
  }
  const InterfaceEntry& entry = set.entries[DeviceInterfaceData->Reserved - 1];
  const win::DWORD required = static_cast<win::DWORD>(
      offsetof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + entry.path.size() + 1);
  if (DeviceInterfaceDetailData == nullptr) {
    if (DeviceInterfaceDetailDataSize != 0) {
      last_error_ = win::ERROR_INVALID_USER_BUFFER;
      return win::FALSE;
    }
    if (RequiredSize != nullptr) {
      *RequiredSize = faults_.sizeQueryReportsZero.Hits() ? 0 : required;
    }
    // Asked only for the size, it reports failure, as Windows does.
    last_error_ = win::ERROR_INSUFFICIENT_BUFFER;
    return win::FALSE;
  }
  // The fixed part is checked only when the caller says the buffer holds it.
  if (DeviceInterfaceDetailDataSize < sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
      DeviceInterfaceDetailData->cbSize != sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    last_error_ = win::ERROR_INVALID_USER_BUFFER;
    return win::FALSE;
  }
  if (DeviceInterfaceDetailDataSize < required) {
    if (RequiredSize != nullptr) {
      *RequiredSize = required;
    }
    last_error_ = win::ERROR_INSUFFICIENT_BUFFER;
    return win::FALSE;
  }
  std::memcpy(DeviceInterfaceDetailData->DevicePath, entry.path.c_str(), entry.path.size() + 1);
  if (RequiredSize != nullptr) {
    *RequiredSize = required;
  }
  if (DeviceInfoData != nullptr) {
    if (DeviceInfoData->cbSize != sizeof(win::SP_DEVINFO_DATA)) {
      last_error_ = win::ERROR_INVALID_USER_BUFFER;
      return win::FALSE;
    }
    // The device's setup class, as Windows names it; the set's GUID is its interfaces' class.
    DeviceInfoData->ClassGuid = set.guid == win::GUID_DEVINTERFACE_USB_DEVICE
                                    ? win::GUID_DEVCLASS_USB
                                    : win::GUID_DEVCLASS_HIDCLASS;
    DeviceInfoData->DevInst = static_cast<win::DWORD>(entry.instance);
    DeviceInfoData->Reserved = 0;
  }
  last_error_ = win::ERROR_SUCCESS;
  return win::TRUE;
}

win::BOOL EmulatedSystem::SetupDiDestroyDeviceInfoList(win::HDEVINFO DeviceInfoSet) {
  clock_.RunDue();
  if (sets_.erase(Key(DeviceInfoSet)) == 0) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::FALSE;
  }
  return win::TRUE;
}

void EmulatedSystem::HidD_GetHidGuid(win::GUID* HidGuid) {
  if (HidGuid != nullptr) {
    *HidGuid = kHidInterfaceGuid;
  }
}

win::BOOL EmulatedSystem::HidD_GetAttributes(win::HANDLE HidDeviceObject,
                                             win::PHIDD_ATTRIBUTES Attributes) {
  clock_.RunDue();
  File* file = FindFile(HidDeviceObject);
  if (file == nullptr) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::FALSE;
  }
  if (Attributes == nullptr || Attributes->Size != sizeof(win::HIDD_ATTRIBUTES)) {
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return win::FALSE;
  }
  const BusInterface* iface = bus_.FindInstance(file->instance);
  if (iface == nullptr) {
    last_error_ = win::ERROR_DEVICE_NOT_CONNECTED;
    return win::FALSE;
  }
  if (!iface->attributesReadable) {
    last_error_ = win::ERROR_GEN_FAILURE;
    return win::FALSE;
  }
  const UsbIdentity ids =
      file->usb && iface->usb ? *iface->usb : UsbIdentity{iface->vid, iface->pid};
  Attributes->VendorID = ids.vid;
  Attributes->ProductID = ids.pid;
  Attributes->VersionNumber = kVersionNumber;
  return win::TRUE;
}

// --- device notifications ---

win::HDEVNOTIFY EmulatedSystem::RegisterDeviceNotificationA(win::HANDLE hRecipient,
                                                            win::LPVOID NotificationFilter,
                                                            win::DWORD Flags) {
  clock_.RunDue();
  constexpr win::DWORD kAllInterfaceClasses = 0x00000004;
  const auto* hdr = static_cast<const win::DEV_BROADCAST_HDR*>(NotificationFilter);
  if (hRecipient == nullptr || hdr == nullptr ||
      (Flags & ~kAllInterfaceClasses) != win::DEVICE_NOTIFY_WINDOW_HANDLE ||
      hdr->dbch_devicetype != win::DBT_DEVTYP_DEVICEINTERFACE ||
      hdr->dbch_size < offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)) {
    last_error_ = win::ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const auto* filter = static_cast<const win::DEV_BROADCAST_DEVICEINTERFACE_A*>(NotificationFilter);
  Registration r;
  r.hwnd = hRecipient;
  r.guid = filter->dbcc_classguid;
  r.allClasses = (Flags & kAllInterfaceClasses) != 0;
  const std::uintptr_t h = NewHandleValue();
  registrations_.emplace(h, r);
  return AsHandle(h);
}

win::BOOL EmulatedSystem::UnregisterDeviceNotification(win::HDEVNOTIFY Handle) {
  clock_.RunDue();
  if (registrations_.erase(Key(Handle)) == 0) {
    last_error_ = win::ERROR_INVALID_HANDLE;
    return win::FALSE;
  }
  return win::TRUE;
}

void EmulatedSystem::Notify(const BusInterface& iface, win::WPARAM event) {
  win::MessageSink* sink = win::CurrentMessageSink();
  if (sink == nullptr) {
    return;
  }
  struct Class {
    win::GUID guid;
    std::string path;
  };
  std::vector<Class> classes = {{kHidInterfaceGuid, HidInterfacePath(iface)}};
  if (iface.usb) {
    classes.push_back({win::GUID_DEVINTERFACE_USB_DEVICE, UsbInterfacePath(iface)});
  }
  for (const auto& [key, r] : registrations_) {
    for (const Class& c : classes) {
      if (!r.allClasses && !(r.guid == c.guid)) {
        continue;
      }
      const std::size_t size =
          offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + c.path.size() + 1;
      std::vector<std::uint8_t> record(std::max(size, sizeof(win::DEV_BROADCAST_DEVICEINTERFACE_A)),
                                       0);
      win::DEV_BROADCAST_DEVICEINTERFACE_A head{};
      head.dbcc_size = static_cast<win::DWORD>(size);
      head.dbcc_devicetype = win::DBT_DEVTYP_DEVICEINTERFACE;
      head.dbcc_classguid = c.guid;
      std::memcpy(record.data(), &head, offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name));
      std::memcpy(record.data() + offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name),
                  c.path.c_str(), c.path.size() + 1);
      sink->PostMessageBytes(r.hwnd, win::WM_DEVICECHANGE, event, record.data(), size);
    }
  }
}

// --- the bus ---

void EmulatedSystem::OnPlug(const BusInterface& iface) {
  Notify(iface, win::DBT_DEVICEARRIVAL);
}

void EmulatedSystem::OnUnplug(const BusInterface& iface) {
  for (auto& [key, file] : files_) {
    if (file.instance != iface.instance) {
      continue;
    }
    file.input.clear();
    for (auto t = pending_.begin(); t != pending_.end();) {
      auto next = std::next(t);
      if (t->file == key) {
        Complete(t, kStatusDeviceNotConnected, 0);
      }
      t = next;
    }
  }
  Notify(iface, win::DBT_DEVICEREMOVECOMPLETE);
}

void EmulatedSystem::OnReport(const BusInterface& iface, std::span<const std::uint8_t> report) {
  const std::vector<std::uint8_t> bytes(report.begin(), report.end());
  // Every handle open on the HID interface gets its own copy of each input report.
  for (auto& [key, file] : files_) {
    if (file.instance != iface.instance || file.usb) {
      continue;
    }
    auto t = std::find_if(pending_.begin(), pending_.end(),
                          [&, k = key](const Transfer& x) { return x.file == k && x.read; });
    if (t != pending_.end()) {
      if (t->cancelled) {
        ++late_completions_;
      }
      const win::DWORD n = Deliver(file, t->buffer, t->length, bytes);
      Complete(t, kStatusSuccess, n);
      continue;
    }
    if (file.input.size() == kInputBuffers) {
      file.input.pop_front();
      ++dropped_reports_;
    }
    file.input.push_back(bytes);
  }
}

win::DWORD EmulatedSystem::NextEventIn() {
  clock_.RunDue();
  const auto next = clock_.NextEventAt();
  if (!next) {
    return win::INFINITE;
  }
  const std::uint64_t now = clock_.Now();
  if (*next <= now) {
    return 0;
  }
  return static_cast<win::DWORD>(std::min<std::uint64_t>(*next - now, win::INFINITE - 1));
}

void EmulatedSystem::WaitForEvents(win::DWORD maxMs) {
  clock_.WaitForEvents(maxMs);
}

}  // namespace sim
