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

#include "platform/win/common/process_paths.h"
#include "platform/win/common/status_codes.h"
#include "platform/win/linux/controller_places.h"
#include "platform/win/linux/device_paths.h"
#include "platform/win/linux/errno_mapping.h"
#include "platform/win/linux/monotonic_clock.h"
#include "platform/win/linux/node_holders.h"
#include "platform/win/linux/report_descriptor.h"
#include "platform/win/linux/windows_paths.h"

namespace linux_win {

namespace {

constexpr win::DWORD kErrorModNotFound = 126;  // Windows' ERROR_MOD_NOT_FOUND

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
  // Windows ends the transfers of a closed handle as cancelled; their records are told so while
  // the events they set still exist.
  for (const auto& [key, object] : objects_.All()) {
    if (std::holds_alternative<DeviceFile>(object)) {
      transfers_.EndAll(key, win_common::kStatusCancelled);
    }
  }
  objects_.All().clear();
}

win::DWORD LinuxSystem::Admit(std::uintptr_t file, bool read) {
  // The handle carries one transfer of each direction at a time.
  if (transfers_.Going(file, read)) {
    return win::ERROR_INVALID_PARAMETER;
  }
  if (!FindFile(win_common::HandleOf(file))->io->Claim()) {
    return win::ERROR_SHARING_VIOLATION;
  }
  return win::ERROR_SUCCESS;
}

win_common::TransferAttempt LinuxSystem::Attempt(const win_common::TransferRequest& request) {
  return FindFile(win_common::HandleOf(request.file))->io->Attempt(request);
}

win_common::Readiness LinuxSystem::AwaitReadiness(const win_common::TransferRequest& request,
                                                  win::DWORD ms, const char* /*what*/) {
  return FindFile(win_common::HandleOf(request.file))->io->AwaitReadiness(request.read, ms);
}

void LinuxSystem::RefusedWhenReady() {
  // Ready by poll's account yet still refused (a write the device does not take yet): a short
  // pause keeps the retries from spinning.
  SleepMs(1);
}

void LinuxSystem::CancelRequested(std::uint64_t serial) {
  transfers_.CompleteCancel(serial);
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
  for (const auto& [handle, object] : objects_.All()) {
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
  // This system's programs claim a node before they transfer on it: their every open is marked
  // so, and the program holding the claim does not count it as another writer (node_holders.h).
  MarkClaimingOpen(fd);
  DeviceFile file;
  file.io = std::make_unique<HidrawFile>(fd, NodeUsesNumberedReports(fd));
  file.overlapped = (dwFlagsAndAttributes & win::FILE_FLAG_OVERLAPPED) != 0;
  file.versionNumber = present->versionNumber;
  file.devnode = present->devnode;
  file.mode = mode;
  SetLastError(win::ERROR_SUCCESS);
  return objects_.Add(std::move(file));
}

std::optional<bool> LinuxSystem::FileOpenedOverlapped(win::HANDLE handle) {
  return objects_.OpenedOverlapped<DeviceFile>(handle);
}

bool LinuxSystem::CloseFile(win::HANDLE handle) {
  return objects_.Close<DeviceFile>(handle);
}

// --- waits ---

std::uint64_t LinuxSystem::WaitClockMs() {
  return MonotonicMs();
}

void LinuxSystem::AwaitSignal(win::HANDLE handle, win_common::EventObject& event, win::DWORD ms) {
  // A transfer pending with this event moves only when someone asks about it: the wait does.
  if (win::OVERLAPPED* record = transfers_.PendingWithEvent(handle)) {
    transfers_.Step(record, ms, "WaitForSingleObject");
  } else {
    event.AwaitSignalled(ms);
  }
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
  const win_common::CopiedName copied =
      win_common::CopyModuleName(ToWindowsPath(target), lpFilename, nSize);
  SetLastError(copied.error);
  return copied.length;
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
  return win_common::CopyDirectoryName(ToWindowsPath(directory), lpBuffer, nBufferLength);
}

// --- SetupAPI and HID ---

std::optional<std::vector<win_common::HostedSystem::ListedInterface>> LinuxSystem::ListInterfaces(
    win_common::InterfaceKind kind) {
  if (!udev_) {
    return std::nullopt;
  }
  std::vector<ListedInterface> listed;
  for (const DeviceInterface& present : EnumerateInterfaces(udev_.get(), kind)) {
    listed.push_back({FormatInterfacePath(present.path), LocationPathOfPort(present.port)});
  }
  return listed;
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

bool LinuxSystem::WatchDevices() {
  return udev_ && hotplug_.Start();
}

win::DWORD LinuxSystem::NextEventIn() {
  return win::INFINITE;
}

int LinuxSystem::EventDescriptor() {
  return hotplug_.Fd();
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
  // Received even when no window listens, so that old announcements do not pile up.
  for (const DeviceChange& change : hotplug_.Receive()) {
    NotifyDeviceChange(ClassGuidOf(change.kind), change.path, change.event);
  }
}

}  // namespace linux_win
