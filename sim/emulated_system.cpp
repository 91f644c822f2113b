/*
 * Carries out the Windows calls against the bus and the clock. Opened devices and events live in
 * one handle table, and reads or writes that cannot finish at once wait in a list of transfers. A
 * transfer ends by a report, a timer, a cancel, a close or an unplug, and each of these goes
 * through the same completion step, which fills the caller's OVERLAPPED record and sets its event.
 * File, event and tick-count calls first run what has come due on the clock, so their answers
 * reflect the current time. Blocking calls move the clock themselves until their condition holds.
 */
#include "sim/emulated_system.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/common/status_codes.h"

namespace sim {

namespace {

using win_common::ErrorFromStatus;
using win_common::HandleOf;
using win_common::InterfaceKind;
using win_common::KeyOf;
using win_common::kStatusCancelled;
using win_common::kStatusDeviceNotConnected;
using win_common::kStatusPending;
using win_common::kStatusSuccess;

// HidD_GetAttributes reports this same version for every device, whatever its IDs.
constexpr win::USHORT kVersionNumber = 0x0100;

// The emulated thread would block for ever: nothing in the world can end the wait. On Windows the
// program would hang; here the run ends loudly so that a test fails instead of hanging.
[[noreturn]] void Deadlock(const char* what) {
  std::fprintf(stderr, "emulated system: %s would wait for ever (nothing can complete it)\n", what);
  std::abort();
}

}  // namespace

std::string HidInterfacePath(const BusInterface& iface) {
  return win_common::FormatInterfacePath({InterfaceKind::Hid, iface.vid, iface.pid, iface.id});
}

// Without a USB identity this falls back to the HID IDs, so it yields a path even for a device
// that offers no USB interface. Callers therefore check iface.usb first. The id is the same as in
// the HID path.
std::string UsbInterfacePath(const BusInterface& iface) {
  const UsbIdentity usb = iface.usb.value_or(UsbIdentity{iface.vid, iface.pid});
  return win_common::FormatInterfacePath({InterfaceKind::Usb, usb.vid, usb.pid, iface.id});
}

EmulatedSystem::EmulatedSystem(Clock& clock, Bus& bus, std::string modulePath,
                               std::string currentDirectory)
    : clock_(clock),
      bus_(bus),
      module_path_(std::move(modulePath)),
      current_directory_(std::move(currentDirectory)) {
  // From here on the bus calls back into this object. The destructor takes the registration back,
  // so the bus must outlive the system.
  bus_.AddObserver(this);
  // Each hook call counts as one call seen by its fault, whether or not it fails. With skip 1 and
  // count 2, the first call passes, the second and third fail, and the fourth passes again.
  SetFaultHooks({.allocationFails = [this] { return faults_.allocationFails.Hits(); },
                 .classDevsFails = [this] { return faults_.classDevsFails.Hits(); },
                 .sizeQueryReportsZero = [this] { return faults_.sizeQueryReportsZero.Hits(); }});
}

EmulatedSystem::~EmulatedSystem() {
  bus_.RemoveObserver(this);
}

// Timer callbacks hold this beside their raw this pointer and check it first. The clock may
// outlive the system, and an expired pointer tells the callback that the system is gone.
std::weak_ptr<bool> EmulatedSystem::Alive() const {
  return alive_;
}

// A handle that is not an open event is ignored, so a transfer whose record names no event, or one
// closed meanwhile, still completes.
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

// Timers look a transfer up by serial because neither an iterator nor the OVERLAPPED address would
// do: the entry may have been erased by then, and the caller may have started another transfer on
// the same record. Serials are not reused.
std::list<EmulatedSystem::Transfer>::iterator EmulatedSystem::FindTransfer(std::uint64_t serial) {
  return std::find_if(pending_.begin(), pending_.end(),
                      [&](const Transfer& t) { return t.serial == serial; });
}

// The iterator must point at a pending transfer, and the caller's record must still exist, since
// it is written here. The iterator is invalid afterwards, so loops over pending_ take the next one
// before calling.
void EmulatedSystem::Complete(std::list<Transfer>::iterator it, win::ULONG_PTR status,
                              win::DWORD count) {
  // A write that ends early, by a cancel, close or unplug, still has its own timer running, which
  // is dropped here.
  if (it->completion) {
    clock_.Cancel(*it->completion);
  }
  // Copied out first, because erasing the entry destroys the transfer that holds the pointer.
  win::OVERLAPPED* ov = it->ov;
  pending_.erase(it);
  // As Windows does, the completion writes into the caller's record whatever the caller is doing.
  ov->Internal = status;
  ov->InternalHigh = count;
  Signal(ov->hEvent);
}

// Must run before the new transfer joins pending_, or it would find itself. Reuse is only counted;
// the call goes on. A synchronous handle uses a record local to the call, so it does not add to
// the count.
void EmulatedSystem::CountReuse(const win::OVERLAPPED* ov) {
  if (std::any_of(pending_.begin(), pending_.end(),
                  [ov](const Transfer& t) { return t.ov == ov; })) {
    ++overlapped_reuses_;
  }
}

// Copies as much as fits and returns that length: a 64-byte report read into 10 bytes gives 10,
// and into 65 bytes gives 64. What does not fit is lost, as the caller has already taken the
// report off the queue or does not queue it. The bus is told only of the bytes delivered.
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
  // The record itself says whether the transfer is over, so one that completed earlier returns
  // without moving the clock.
  if (ov->Internal != kStatusPending) {
    return;
  }
  const bool known =
      std::any_of(pending_.begin(), pending_.end(), [&](const Transfer& t) { return t.ov == ov; });
  // A record marked pending that no transfer owns will never be written again, so waiting on it
  // could not end.
  if (!known) {
    Deadlock(what);
  }
  if (!clock_.AdvanceUntil([ov] { return ov->Internal != kStatusPending; }, std::nullopt)) {
    Deadlock(what);
  }
}

