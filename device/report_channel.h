// Whole HID reports over an overlapped handle: one write path and one read path, each with its
// own OVERLAPPED record and manual-reset event, prepared once at window construction.
#pragma once

#include <cstdint>

#include "platform/win/win_api.h"

extern win::HANDLE WriteEvent;
extern win::HANDLE ReadEvent;
extern win::OVERLAPPED WriteOverlapped;
extern win::OVERLAPPED ReadOverlapped;

// Creates the two events and zeroes the records' offsets.
void PrepareReportChannel();

// Writes one report, waiting at most 1000 ms for a pending write.
bool WriteReport(win::HANDLE handle, const std::uint8_t* bytes, win::DWORD length);

enum class ReadOutcome { Completed, Failed, TimedOut };
struct ReadResult {
  ReadOutcome outcome;
  win::DWORD count;  // bytes transferred, for Completed
};

// Reads one report, polling a pending read until it completes or until more than limitMs have
// passed since startTick; with pause, sleeps 10 ms between polls, otherwise waits between polls
// on the read's event for at most the time left.
ReadResult ReadReport(win::HANDLE handle, std::uint8_t* buffer, win::DWORD length,
                      win::DWORD startTick, win::DWORD limitMs, bool pause);
