#include "platform/win/linux/linux_system.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/win/linux/device_paths.h"
#include "platform/win/linux/errno_mapping.h"
#include "platform/win/linux/monotonic_clock.h"
#include "platform/win/linux/report_descriptor.h"
#include "platform/win/linux/windows_paths.h"

namespace linux_win {

namespace {

constexpr win::DWORD kErrorModNotFound = 126;  // Windows' ERROR_MOD_NOT_FOUND
constexpr win::DWORD kSpintActive = 0x00000001;
constexpr win::DWORD kDeviceNotifyServiceHandle = 0x00000001;

win::HANDLE Invalid() {
  return win::INVALID_HANDLE_VALUE;
}

int OpenFlags(win::DWORD access) {
  const bool read = (access & win::GENERIC_READ) != 0;
  const bool write = (access & win::GENERIC_WRITE) != 0;
  if (read && write) {
    return O_RDWR;
  }
  return write ? O_WRONLY : O_RDONLY;
}

}  // namespace

LinuxSystem::LinuxSystem(win::DWORD tickBias)
    : udev_(udev_new()), hotplug_(udev_.get()), tick_bias_(tickBias) {}

LinuxSystem::~LinuxSystem() {
  // Files first, while the events their pending transfers set on closing still exist.
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (std::holds_alternative<DeviceFile>(it->second)) {
      // Out of the table, then destroyed: its pending transfers may still set events in it.
      objects_.extract(it++);
    } else {
      ++it;
    }
  }
  objects_.clear();
  for (auto& [memory, size] : allocations_) {
    std::free(memory);
  }
}

int LinuxSystem::OpenDeviceHandles() const {
  int count = 0;
  for (const auto& [handle, object] : objects_) {
    count += std::holds_alternative<DeviceFile>(object) ? 1 : 0;
  }
  return count;
}

int LinuxSystem::OpenEventHandles() const {
  int count = 0;
  for (const auto& [handle, object] : objects_) {
    count += std::holds_alternative<std::shared_ptr<EventObject>>(object) ? 1 : 0;
  }
  return count;
}

int LinuxSystem::OpenDeviceInfoSets() const {
  int count = 0;
  for (const auto& [handle, object] : objects_) {
    count += std::holds_alternative<InfoSet>(object) ? 1 : 0;
  }
  return count;
}

win::HANDLE LinuxSystem::NewHandle(Object object) {
  // Handle values are multiples of 4, as Windows' are, and never 0 or INVALID_HANDLE_VALUE.
  const std::uintptr_t value = next_handle_;
  next_handle_ += 4;
  objects_.emplace(value, std::move(object));
  return reinterpret_cast<win::HANDLE>(value);
}

LinuxSystem::DeviceFile* LinuxSystem::FindFile(win::HANDLE handle) {
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == objects_.end() ? nullptr : std::get_if<DeviceFile>(&it->second);
}

EventObject* LinuxSystem::FindEvent(win::HANDLE handle) {
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == objects_.end()) {
    return nullptr;
  }
  auto* event = std::get_if<std::shared_ptr<EventObject>>(&it->second);
  return event == nullptr ? nullptr : event->get();
}

LinuxSystem::InfoSet* LinuxSystem::FindSet(win::HDEVINFO handle) {
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == objects_.end() ? nullptr : std::get_if<InfoSet>(&it->second);
}

win::BOOL LinuxSystem::Fail(win::DWORD error) {
  last_error_ = error;
  return win::FALSE;
}

void LinuxSystem::Signal(win::HANDLE event) {
  if (EventObject* object = FindEvent(event)) {
    object->Set();
  }
}

void LinuxSystem::Unsignal(win::HANDLE event) {
  if (EventObject* object = FindEvent(event)) {
    object->Reset();
  }
}

// --- files and overlapped I/O ---

