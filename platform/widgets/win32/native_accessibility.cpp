/*
 * Turns UTF-8 texts into annotations on a window's client object and then signals the change to
 * accessibility clients. SpeakClientArea drives it: each text goes through Annotate, which fetches
 * the process-wide service from Annotations and converts the text with Wide. The service pointer
 * is the only shared state, created once and reused by later calls. Annotations are written before
 * the events are raised, because a listener may query the name as soon as it is notified.
 */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

// clang-format off
#include "platform/win/native/windows_headers.h"
#include <objbase.h>
#include <oleacc.h>
// clang-format on

#include <algorithm>
#include <string>

#include "platform/widgets/win32/native_accessibility.h"

namespace win32_native {

namespace {

// The annotation service's identities, kept here: the import libraries of oleacc and uuid both
// define some of oleacc's.
constexpr CLSID kAccPropServices = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kIAccPropServices = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr MSAAPROPID kAccName = {
    0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
constexpr MSAAPROPID kAccDescription = {
    0x4d48dfe4, 0xbd3f, 0x491f, {0xa6, 0x48, 0x49, 0x2d, 0x6f, 0x20, 0xc5, 0x88}};

std::wstring Wide(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  // The first call only measures, the second fills. The explicit byte count means no terminator is
  // counted: the two UTF-8 bytes of "é" give a length of 1.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  }
  return wide;
}

// The process's annotation service, made on first use; null where the system has none.
IAccPropServices* Annotations() {
  static IAccPropServices* const services = [] {
    // COM may already be initialised on this thread in either model; both serve.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)init;
    IAccPropServices* made = nullptr;
    // The result is cached either way, so a failed creation is not retried and later calls keep
    // getting null.
    if (FAILED(CoCreateInstance(kAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kIAccPropServices,
                                reinterpret_cast<void**>(&made)))) {
      made = nullptr;
    }
    return made;
  }();
  return services;
}

void Annotate(HWND hwnd, const MSAAPROPID& property, const std::string& text) {
  IAccPropServices* services = Annotations();
  if (services == nullptr) {
    return;
  }
  if (text.empty()) {
    // An empty text removes the annotation instead of storing an empty string, so the object falls
    // back to what it reports by itself.
    services->ClearHwndProps(hwnd, OBJID_CLIENT, CHILDID_SELF, const_cast<MSAAPROPID*>(&property),
                             1);
    return;
  }
  std::wstring wide = Wide(text);
  services->SetHwndPropStr(hwnd, OBJID_CLIENT, CHILDID_SELF, property, wide.c_str());
}

}  // namespace

void SpeakClientArea(void* window, const std::string& name, const std::string& description,
                     bool announce) {
  HWND hwnd = static_cast<HWND>(window);
  if (hwnd == nullptr) {
    return;
  }
  Annotate(hwnd, kAccName, name);
  Annotate(hwnd, kAccDescription, description);
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
  NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
  if (announce) {
    NotifyWinEvent(EVENT_SYSTEM_ALERT, hwnd, OBJID_CLIENT, CHILDID_SELF);
  }
}

}  // namespace win32_native
