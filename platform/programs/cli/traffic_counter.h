// The world the updater runs in, seen through a counter of what it writes to the controller: the
// reports of the programming (the opening and continuation packets) and the rewinds among them.
// Everything else passes through untouched.
#pragma once

#include "platform/win/forwarding_system.h"

namespace cli {

class TrafficCounter : public win::ForwardingSystem {
 public:
  explicit TrafficCounter(win::System& world) : win::ForwardingSystem(world) {}

  int Packets() const { return packets_; }
  int Rewinds() const { return rewinds_; }
  // Writes the world refused outright (a device that went away, say).
  int FailedWrites() const { return failed_writes_; }
  // A transfer was refused because another program holds the controller for its own update.
  bool RefusedAsHeld() const { return refused_as_held_; }
  // The start command reached the world (it took the write): the controller was told to start.
  bool StartSent() const { return start_sent_; }
  // The last exchange before the start command waited out its limit. The protocol state cannot
  // tell it after the run: the start command's own send clears the error the exchange left.
  bool LastExchangeGaveUp() const { return gave_up_; }

  win::BOOL WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer, win::DWORD nNumberOfBytesToWrite,
                      win::LPDWORD lpNumberOfBytesWritten, win::LPOVERLAPPED lpOverlapped) override;

  win::BOOL ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer, win::DWORD nNumberOfBytesToRead,
                     win::LPDWORD lpNumberOfBytesRead, win::LPOVERLAPPED lpOverlapped) override;
  win::BOOL CancelIoEx(win::HANDLE a, win::LPOVERLAPPED b) override {
    const win::BOOL cancelled = world_.CancelIoEx(a, b);
    // The report channel gives up on a transfer only when its time limit has passed.
    gave_up_ = gave_up_ || cancelled != win::FALSE;
    return cancelled;
  }

 private:
  int packets_ = 0;
  int rewinds_ = 0;
  int failed_writes_ = 0;
  bool refused_as_held_ = false;
  bool start_sent_ = false;
  bool gave_up_ = false;
};

}  // namespace cli
