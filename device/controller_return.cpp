/*
 * Compares the HID interfaces present after an update with a record made before it.
 * NoteUpdatedController has to run while the bootloader is still present, because its place is
 * looked up among the present interfaces. ReturnOfUpdatedController enumerates afresh, keeps the
 * paths that name known IDs, picks candidates by place or else by newness, and reduces them to one
 * result. No state stays here between the two calls: the caller carries the record.
 */
#include "device/controller_return.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "device/controller_place.h"
#include "device/hid_locator.h"

namespace {

std::string Folded(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Both sides are folded, so a path reported in another letter case does not make an old interface
// look new.
bool Among(const std::vector<std::string>& paths, const std::string& path) {
  const std::string wanted = Folded(path);
  return std::any_of(paths.begin(), paths.end(),
                     [&wanted](const std::string& p) { return Folded(p) == wanted; });
}

// Whether the controller in normal mode with this interface opens and tells its IDs, as the
// window's presence probe asks; the handle goes back at once.
bool OpensAsPad(const std::string& path) {
  const win::HANDLE handle =
      win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                       win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING,
                       win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == win::INVALID_HANDLE_VALUE) {
    return false;
  }
  win::HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(win::HIDD_ATTRIBUTES);
  // The IDs are compared only after the call succeeded; on failure the record holds no answer.
  const bool pad = win::HidD_GetAttributes(handle, &attributes) && attributes.VendorID == PadVid &&
                   attributes.ProductID == PadPid;
  win::CloseHandle(handle);
  return pad;
}

std::vector<PresentInterface> PresentHid() {
  win::GUID hidGuid{};
  win::HidD_GetHidGuid(&hidGuid);
  return PresentInterfacesOf(hidGuid);
}

}  // namespace

bool PathNamesIds(const std::string& path, int vid, int pid) {
  char ids[32];
  // Four lower-case hex digits match the folded path: 0x4B32 and 0x7E21 give "vid_4b32&pid_7e21",
  // 17 characters and a terminator in the 32 bytes. The masks keep wider or negative values to
  // four digits.
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vid & 0xFFFF, pid & 0xFFFF);
  return Folded(path).find(ids) != std::string::npos;
}

std::vector<std::string> PresentHidInterfacePaths() {
  std::vector<std::string> paths;
  for (PresentInterface& present : PresentHid()) {
    paths.push_back(std::move(present.path));
  }
  return paths;
}

UpdatedController NoteUpdatedController(const std::string& bootloaderPath) {
  UpdatedController updated;
  updated.path = bootloaderPath;
  updated.place = PlaceOfInterface(bootloaderPath);
  updated.presentBefore = PresentHidInterfacePaths();
  return updated;
}

ControllerReturn ReturnOfUpdatedController(const UpdatedController& updated) {
  bool stayed = false;
  // Counts candidates that opened. Two of them give Unattributable without a place, but Back with
  // one.
  int pads = 0;
  for (const PresentInterface& present : PresentHid()) {
    const bool bootloader = PathNamesIds(present.path, BootloaderVid, BootloaderPid);
    const bool pad = PathNamesIds(present.path, PadVid, PadPid);
    if (!bootloader && !pad) {
      continue;
    }
    bool candidate = false;
    if (updated.place) {
      // Both modes of a controller sit where it is plugged in.
      const std::optional<std::string> place = PlaceOfNode(present.node);
      // An interface whose own place is unknown is no candidate here, even when it is new.
      candidate = place && *place == *updated.place;
    } else if (bootloader) {
      // Every other bootloader present as the run began is another controller's.
      candidate = Folded(present.path) == Folded(updated.path) ||
                  !Among(updated.presentBefore, present.path);
    } else {
      candidate = !Among(updated.presentBefore, present.path);
    }
    if (!candidate) {
      continue;
    }
    if (bootloader) {
      stayed = true;
    } else if (OpensAsPad(present.path)) {
      ++pads;
    }
  }
  // Judged before the count, so one candidate bootloader outweighs any number of opened pads.
  if (stayed) {
    return ControllerReturn::StillInUpdateMode;
  }
  if (pads == 0) {
    return ControllerReturn::NotBack;
  }
  // With a place, two controllers in normal mode at it are two interfaces of one device.
  return pads == 1 || updated.place ? ControllerReturn::Back : ControllerReturn::Unattributable;
}