win::HANDLE LinuxSystem::CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                                     win::DWORD dwShareMode,
                                     win::LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                                     win::DWORD dwCreationDisposition,
                                     win::DWORD dwFlagsAndAttributes,
                                     win::HANDLE /*hTemplateFile*/) {
  if (lpFileName == nullptr || dwCreationDisposition != win::OPEN_EXISTING) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return Invalid();
  }
  const std::optional<InterfacePath> path = ParseInterfacePath(lpFileName);
  if (!path || !udev_) {
    Fail(win::ERROR_FILE_NOT_FOUND);
    return Invalid();
  }
  const std::optional<DeviceInterface> present = ResolveInterface(udev_.get(), *path);
  if (!present || present->devnode.empty()) {
    Fail(win::ERROR_FILE_NOT_FOUND);
    return Invalid();
  }
  // Sharing modes have no counterpart on a device node, so they hold among this process's own
  // handles only: another process may open the node whatever they say.
  const win_common::OpenMode mode{dwDesiredAccess, dwShareMode};
  for (const auto& [handle, object] : objects_) {
    const auto* open = std::get_if<DeviceFile>(&object);
    if (open != nullptr && open->devnode == present->devnode &&
        !win_common::SharingAllows(open->mode, mode)) {
      Fail(win::ERROR_SHARING_VIOLATION);
      return Invalid();
    }
  }
  const int fd =
      ::open(present->devnode.c_str(), OpenFlags(dwDesiredAccess) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // EACCES: the node belongs to someone else (no udev rule gave this user access); the
    // locators pass such a device over like any they cannot open, and the program is told.
    const int error = errno;
    if ((error == EACCES || error == EPERM) && refused_open_) {
      refused_open_(present->path, present->devnode);
    }
    Fail(ErrorFromErrno(error, ErrnoContext::Open));
    return Invalid();
  }
  const bool overlapped = (dwFlagsAndAttributes & win::FILE_FLAG_OVERLAPPED) != 0;
  DeviceFile file;
  file.io = std::make_unique<HidrawFile>(fd, NodeUsesNumberedReports(fd), overlapped,
                                         static_cast<EventSignals&>(*this));
  file.versionNumber = present->versionNumber;
  file.devnode = present->devnode;
  file.mode = mode;
  last_error_ = win::ERROR_SUCCESS;
  return NewHandle(std::move(file));
}

win::BOOL LinuxSystem::ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer,
                                win::DWORD nNumberOfBytesToRead, win::LPDWORD lpNumberOfBytesRead,
                                win::LPOVERLAPPED lpOverlapped) {
  DeviceFile* file = FindFile(hFile);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (lpNumberOfBytesRead != nullptr) {
    *lpNumberOfBytesRead = 0;
  }
  const TransferResult result =
      file->io->Read(lpOverlapped, static_cast<std::uint8_t*>(lpBuffer), nNumberOfBytesToRead);
  if (lpNumberOfBytesRead != nullptr) {
    *lpNumberOfBytesRead = result.count;
  }
  last_error_ = result.error;
  return result.ok;
}

win::BOOL LinuxSystem::WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer,
                                 win::DWORD nNumberOfBytesToWrite,
                                 win::LPDWORD lpNumberOfBytesWritten,
                                 win::LPOVERLAPPED lpOverlapped) {
  DeviceFile* file = FindFile(hFile);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (lpNumberOfBytesWritten != nullptr) {
    *lpNumberOfBytesWritten = 0;
  }
  // A report starts with its ID byte (0 for this controller) exactly as hidraw expects, so a
  // 64-byte report is written as 65 bytes here as on Windows.
  const TransferResult result = file->io->Write(
      lpOverlapped, static_cast<const std::uint8_t*>(lpBuffer), nNumberOfBytesToWrite);
  if (lpNumberOfBytesWritten != nullptr) {
    *lpNumberOfBytesWritten = result.count;
  }
  last_error_ = result.error;
  return result.ok;
}

win::BOOL LinuxSystem::GetOverlappedResult(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped,
                                           win::LPDWORD lpNumberOfBytesTransferred,
                                           win::BOOL bWait) {
  DeviceFile* file = FindFile(hFile);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  const TransferResult result = file->io->Result(lpOverlapped, bWait != win::FALSE);
  if (lpNumberOfBytesTransferred != nullptr) {
    *lpNumberOfBytesTransferred = result.count;
  }
  last_error_ = result.error;
  return result.ok;
}

win::BOOL LinuxSystem::CancelIoEx(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped) {
  DeviceFile* file = FindFile(hFile);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (!file->io->Cancel(lpOverlapped)) {
    return Fail(win::ERROR_NOT_FOUND);
  }
  return win::TRUE;
}

win::BOOL LinuxSystem::CloseHandle(win::HANDLE hObject) {
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(hObject));
  // A device-information set is no kernel object: SetupDiDestroyDeviceInfoList releases it.
  if (it == objects_.end() || std::holds_alternative<InfoSet>(it->second)) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  // Out of the table before it goes: a file's end sets events, which are looked up there.
  objects_.extract(it);
  return win::TRUE;
}

// --- events ---

