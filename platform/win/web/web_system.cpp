#include "platform/win/web/web_system.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>

#include "platform/win/common/interface_paths.h"
#include "platform/win/common/process_paths.h"
#include "platform/win/common/status_codes.h"

namespace web_win {

namespace {

constexpr win::DWORD kErrorModNotFound = 126;  // Windows' ERROR_MOD_NOT_FOUND

// A handle that does not read holds this many input reports, as hidraw's reader does (a ring of
// 64 slots, one always free); reports that come meanwhile are dropped for that handle alone.
constexpr std::size_t kReportsHeldPerHandle = 63;

win::HANDLE Invalid() {
  return win::INVALID_HANDLE_VALUE;
}

double WaitLimit(win::DWORD ms) {
  return ms == win::INFINITE ? -1.0 : static_cast<double>(ms);
}

}  // namespace

WebSystem::WebSystem(std::string modulePath, std::string currentDirectory)
    : module_path_(std::move(modulePath)), current_directory_(std::move(currentDirectory)) {
  has_webhid_ = StartWebHid();
  TakeNews();
}

WebSystem::~WebSystem() {
  // Windows ends the transfers of a closed handle as cancelled; their records are told so while
  // the events they set still exist.
  for (const auto& [key, object] : objects_.All()) {
    if (std::holds_alternative<DeviceFile>(object)) {
      transfers_.EndAll(key, win_common::kStatusCancelled);
    }
  }
  objects_.All().clear();
}

const WebSystem::Device* WebSystem::FindDevice(int id) const {
  const auto found =
      std::find_if(devices_.begin(), devices_.end(), [id](const Device& d) { return d.id == id; });
  return found == devices_.end() ? nullptr : &*found;
}

// --- news from the page ---

void WebSystem::TakeNews() {
  for (HidNews news = NextHidNews(); news.kind != HidNews::Kind::None; news = NextHidNews()) {
    switch (news.kind) {
      case HidNews::Kind::Plugged:
        TakePlugged(news);
        break;
      case HidNews::Kind::Gone:
        TakeGone(news.device);
        break;
      case HidNews::Kind::Input:
        TakeInput(news.device, std::move(news.bytes));
        break;
      case HidNews::Kind::Written: {
        // A transfer cancelled or ended with its handle meanwhile is not found: nothing happens.
        const auto sent = pending_writes_.find(news.serial);
        if (sent != pending_writes_.end()) {
          transfers_.Complete(
              news.serial, news.ok ? win_common::kStatusSuccess : win_common::kStatusUnsuccessful,
              news.ok ? sent->second : 0);
        }
        break;
      }
      case HidNews::Kind::None:
        break;
    }
  }
}

void WebSystem::TakeInput(int device, std::vector<std::uint8_t> bytes) {
  // Input reports are queued per handle: every handle open on the device hears the report.
  for (auto& [key, object] : objects_.All()) {
    auto* file = std::get_if<DeviceFile>(&object);
    if (file == nullptr || file->device != device || file->gone) {
      continue;
    }
    const bool taken = transfers_.DeliverRead(key, [&](std::uint8_t* buffer, win::DWORD length) {
      const auto count = static_cast<win::DWORD>(std::min<std::size_t>(bytes.size(), length));
      std::memcpy(buffer, bytes.data(), count);
      return count;
    });
    if (!taken && file->reports.size() < kReportsHeldPerHandle) {
      file->reports.push_back(bytes);
    }
  }
}

void WebSystem::TakePlugged(const HidNews& news) {
  if (FindDevice(news.device) != nullptr) {
    return;
  }
  Device device;
  device.id = news.device;
  device.vendorId = news.vendorId;
  device.productId = news.productId;
  device.path =
      win_common::FormatInterfacePath({win_common::InterfaceKind::Hid, news.vendorId,
                                       news.productId, "webhid" + std::to_string(news.device)});
  devices_.push_back(device);
  NotifyDeviceChange(win_common::kHidInterfaceGuid, device.path, win::DBT_DEVICEARRIVAL);
}

void WebSystem::TakeGone(int id) {
  const Device* device = FindDevice(id);
  if (device == nullptr) {
    return;
  }
  const std::string path = device->path;
  devices_.erase(devices_.begin() + (device - devices_.data()));
  for (auto& [key, object] : objects_.All()) {
    auto* file = std::get_if<DeviceFile>(&object);
    if (file != nullptr && file->device == id) {
      Unclaim(win_common::HandleOf(key), *file);
      file->gone = true;
      file->reports.clear();
      transfers_.EndAll(key, win_common::kStatusDeviceNotConnected);
    }
  }
  NotifyDeviceChange(win_common::kHidInterfaceGuid, path, win::DBT_DEVICEREMOVECOMPLETE);
}

void WebSystem::AwaitNews(win::DWORD ms) {
  AwaitHidNews(WaitLimit(ms));
  TakeNews();
}

bool WebSystem::Sees(std::uint16_t vendorId, std::uint16_t productId) {
  TakeNews();
  return std::any_of(devices_.begin(), devices_.end(), [&](const Device& device) {
    return device.vendorId == vendorId && device.productId == productId;
  });
}

// --- the transfer engine's hooks ---

win::DWORD WebSystem::Admit(std::uintptr_t file, bool /*read*/) {
  const win::HANDLE handle = win_common::HandleOf(file);
  DeviceFile* open = FindFile(handle);
  if (open->gone) {
    return win::ERROR_DEVICE_NOT_CONNECTED;
  }
  if (open->claimed) {
    return win::ERROR_SUCCESS;
  }
  // The page's claim on the device, taken at its first transfer as the Linux programs take
  // theirs: a page that only shows what is plugged in holds nothing. Another handle of this page
  // may hold it already.
  bool held = false;
  for (const auto& [key, object] : objects_.All()) {
    const auto* other = std::get_if<DeviceFile>(&object);
    held = held || (other != nullptr && other->device == open->device && other->claimed);
  }
  const int device = open->device;
  if (!held && !ClaimHidDevice(device)) {
    return win::ERROR_SHARING_VIOLATION;
  }
  // The claim's wait gave the page its turn: the handle may have gone meanwhile.
  open = FindFile(handle);
  if (open == nullptr || open->gone) {
    if (!held) {
      ReleaseHidDevice(device);
    }
    return win::ERROR_DEVICE_NOT_CONNECTED;
  }
  open->claimed = true;
  return win::ERROR_SUCCESS;
}

void WebSystem::Unclaim(win::HANDLE handle, DeviceFile& file) {
  if (!file.claimed) {
    return;
  }
  file.claimed = false;
  for (const auto& [key, object] : objects_.All()) {
    const auto* other = std::get_if<DeviceFile>(&object);
    if (win_common::HandleOf(key) != handle && other != nullptr && other->device == file.device &&
        other->claimed) {
      return;
    }
  }
  ReleaseHidDevice(file.device);
}

win_common::TransferAttempt WebSystem::Attempt(const win_common::TransferRequest& request) {
  DeviceFile* file = FindFile(win_common::HandleOf(request.file));
  if (file->gone) {
    return win_common::TransferAttempt::Failed(win::ERROR_DEVICE_NOT_CONNECTED);
  }
  if (request.read) {
    if (file->reports.empty()) {
      // Ended by the next input report (TakeInput).
      return win_common::TransferAttempt::Started();
    }
    const std::vector<std::uint8_t> report = std::move(file->reports.front());
    file->reports.pop_front();
    const auto count =
        static_cast<win::DWORD>(std::min<std::size_t>(report.size(), request.length));
    std::memcpy(request.buffer, report.data(), count);
    return win_common::TransferAttempt::Done(count);
  }
  if (!SendHidReport(file->device, request.serial, request.bytes, request.length)) {
    return win_common::TransferAttempt::Failed(win::ERROR_DEVICE_NOT_CONNECTED);
  }
  // Ended when sendReport's promise settles (TakeNews); the count is the whole report.
  pending_writes_[request.serial] = request.length;
  return win_common::TransferAttempt::Started();
}

win_common::Readiness WebSystem::AwaitReadiness(const win_common::TransferRequest& request,
                                                win::DWORD ms, const char* /*what*/) {
  if (FindFile(win_common::HandleOf(request.file))->gone) {
    return win_common::Readiness::Gone;
  }
  AwaitNews(ms);
  return win_common::Readiness::Unknown;
}

void WebSystem::CancelRequested(std::uint64_t serial) {
  transfers_.CompleteCancel(serial);
}

void WebSystem::Ended(std::uint64_t serial) {
  pending_writes_.erase(serial);
}

// --- files and overlapped I/O ---

win::HANDLE WebSystem::CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                                   win::DWORD dwShareMode,
                                   win::LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                                   win::DWORD dwCreationDisposition,
                                   win::DWORD dwFlagsAndAttributes, win::HANDLE /*hTemplateFile*/) {
  TakeNews();
  if (lpFileName == nullptr || dwCreationDisposition != win::OPEN_EXISTING) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return Invalid();
  }
  const std::string wanted = win_common::FoldCase(lpFileName);
  const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const Device& device) {
    return win_common::FoldCase(device.path) == wanted;
  });
  if (found == devices_.end()) {
    Fail(win::ERROR_FILE_NOT_FOUND);
    return Invalid();
  }
  const int id = found->id;
  // Sharing modes hold among this page's own handles: the browser knows of no others.
  const win_common::OpenMode mode{dwDesiredAccess, dwShareMode};
  for (const auto& [handle, object] : objects_.All()) {
    const auto* open = std::get_if<DeviceFile>(&object);
    if (open != nullptr && open->device == id && !open->gone &&
        !win_common::SharingAllows(open->mode, mode)) {
      Fail(win::ERROR_SHARING_VIOLATION);
      return Invalid();
    }
  }
  // The browser opens a device once for the page; the open waits for its answer.
  const bool opened = OpenHidDevice(id);
  TakeNews();
  if (FindDevice(id) == nullptr) {
    Fail(win::ERROR_FILE_NOT_FOUND);
    return Invalid();
  }
  if (!opened) {
    // Another tab or program holds the device, or the browser withdrew the grant.
    Fail(win::ERROR_ACCESS_DENIED);
    return Invalid();
  }
  DeviceFile file;
  file.device = id;
  file.overlapped = (dwFlagsAndAttributes & win::FILE_FLAG_OVERLAPPED) != 0;
  file.mode = mode;
  SetLastError(win::ERROR_SUCCESS);
  return objects_.Add(std::move(file));
}