// Gives a synchronous handle its blocking behaviour on top of the pending machinery. The count is
// stored even when the transfer failed, and the status kept in the record becomes the last error.
win::BOOL EmulatedSystem::FinishSynchronous(win::OVERLAPPED& ov, win::LPDWORD count,
                                            const char* what) {
  WaitForTransfer(&ov, what);
  if (count != nullptr) {
    *count = static_cast<win::DWORD>(ov.InternalHigh);
  }
  if (ov.Internal != kStatusSuccess) {
    return Fail(ErrorFromStatus(ov.Internal));
  }
  return win::TRUE;
}

// --- files and overlapped I/O ---

win::HANDLE EmulatedSystem::CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                                        win::DWORD dwShareMode, win::LPSECURITY_ATTRIBUTES,
                                        win::DWORD, win::DWORD dwFlagsAndAttributes, win::HANDLE) {
  clock_.RunDue();
  if (lpFileName == nullptr) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return win::INVALID_HANDLE_VALUE;
  }
  // Device paths are case-insensitive, as all Windows object names are.
  const std::string wanted = win_common::FoldCase(lpFileName);
  for (const BusInterface& iface : bus_.Interfaces()) {
    const bool hid = wanted == HidInterfacePath(iface);
    // The check on iface.usb matters, because UsbInterfacePath would otherwise form a path from
    // the HID IDs and let a USB interface be opened that the device does not have.
    const bool usb = iface.usb && wanted == UsbInterfacePath(iface);
    if (!hid && !usb) {
      continue;
    }
    // Another process holding the device refuses readers and writers; a query-only open works.
    if (!iface.openable && (dwDesiredAccess & (win::GENERIC_READ | win::GENERIC_WRITE)) != 0) {
      Fail(win::ERROR_SHARING_VIOLATION);
      return win::INVALID_HANDLE_VALUE;
    }
    const win_common::OpenMode mode{dwDesiredAccess, dwShareMode};
    // Sharing is judged per device instance, not per path: a handle on the HID interface and one
    // on the USB interface of the same device restrict each other. Closed handles have left the
    // table and no longer count.
    for (const auto& [handle, object] : objects_.All()) {
      const File* open = std::get_if<File>(&object);
      if (open != nullptr && open->instance == iface.instance &&
          !win_common::SharingAllows(open->mode, mode)) {
        Fail(win::ERROR_SHARING_VIOLATION);
        return win::INVALID_HANDLE_VALUE;
      }
    }
    File file;
    file.instance = iface.instance;
    file.mode = mode;
    file.id = iface.id;
    file.usb = usb;
    file.overlapped = (dwFlagsAndAttributes & win::FILE_FLAG_OVERLAPPED) != 0;
    SetLastError(win::ERROR_SUCCESS);
    return objects_.Add(std::move(file));
  }
  Fail(win::ERROR_FILE_NOT_FOUND);
  return win::INVALID_HANDLE_VALUE;
}

