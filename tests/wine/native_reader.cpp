
// clang-format off
#include "platform/win/native/windows_headers.h"
#include <objbase.h>
#include <oleacc.h>
// clang-format on

#include "tests/wine/native_reader.h"

namespace wine_test {

namespace {

struct Heard {
  HWND hwnd;
  ReaderEvent event;
};
// Shared by all readers, because a WinEvent callback is given no context pointer of its own;
// constructing a reader or calling Forget empties it for all of them. It needs no lock while one
// thread sets the hook and pumps, since out-of-context events arrive on the hooking thread.
std::vector<Heard> heard;

// IID_IAccessible, kept here: the import libraries of oleacc and uuid both define it.
constexpr IID kIAccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

void CALLBACK Listen(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
  // Keeps only events about the client area itself, dropping those for its child elements or for
  // other parts of the window.
  if (object != OBJID_CLIENT || child != CHILDID_SELF) {
    return;
  }
  switch (event) {
    case EVENT_OBJECT_NAMECHANGE:
      heard.push_back({hwnd, ReaderEvent::NameChange});
      break;
    case EVENT_OBJECT_DESCRIPTIONCHANGE:
      heard.push_back({hwnd, ReaderEvent::DescriptionChange});
      break;
    case EVENT_SYSTEM_ALERT:
      heard.push_back({hwnd, ReaderEvent::Alert});
      break;
    default:
      break;
  }
}

}  // namespace

WinEventReader::WinEventReader() {
  heard.clear();
  // The hook takes one continuous range of events, so many unwanted ones between the two ends
  // arrive too and fall to the default case in Listen. Thread 0 means every thread of this
  // process.
  hook_ = SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_OBJECT_DESCRIPTIONCHANGE, nullptr, Listen,
                          GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
}

WinEventReader::~WinEventReader() {
  if (hook_ != nullptr) {
    UnhookWinEvent(static_cast<HWINEVENTHOOK>(hook_));
  }
}

void WinEventReader::Pump() {
  MSG msg;
  // Out-of-context events are delivered while the thread fetches messages, so Count sees nothing
  // new until this has run.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int WinEventReader::Count(void* window, ReaderEvent event) const {
  int count = 0;
  for (const Heard& h : heard) {
    count += h.hwnd == static_cast<HWND>(window) && h.event == event ? 1 : 0;
  }
  return count;
}

void* WinEventReader::LastWindow() const {
  return heard.empty() ? nullptr : heard.back().hwnd;
}

void WinEventReader::Forget() {
  heard.clear();
}

std::string ClientAccessibleName(void* window) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(static_cast<HWND>(window), OBJID_CLIENT, kIAccessible,
                                        reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return {};
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  // CHILDID_SELF asks for the name of the object itself, not of one of its children.
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string out;
  if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
    // Passing -1 counts the terminator in the length: "OK" gives 3, so the string is sized to 2. A
    // length of 1 is an empty name, and 0 is a failed conversion.
    const int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (length > 1) {
      out.resize(static_cast<std::size_t>(length - 1));
      WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), length, nullptr, nullptr);
    }
    SysFreeString(name);
  }
  object->Release();
  return out;
}

}  // namespace wine_test