std::optional<bool> WebSystem::FileOpenedOverlapped(win::HANDLE handle) {
  return objects_.OpenedOverlapped<DeviceFile>(handle);
}

bool WebSystem::CloseFile(win::HANDLE handle) {
  if (DeviceFile* file = FindFile(handle)) {
    Unclaim(handle, *file);
  }
  return objects_.Close<DeviceFile>(handle);
}

// --- waits and the clock ---

std::uint64_t WebSystem::WaitClockMs() {
  return static_cast<std::uint64_t>(PageClockMs());
}

void WebSystem::AwaitSignal(win::HANDLE /*handle*/, win_common::EventObject& /*event*/,
                            win::DWORD ms) {
  // Only news sets an event here (a report, a write's end): the page runs until some comes.
  AwaitNews(ms);
}

win::DWORD WebSystem::GetTickCount() {
  return static_cast<win::DWORD>(WaitClockMs());
}

void WebSystem::Sleep(win::DWORD dwMilliseconds) {
  const double end = PageClockMs() + dwMilliseconds;
  // A pause may end early (a turn shorter than a timer's shortest delay); it goes on to the end.
  do {
    PauseForMs(std::max(0.0, end - PageClockMs()));
  } while (PageClockMs() < end);
  TakeNews();
}

void WebSystem::WaitForEvents(win::DWORD maxMs) {
  AwaitNews(maxMs);
}

