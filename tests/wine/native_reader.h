// A screen reader's view of a window, behind neutral declarations (the tests see our win_api.h,
// native_reader.cpp the SDK's headers): the WinEvents raised for its client area, and the name its
// client object gives.
#pragma once

#include <string>
#include <vector>

namespace wine_test {

enum class ReaderEvent { NameChange, DescriptionChange, Alert };

class WinEventReader {
 public:
  // Listens to the events of this process from now on (delivered while the thread pumps).
  WinEventReader();
  ~WinEventReader();
  WinEventReader(const WinEventReader&) = delete;
  WinEventReader& operator=(const WinEventReader&) = delete;

  bool Listening() const { return hook_ != nullptr; }
  // Dispatches the thread's waiting messages, which brings the events in.
  static void Pump();
  // How many of this event came for the client area of window (an HWND) since the last Forget.
  int Count(void* window, ReaderEvent event) const;
  // The window the last event came for, or null.
  void* LastWindow() const;
  void Forget();

 private:
  void* hook_ = nullptr;
};

// The name of window's client object as a reader asks for it (UTF-8); empty when it gives none.
std::string ClientAccessibleName(void* window);

}  // namespace wine_test
