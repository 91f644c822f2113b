// The Windows API subset in a browser: HID interfaces are the WebHID devices the user granted the
// page, under paths of Windows' form (\\?\hid#vid_4b31&pid_9c02#webhid1#{...}); writes go out
// through sendReport and end when its promise settles; input reports end overlapped reads; a wait
// gives the browser's event loop its turn (ASYNCIFY) until news comes or its time is up; devices
// that come or go reach the registered windows as WM_DEVICECHANGE. The clock is the page's. The
// browser has no USB device interfaces, so the update-mode request finds none.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/win/common/handle_table.h"
#include "platform/win/common/hosted_system.h"
#include "platform/win/common/overlapped_transfers.h"
#include "platform/win/common/share_modes.h"
#include "platform/win/web/webhid_calls.h"
#include "platform/win/win_system.h"

namespace web_win {

class WebSystem : public win_common::HostedSystem, private win_common::TransferWorld {
 public:
  // modulePath and currentDirectory are what GetModuleFileNameA and GetCurrentDirectoryA give
  // (a page has neither).
  WebSystem(std::string modulePath, std::string currentDirectory);
  ~WebSystem() override;
  WebSystem(const WebSystem&) = delete;
  WebSystem& operator=(const WebSystem&) = delete;

  // Whether the browser offers WebHID at all.
  bool HasWebHid() const { return has_webhid_; }

  // Whether a device of these IDs is granted to the page and present now.
  bool Sees(std::uint16_t vendorId, std::uint16_t productId);

  // --- the account a test reads ---
  int OpenDeviceHandles() const { return objects_.Count<DeviceFile>(); }

  // --- win::System (reads, writes, their results, cancellation and closing are HostedSystem's) ---
  win::HANDLE CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                          win::DWORD dwShareMode, win::LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                          win::DWORD dwCreationDisposition, win::DWORD dwFlagsAndAttributes,
                          win::HANDLE hTemplateFile) override;
  win::DWORD GetTickCount() override;
  void Sleep(win::DWORD dwMilliseconds) override;
  win::DWORD GetModuleFileNameA(win::HMODULE hModule, win::LPSTR lpFilename,
                                win::DWORD nSize) override;
  win::DWORD GetCurrentDirectoryA(win::DWORD nBufferLength, win::LPSTR lpBuffer) override;

  win::BOOL HidD_GetAttributes(win::HANDLE HidDeviceObject,
                               win::PHIDD_ATTRIBUTES Attributes) override;

  // Nothing is scheduled: news arrives when the browser has it.
  win::DWORD NextEventIn() override { return win::INFINITE; }
  // Gives the browser's event loop its turn for at most maxMs, until news comes, and takes it.
  void WaitForEvents(win::DWORD maxMs) override;

 private:
  struct Device {
    int id = 0;  // the page's number for it
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string path;  // in FormatInterfacePath's form
  };
  struct DeviceFile {
    int device = 0;
    bool overlapped = false;                        // opened with FILE_FLAG_OVERLAPPED
    bool gone = false;                              // its device went away; every transfer fails
    bool claimed = false;                           // holds the page's claim on its device
    std::deque<std::vector<std::uint8_t>> reports;  // input reports no read has taken yet
    win_common::OpenMode mode;
  };
  DeviceFile* FindFile(win::HANDLE handle) { return objects_.Find<DeviceFile>(handle); }
  const Device* FindDevice(int id) const;

  // Takes every piece of news the page has queued: reports to reads (or their handle's queue),
  // writes' ends, devices that came or went.
  void TakeNews();
  void TakeInput(int device, std::vector<std::uint8_t> bytes);
  void TakePlugged(const HidNews& news);
  void TakeGone(int device);
  // Waits at most ms (INFINITE: as long as it takes) for news, then takes it.
  void AwaitNews(win::DWORD ms);
  // Gives up the file's claim when no other handle of the page on its device holds it.
  void Unclaim(win::HANDLE handle, DeviceFile& file);

  // --- HostedSystem's hooks ---
  void CatchUp() override { TakeNews(); }
  std::optional<std::vector<ListedInterface>> ListInterfaces(
      win_common::InterfaceKind kind) override;
  std::optional<bool> FileOpenedOverlapped(win::HANDLE handle) override;
  // The device stays open for the page: another handle may use it, and opening it again costs a
  // turn of the browser.
  bool CloseFile(win::HANDLE handle) override;
  win_common::OverlappedTransfers& Transfers() override { return transfers_; }
  std::uint64_t WaitClockMs() override;
  void AwaitSignal(win::HANDLE handle, win_common::EventObject& event, win::DWORD ms) override;

  // --- the transfer engine's hooks ---
  win::DWORD Admit(std::uintptr_t file, bool read) override;
  win_common::TransferAttempt Attempt(const win_common::TransferRequest& request) override;
  win_common::Readiness AwaitReadiness(const win_common::TransferRequest& request, win::DWORD ms,
                                       const char* what) override;
  // A read is in the world's hands only; a report sent cannot be called back, and its
  // promise's end finds the transfer ended already.
  void CancelRequested(std::uint64_t serial) override;
  void Ended(std::uint64_t serial) override;

  std::string module_path_;
  std::string current_directory_;
  bool has_webhid_ = false;
  std::vector<Device> devices_;                         // in the order they came
  std::map<std::uint64_t, win::DWORD> pending_writes_;  // the writes sent, by serial: their lengths
  win_common::HandleTable<DeviceFile> objects_{Handles()};
  win_common::OverlappedTransfers transfers_{*this, *this};
};

}  // namespace web_win