// The order of the checks decides which error the caller sees: a bad handle before bad parameters,
// and both before a missing device. A null buffer is accepted for a length of zero. A synchronous
// handle may pass no record; if it passes one, the record is not used.
EmulatedSystem::File* EmulatedSystem::StartTransfer(win::HANDLE h, const void* buffer,
                                                    win::DWORD length,
                                                    const win::OVERLAPPED* overlapped) {
  File* file = FindFile(h);
  if (file == nullptr) {
    Fail(win::ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((file->overlapped && overlapped == nullptr) || (buffer == nullptr && length > 0)) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (bus_.FindInstance(file->instance) == nullptr) {
    Fail(win::ERROR_DEVICE_NOT_CONNECTED);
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
  // Both kinds of handle run through the same code; a synchronous one gets a record on this stack
  // frame, so the call must not return while that transfer is pending.
  win::OVERLAPPED* ov = file->overlapped ? lpOverlapped : &local;
  auto* buffer = static_cast<std::uint8_t*>(lpBuffer);
  CountReuse(ov);
  // The I/O manager clears the caller's event as the request starts.
  Unsignal(ov->hEvent);
  // Queued reports go first, oldest first. A read is left pending only when the queue is empty,
  // and OnReport queues only when no read is pending, so a handle never has both and reports keep
  // their order.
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
    SetLastError(win::ERROR_SUCCESS);
    return win::TRUE;
  }
  // The record must read as pending before anyone waits on it, since WaitForTransfer and
  // GetOverlappedResult go by this field alone.
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  Transfer t;
  t.serial = next_transfer_++;
  t.file = KeyOf(hFile);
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
  return Fail(win::ERROR_IO_PENDING);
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
  // Taken before the write, because observers run by the bus may change the handle table and leave
  // file pointing at nothing valid.
  const std::uint64_t instance = file->instance;
  const ModelReply reply = bus_.Write(
      instance, std::span(static_cast<const std::uint8_t*>(lpBuffer), nNumberOfBytesToWrite));
  // A failed write leaves the record's status as it was and its event cleared, and no transfer is
  // recorded.
  switch (reply.write.kind) {
    case WriteOutcome::Kind::Fail:
      return Fail(reply.write.error);
    case WriteOutcome::Kind::Complete:
      ov->Internal = kStatusSuccess;
      ov->InternalHigh = nNumberOfBytesToWrite;
      Signal(ov->hEvent);
      if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
      }
      SetLastError(win::ERROR_SUCCESS);
      return win::TRUE;
    case WriteOutcome::Kind::Pending:
      break;
  }
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  Transfer t;
  t.serial = next_transfer_++;
  t.file = KeyOf(hFile);
  t.ov = ov;
  t.read = false;
  t.length = nNumberOfBytesToWrite;
  const std::uint64_t serial = t.serial;
  // With pendingMs 5 the write succeeds 5 ms from now, reporting its full length. If a cancel,
  // close or unplug ends it first, Complete drops this timer.
  t.completion = clock_.After(reply.write.pendingMs, [this, serial, alive = Alive()] {
    if (alive.expired()) {
      return;
    }
    auto it = FindTransfer(serial);
    if (it != pending_.end()) {
      // This timer is the one now running, so it is forgotten first and Complete does not try to
      // cancel it.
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
  return Fail(win::ERROR_IO_PENDING);
}

// The file handle is ignored; the answer comes from the record alone. A failed transfer still
// stores its count before the call returns the error.
win::BOOL EmulatedSystem::GetOverlappedResult(win::HANDLE, win::LPOVERLAPPED lpOverlapped,
                                              win::LPDWORD lpNumberOfBytesTransferred,
                                              win::BOOL bWait) {
  clock_.RunDue();
  if (lpOverlapped == nullptr) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  if (lpOverlapped->Internal == kStatusPending) {
    if (!bWait) {
      // Each unsuccessful poll costs a millisecond, so that a spinning wait comes to an end.
      if (clock_.IsVirtual()) {
        clock_.Advance(1);
      }
      return Fail(win::ERROR_IO_INCOMPLETE);
    }
    WaitForTransfer(lpOverlapped, "GetOverlappedResult(..., TRUE)");
  }
  if (lpNumberOfBytesTransferred != nullptr) {
    *lpNumberOfBytesTransferred = static_cast<win::DWORD>(lpOverlapped->InternalHigh);
  }
  if (lpOverlapped->Internal != kStatusSuccess) {
    return Fail(ErrorFromStatus(lpOverlapped->Internal));
  }
  return win::TRUE;
}

win::BOOL EmulatedSystem::CancelIoEx(win::HANDLE hFile, win::LPOVERLAPPED lpOverlapped) {
  clock_.RunDue();
  if (FindFile(hFile) == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  std::vector<std::uint64_t> hit;
  for (Transfer& t : pending_) {
    // A transfer already being cancelled is passed over, so a second cancel during the latency
    // finds nothing and answers ERROR_NOT_FOUND. A null record matches every transfer on the
    // handle.
    if (t.file == KeyOf(hFile) && (lpOverlapped == nullptr || t.ov == lpOverlapped) &&
        !t.cancelled) {
      t.cancelled = true;
      hit.push_back(t.serial);
    }
  }
  if (hit.empty()) {
    return Fail(win::ERROR_NOT_FOUND);
  }
  // Serials were collected first because Complete erases from pending_, which must not happen
  // inside the loop over it.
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
      // The transfer may have ended first. With a latency of 10 ms, a write due in 5 ms succeeds
      // at 5 and this callback finds nothing at 10.
      if (it != pending_.end()) {
        Complete(it, kStatusCancelled, 0);
      }
    });
  }
  return win::TRUE;
}

win::BOOL EmulatedSystem::CloseHandle(win::HANDLE hObject) {
  clock_.RunDue();
  const std::uintptr_t key = KeyOf(hObject);
  // Completion writes into every record still in flight on this handle, so those records must
  // still be valid when the file is closed.
  if (FindFile(hObject) != nullptr) {
    // Closing the last handle cancels what is still in flight on it.
    for (auto t = pending_.begin(); t != pending_.end();) {
      auto next = std::next(t);
      if (t->file == key) {
        Complete(t, kStatusCancelled, 0);
      }
      t = next;
    }
  }
  if (objects_.Take(hObject)) {
    return win::TRUE;
  }
  ++invalid_closes_;
  return Fail(win::ERROR_INVALID_HANDLE);
}

// --- events ---

win::HANDLE EmulatedSystem::CreateEventA(win::LPSECURITY_ATTRIBUTES, win::BOOL bManualReset,
                                         win::BOOL bInitialState, win::LPCSTR lpName) {
  clock_.RunDue();
  if (lpName != nullptr) {
    // A named event is an object other processes may open; the machine has no other process.
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(win::ERROR_SUCCESS);
  return objects_.Add(Event{bManualReset != win::FALSE, bInitialState != win::FALSE});
}

win::BOOL EmulatedSystem::ResetEvent(win::HANDLE hEvent) {
  clock_.RunDue();
  Event* e = FindEvent(hEvent);
  if (e == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  e->signalled = false;
  return win::TRUE;
}

win::BOOL EmulatedSystem::SetEvent(win::HANDLE hEvent) {
  clock_.RunDue();
  Event* e = FindEvent(hEvent);
  if (e == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  e->signalled = true;
  return win::TRUE;
}

// Only events can be waited on here; a file handle gives WAIT_FAILED.
win::DWORD EmulatedSystem::WaitForSingleObject(win::HANDLE hHandle, win::DWORD dwMilliseconds) {
  clock_.RunDue();
  if (FindEvent(hHandle) == nullptr) {
    Fail(win::ERROR_INVALID_HANDLE);
    return win::WAIT_FAILED;
  }
  // Looks the event up anew at each check, since what runs while the clock moves may close it or
  // change the table.
  auto signalled = [this, hHandle] {
    const Event* event = FindEvent(hHandle);
    return event != nullptr && event->signalled;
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
  // A successful wait uses up an auto-reset event's signal, so the next wait blocks until it is
  // set again. A manual-reset event stays set until ResetEvent or a new transfer on it clears it.
  if (!e->manualReset) {
    e->signalled = false;
  }
  return win::WAIT_OBJECT_0;
}

// --- clock and process ---

win::DWORD EmulatedSystem::GetTickCount() {
  clock_.RunDue();
  return clock_.TickCount();
}

void EmulatedSystem::Sleep(win::DWORD dwMilliseconds) {
  // No event can end this sleep, so it counts as a deadlock even when other things are still
  // scheduled.
  if (dwMilliseconds == win::INFINITE) {
    Deadlock("Sleep(INFINITE)");
  }
  clock_.Advance(dwMilliseconds);
}

// For a path of 10 characters, a buffer of 11 takes it whole and returns 10, while a buffer of 10
// takes 9 characters and a terminator and also returns 10. Only the last error tells the two
// apart, which is why success sets it too.
win::DWORD EmulatedSystem::GetModuleFileNameA(win::HMODULE, win::LPSTR lpFilename,
                                              win::DWORD nSize) {
  const win::DWORD len = static_cast<win::DWORD>(module_path_.size());
  if (lpFilename == nullptr || nSize == 0) {
    Fail(win::ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (len < nSize) {
    std::memcpy(lpFilename, module_path_.c_str(), len + 1);
    SetLastError(win::ERROR_SUCCESS);
    return len;
  }
  // Truncated to the buffer, terminated, and the buffer's size returned.
  std::memcpy(lpFilename, module_path_.data(), nSize - 1);
  lpFilename[nSize - 1] = '\0';
  SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

// The two results count differently: for a path of 25 characters, a buffer of 25 returns 26, the
// size needed, and a buffer of 26 returns 25, the length copied without the terminator.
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

std::optional<std::vector<win_common::HostedSystem::ListedInterface>>
EmulatedSystem::ListInterfaces(InterfaceKind kind) {
  std::vector<ListedInterface> listed;
  for (const BusInterface& iface : bus_.Interfaces()) {
    // A USB device interface only where the device model asks for one.
    if (kind == InterfaceKind::Hid) {
      listed.push_back({HidInterfacePath(iface), static_cast<win::DWORD>(iface.instance)});
    } else if (iface.usb) {
      listed.push_back({UsbInterfacePath(iface), static_cast<win::DWORD>(iface.instance)});
    }
  }
  return listed;
}

win::BOOL EmulatedSystem::HidD_GetAttributes(win::HANDLE HidDeviceObject,
                                             win::PHIDD_ATTRIBUTES Attributes) {
  clock_.RunDue();
  File* file = FindFile(HidDeviceObject);
  if (file == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  // The caller must fill in Size before the call, as with the real function.
  if (Attributes == nullptr || Attributes->Size != sizeof(win::HIDD_ATTRIBUTES)) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  const BusInterface* iface = bus_.FindInstance(file->instance);
  if (iface == nullptr) {
    return Fail(win::ERROR_DEVICE_NOT_CONNECTED);
  }
  if (!iface->attributesReadable) {
    return Fail(win::ERROR_GEN_FAILURE);
  }
  // The IDs follow the interface the handle was opened through, so one device can report different
  // IDs on its HID and USB handles.
  const UsbIdentity ids =
      file->usb && iface->usb ? *iface->usb : UsbIdentity{iface->vid, iface->pid};
  Attributes->VendorID = ids.vid;
  Attributes->ProductID = ids.pid;
  Attributes->VersionNumber = kVersionNumber;
  return win::TRUE;
}

// --- device notifications ---

void EmulatedSystem::Notify(const BusInterface& iface, win::WPARAM event) {
  // A device with a USB interface is announced twice, first under the HID class and then under the
  // USB class.
  NotifyDeviceChange(win_common::kHidInterfaceGuid, HidInterfacePath(iface), event);
  if (iface.usb) {
    NotifyDeviceChange(win::GUID_DEVINTERFACE_USB_DEVICE, UsbInterfacePath(iface), event);
  }
}

// --- the bus ---

void EmulatedSystem::OnPlug(const BusInterface& iface) {
  Notify(iface, win::DBT_DEVICEARRIVAL);
}

void EmulatedSystem::OnUnplug(const BusInterface& iface) {
  // The handles stay open and still need CloseHandle. Unread reports are thrown away and transfers
  // in flight end with a not-connected error. The notification comes last, so a program that hears
  // of the removal finds its transfers already ended.
  for (auto& [key, object] : objects_.All()) {
    File* file = std::get_if<File>(&object);
    if (file == nullptr || file->instance != iface.instance) {
      continue;
    }
    file->input.clear();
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
  for (auto& [key, object] : objects_.All()) {
    File* file = std::get_if<File>(&object);
    // Handles on the USB interface get no reports, so a read on one ends only by a cancel, a close
    // or an unplug.
    if (file == nullptr || file->instance != iface.instance || file->usb) {
      continue;
    }
    // New transfers are added at the end of pending_, so this finds the handle's oldest read. One
    // report completes one read; further reads wait for further reports.
    auto t = std::find_if(pending_.begin(), pending_.end(),
                          [&, k = key](const Transfer& x) { return x.file == k && x.read; });
    if (t != pending_.end()) {
      // The cancel has been asked for but has not taken effect, so the read still succeeds with
      // data. Its later cancel callback finds no such serial and does nothing.
      if (t->cancelled) {
        ++late_completions_;
      }
      const win::DWORD n = Deliver(*file, t->buffer, t->length, bytes);
      Complete(t, kStatusSuccess, n);
      continue;
    }
    // With 32 reports waiting, the next one pushes out the oldest, so a slow reader loses old
    // input rather than new.
    if (file->input.size() == kInputBuffers) {
      file->input.pop_front();
      ++dropped_reports_;
    }
    file->input.push_back(bytes);
  }
}

// Tells a message loop how many milliseconds it may wait: 0 when something is already due,
// INFINITE when nothing is scheduled.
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
  // Capped one below INFINITE, so that an event very far off is not taken for no event at all.
  return static_cast<win::DWORD>(std::min<std::uint64_t>(*next - now, win::INFINITE - 1));
}

void EmulatedSystem::WaitForEvents(win::DWORD maxMs) {
  clock_.WaitForEvents(maxMs);
}

}  // namespace sim