// --- process ---

win::DWORD WebSystem::GetModuleFileNameA(win::HMODULE hModule, win::LPSTR lpFilename,
                                         win::DWORD nSize) {
  if (hModule != nullptr) {
    Fail(kErrorModNotFound);
    return 0;
  }
  const win_common::CopiedName copied = win_common::CopyModuleName(module_path_, lpFilename, nSize);
  SetLastError(copied.error);
  return copied.length;
}

win::DWORD WebSystem::GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) {
  return win_common::CopyDirectoryName(current_directory_, lpBuffer, nBufferLength);
}

// --- SetupAPI and HID ---

std::optional<std::vector<win_common::HostedSystem::ListedInterface>> WebSystem::ListInterfaces(
    win_common::InterfaceKind kind) {
  std::vector<ListedInterface> listed;
  // WebHID shows HID devices only; the browser has no USB device interfaces to list.
  if (kind != win_common::InterfaceKind::Hid) {
    return listed;
  }
  // Nor does it tell where a device is plugged in: its device has no location and no parent.
  for (const Device& device : devices_) {
    listed.push_back({device.path, std::string()});
  }
  return listed;
}

win::BOOL WebSystem::HidD_GetAttributes(win::HANDLE HidDeviceObject,
                                        win::PHIDD_ATTRIBUTES Attributes) {
  TakeNews();
  DeviceFile* file = FindFile(HidDeviceObject);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (Attributes == nullptr) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  const Device* device = FindDevice(file->device);
  if (device == nullptr) {
    return Fail(win::ERROR_DEVICE_NOT_CONNECTED);
  }
  Attributes->Size = sizeof(win::HIDD_ATTRIBUTES);
  Attributes->VendorID = device->vendorId;
  Attributes->ProductID = device->productId;
  // WebHID does not tell the device's release number.
  Attributes->VersionNumber = 0;
  return win::TRUE;
}

}  // namespace web_win
