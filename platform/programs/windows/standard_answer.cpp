/*
 * Tries the standard handle first and falls back to a message box when nothing, or not the whole
 * text, could be written there.
 */
#include "platform/programs/windows/standard_answer.h"

#include "platform/win/native/windows_headers.h"

namespace program_start {

namespace {

bool WriteWhole(HANDLE handle, const std::string& text) {
  // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE when it
  // fails.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace

void GiveAnswer(const std::string& caption, const std::string& text, bool mistake) {
  if (WriteWhole(GetStdHandle(mistake ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text)) {
    return;
  }
  MessageBoxA(nullptr, text.c_str(), caption.c_str(),
              MB_OK | (mistake ? MB_ICONWARNING : MB_ICONINFORMATION));
}

}  // namespace program_start