win::HANDLE LinuxSystem::CreateEventA(win::LPSECURITY_ATTRIBUTES /*lpEventAttributes*/,
                                      win::BOOL bManualReset, win::BOOL bInitialState,
                                      win::LPCSTR lpName) {
  if (lpName != nullptr) {
    // Named events are shared between processes on Windows; nothing here needs one.
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  last_error_ = win::ERROR_SUCCESS;
  return NewHandle(
      std::make_shared<EventObject>(bManualReset != win::FALSE, bInitialState != win::FALSE));
}

win::BOOL LinuxSystem::ResetEvent(win::HANDLE hEvent) {
  EventObject* event = FindEvent(hEvent);
  if (event == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  event->Reset();
  return win::TRUE;
}

win::BOOL LinuxSystem::SetEvent(win::HANDLE hEvent) {
  EventObject* event = FindEvent(hEvent);
  if (event == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  event->Set();
  return win::TRUE;
}

win::DWORD LinuxSystem::WaitForSingleObject(win::HANDLE hHandle, win::DWORD dwMilliseconds) {
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(hHandle));
  auto* shared =
      it == objects_.end() ? nullptr : std::get_if<std::shared_ptr<EventObject>>(&it->second);
  if (shared == nullptr) {
    Fail(win::ERROR_INVALID_HANDLE);
    return win::WAIT_FAILED;
  }
  // Kept alive even if a transfer's end closes handles meanwhile.
  const std::shared_ptr<EventObject> event = *shared;
  const std::uint64_t start = MonotonicMs();
  for (;;) {
    if (event->TryAcquire()) {
      return win::WAIT_OBJECT_0;
    }
    win::DWORD remaining = win::INFINITE;
    if (dwMilliseconds != win::INFINITE) {
      const std::uint64_t elapsed = MonotonicMs() - start;
      remaining = elapsed >= dwMilliseconds ? 0 : dwMilliseconds - static_cast<win::DWORD>(elapsed);
    }
    // A transfer pending with this event moves only when someone asks about it: the wait does.
    HidrawFile* owner = nullptr;
    win::OVERLAPPED* record = nullptr;
    for (auto& [value, object] : objects_) {
      if (auto* file = std::get_if<DeviceFile>(&object)) {
        const std::vector<win::OVERLAPPED*> records = file->io->PendingWithEvent(hHandle);
        if (!records.empty()) {
          owner = file->io.get();
          record = records.front();
          break;
        }
      }
    }
    if (owner == nullptr) {
      return event->Acquire(remaining) ? win::WAIT_OBJECT_0 : win::WAIT_TIMEOUT;
    }
    owner->Step(record, remaining);
    if (remaining == 0) {
      return event->TryAcquire() ? win::WAIT_OBJECT_0 : win::WAIT_TIMEOUT;
    }
  }
}

// --- memory ---

win::HLOCAL LinuxSystem::LocalAlloc(win::UINT uFlags, win::SIZE_T uBytes) {
  if ((uFlags & ~win::LMEM_ZEROINIT) != win::LMEM_FIXED) {
    // Movable memory has no use here.
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const win::SIZE_T size = uBytes == 0 ? 1 : uBytes;
  void* memory = (uFlags & win::LMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (memory == nullptr) {
    Fail(win::ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  allocations_[memory] = uBytes;
  return memory;
}

win::HLOCAL LinuxSystem::LocalFree(win::HLOCAL hMem) {
  if (hMem == nullptr) {
    return nullptr;
  }
  auto it = allocations_.find(hMem);
  if (it == allocations_.end()) {
    Fail(win::ERROR_INVALID_HANDLE);
    return hMem;
  }
  allocations_.erase(it);
  std::free(hMem);
  return nullptr;
}

// --- clock and process ---

win::DWORD LinuxSystem::GetTickCount() {
  return static_cast<win::DWORD>(MonotonicMs() + tick_bias_);
}

void LinuxSystem::Sleep(win::DWORD dwMilliseconds) {
  SleepMs(dwMilliseconds);
}

win::DWORD LinuxSystem::GetModuleFileNameA(win::HMODULE hModule, win::LPSTR lpFilename,
                                           win::DWORD nSize) {
  if (hModule != nullptr) {
    Fail(kErrorModNotFound);
    return 0;
  }
  std::string target(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    Fail(win::ERROR_GEN_FAILURE);
    return 0;
  }
  target.resize(static_cast<std::size_t>(length));
  win::DWORD error = win::ERROR_SUCCESS;
  const win::DWORD copied = CopyModuleName(ToWindowsPath(target), lpFilename, nSize, &error);
  last_error_ = error;
  return copied;
}

win::DWORD LinuxSystem::GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) {
  std::string directory(256, '\0');
  while (::getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) {
      Fail(ErrorFromErrno(errno, ErrnoContext::Open));
      return 0;
    }
    directory.resize(directory.size() * 2);
  }
  directory.resize(std::strlen(directory.c_str()));
  return CopyDirectoryName(ToWindowsPath(directory), lpBuffer, nBufferLength);
}

// --- SetupAPI and HID ---

win::HDEVINFO LinuxSystem::SetupDiGetClassDevsA(const win::GUID* ClassGuid,
                                                win::LPCSTR /*Enumerator*/,
                                                win::HWND /*hwndParent*/, win::DWORD Flags) {
  const bool allClasses = (Flags & win::DIGCF_ALLCLASSES) != 0;
  if (ClassGuid == nullptr && !allClasses) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return Invalid();
  }
  if (!udev_) {
    Fail(win::ERROR_GEN_FAILURE);
    return Invalid();
  }
  InfoSet set;
  // Only device interfaces are listed, and only those present: a device that is gone has no
  // node to open.
  if ((Flags & win::DIGCF_DEVICEINTERFACE) != 0) {
    for (InterfaceKind kind : {InterfaceKind::Hid, InterfaceKind::Usb}) {
      const win::GUID& guid = ClassGuidOf(kind);
      if (!allClasses && !(*ClassGuid == guid)) {
        continue;
      }
      for (const DeviceInterface& present : EnumerateInterfaces(udev_.get(), kind)) {
        set.entries.push_back({guid, FormatInterfacePath(present.path),
                               static_cast<win::DWORD>(set.entries.size() + 1)});
      }
    }
  }
  last_error_ = win::ERROR_SUCCESS;
  return NewHandle(std::move(set));
}

win::BOOL LinuxSystem::SetupDiEnumDeviceInterfaces(
    win::HDEVINFO DeviceInfoSet, win::PSP_DEVINFO_DATA /*DeviceInfoData*/,
    const win::GUID* InterfaceClassGuid, win::DWORD MemberIndex,
    win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  InfoSet* set = FindSet(DeviceInfoSet);
  if (set == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  if (DeviceInterfaceData->cbSize != sizeof(win::SP_DEVICE_INTERFACE_DATA)) {
    return Fail(win::ERROR_INVALID_USER_BUFFER);
  }
  win::DWORD seen = 0;
  for (std::size_t i = 0; i < set->entries.size(); ++i) {
    if (!(set->entries[i].classGuid == *InterfaceClassGuid)) {
      continue;
    }
    if (seen++ == MemberIndex) {
      DeviceInterfaceData->InterfaceClassGuid = set->entries[i].classGuid;
      DeviceInterfaceData->Flags = kSpintActive;
      // Which entry of its set the record names, for the detail query.
      DeviceInterfaceData->Reserved = i + 1;
      last_error_ = win::ERROR_SUCCESS;
      return win::TRUE;
    }
  }
  return Fail(win::ERROR_NO_MORE_ITEMS);
}

win::BOOL LinuxSystem::SetupDiGetDeviceInterfaceDetailA(
    win::HDEVINFO DeviceInfoSet, win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
    win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
    win::DWORD DeviceInterfaceDetailDataSize, win::LPDWORD RequiredSize,
    win::PSP_DEVINFO_DATA DeviceInfoData) {
  InfoSet* set = FindSet(DeviceInfoSet);
  if (set == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (DeviceInterfaceData == nullptr || DeviceInterfaceData->Reserved == 0 ||
      DeviceInterfaceData->Reserved > set->entries.size()) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  const std::string& path = set->entries[DeviceInterfaceData->Reserved - 1].path;
  constexpr std::size_t fixed = offsetof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const auto needed = static_cast<win::DWORD>(fixed + path.size() + 1);
  if (DeviceInterfaceDetailData == nullptr) {
    if (DeviceInterfaceDetailDataSize != 0) {
      return Fail(win::ERROR_INVALID_USER_BUFFER);
    }
    if (RequiredSize != nullptr) {
      *RequiredSize = needed;
    }
    // Asking for the size alone is reported as a failure, as Windows does.
    return Fail(win::ERROR_INSUFFICIENT_BUFFER);
  }
  if (DeviceInterfaceDetailDataSize < sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
      DeviceInterfaceDetailData->cbSize != sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    return Fail(win::ERROR_INVALID_USER_BUFFER);
  }
  if (RequiredSize != nullptr) {
    *RequiredSize = needed;
  }
  if (DeviceInterfaceDetailDataSize < needed) {
    return Fail(win::ERROR_INSUFFICIENT_BUFFER);
  }
  const InfoSetEntry& entry = set->entries[DeviceInterfaceData->Reserved - 1];
  if (DeviceInfoData != nullptr) {
    if (DeviceInfoData->cbSize != sizeof(win::SP_DEVINFO_DATA)) {
      return Fail(win::ERROR_INVALID_USER_BUFFER);
    }
    // The device's setup class, as Windows names it; the entry's GUID is its interface's class.
    DeviceInfoData->ClassGuid = entry.classGuid == win::GUID_DEVINTERFACE_USB_DEVICE
                                    ? win::GUID_DEVCLASS_USB
                                    : win::GUID_DEVCLASS_HIDCLASS;
    DeviceInfoData->DevInst = entry.devInst;
    DeviceInfoData->Reserved = 0;
  }
  std::memcpy(DeviceInterfaceDetailData->DevicePath, path.c_str(), path.size() + 1);
  last_error_ = win::ERROR_SUCCESS;
  return win::TRUE;
}

win::BOOL LinuxSystem::SetupDiDestroyDeviceInfoList(win::HDEVINFO DeviceInfoSet) {
  if (FindSet(DeviceInfoSet) == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  objects_.erase(reinterpret_cast<std::uintptr_t>(DeviceInfoSet));
  return win::TRUE;
}

void LinuxSystem::HidD_GetHidGuid(win::GUID* HidGuid) {
  if (HidGuid != nullptr) {
    *HidGuid = kHidInterfaceGuid;
  }
}

win::BOOL LinuxSystem::HidD_GetAttributes(win::HANDLE HidDeviceObject,
                                          win::PHIDD_ATTRIBUTES Attributes) {
  DeviceFile* file = FindFile(HidDeviceObject);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (Attributes == nullptr) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  hidraw_devinfo info{};
  if (::ioctl(file->io->Fd(), HIDIOCGRAWINFO, &info) < 0) {
    return Fail(ErrorFromErrno(errno, ErrnoContext::Transfer));
  }
  Attributes->Size = sizeof(win::HIDD_ATTRIBUTES);
  // The kernel keeps the IDs as signed 16-bit fields; they are USB's unsigned ones.
  Attributes->VendorID = static_cast<win::USHORT>(info.vendor);
  Attributes->ProductID = static_cast<win::USHORT>(info.product);
  Attributes->VersionNumber = file->versionNumber;
  return win::TRUE;
}

// --- device notifications ---

win::HDEVNOTIFY LinuxSystem::RegisterDeviceNotificationA(win::HANDLE hRecipient,
                                                         win::LPVOID NotificationFilter,
                                                         win::DWORD Flags) {
  if ((Flags & kDeviceNotifyServiceHandle) != 0 || NotificationFilter == nullptr) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win::DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  std::memcpy(&filter, NotificationFilter, sizeof(win::DEV_BROADCAST_HDR));
  if (filter.dbcc_devicetype != win::DBT_DEVTYP_DEVICEINTERFACE ||
      filter.dbcc_size < offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::memcpy(&filter, NotificationFilter,
              offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name));
  if (!udev_ || !hotplug_.Start()) {
    Fail(win::ERROR_GEN_FAILURE);
    return nullptr;
  }
  const auto handle = reinterpret_cast<win::HDEVNOTIFY>(next_handle_);
  next_handle_ += 4;
  registrations_.Add(handle, hRecipient, filter.dbcc_classguid,
                     (Flags & kDeviceNotifyAllInterfaceClasses) != 0);
  last_error_ = win::ERROR_SUCCESS;
  return handle;
}

win::BOOL LinuxSystem::UnregisterDeviceNotification(win::HDEVNOTIFY Handle) {
  if (!registrations_.Remove(Handle)) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  return win::TRUE;
}

win::DWORD LinuxSystem::NextEventIn() {
  return hotplug_.Started() ? kHotplugPollMs : win::INFINITE;
}

void LinuxSystem::WaitForEvents(win::DWORD maxMs) {
  pollfd watch{hotplug_.Fd(), POLLIN, 0};
  const int timeout =
      maxMs == win::INFINITE ? -1 : static_cast<int>(std::min<win::DWORD>(maxMs, 0x7FFFFFFF));
  // Without a monitor there is nothing to wait for but the time (poll ignores fd -1).
  ::poll(&watch, 1, timeout);
  DeliverHotplug();
}

void LinuxSystem::DeliverHotplug() {
  const std::vector<DeviceChange> changes = hotplug_.Receive();
  win::MessageSink* sink = win::CurrentMessageSink();
  if (sink == nullptr) {
    return;
  }
  for (const DeviceChange& change : changes) {
    registrations_.Deliver(change, *sink);
  }
}

}  // namespace linux_win
