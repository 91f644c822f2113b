// The rules of the Windows API subset that the system relies on, checked the same way in every
// world that provides the subset: the emulated machine, the Linux system on the controller bed, and
// Windows' own calls (on Wine's HID stack, on the bed). docs/windows-seam.md states the same rules
// call by call.
//
// Each rule is a function over a world in which the controller starts plugged in, in update mode
// (its bootloader answers every request with the request's packet number plus 1); a rule may pull
// it out and plug it back in, and leaves it plugged in. Where a world cannot provide a rule, the
// world names the rule and says why, and the rule is passed over by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/win_api.h"

namespace conformance {

struct Notification {
  win::WPARAM event = 0;      // DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, ...
  win::DWORD deviceType = 0;  // dbcc_devicetype
  win::GUID classGuid{};      // dbcc_classguid
  std::string path;           // dbcc_name
};

// The notification a WM_DEVICECHANGE carries, read from its record; nothing when the record is
// not a device-interface one.
std::optional<Notification> ReadNotification(win::WPARAM event, const void* record,
                                             std::size_t size);

class World {
 public:
  virtual ~World() = default;
  virtual std::string Name() const = 0;
  // A person pulls the controller out / plugs it back in. Returns at once: the world hears of it
  // in its own time, which RunUntil lets pass.
  virtual void Unplug() = 0;
  virtual void Plug() = 0;
  // Lets the world run (its clock, its devices, its messages) until done() holds or boundMs of
  // the world's time have passed; gives done().
  virtual bool RunUntil(const std::function<bool()>& done, win::DWORD boundMs) = 0;
  // The window that registers for device notifications, and the WM_DEVICECHANGE messages with a
  // device-interface record it received so far, in order.
  virtual win::HANDLE Recipient() = 0;
  virtual std::vector<Notification> Notifications() = 0;
  // A handle that is no window, as the headless window system of a program without one makes up,
  // and the notifications the world posted for it to the message sink (win::CurrentMessageSink)
  // so far, in order. The worlds that are not Windows deliver every notification that way, so
  // there it is the recipient above.
  virtual win::HANDLE WindowlessRecipient() { return Recipient(); }
  virtual std::vector<Notification> WindowlessNotifications() { return Notifications(); }
  // Why this world cannot provide the rule; empty when it can.
  virtual std::string Lacks(const std::string& rule) const {
    static_cast<void>(rule);
    return {};
  }
};

// Where a rule reports what did not hold (with the rule's source place).
class Checker {
 public:
  virtual ~Checker() = default;
  virtual void Fail(const std::string& what, const char* file, int line) = 0;
};

struct Rule {
  const char* name;
  void (*check)(World& world, Checker& checker);
};

// Every rule, in the order a person would read them.
const std::vector<Rule>& Rules();

// The controller's two identities.
inline constexpr std::uint16_t kBootloaderVid = 0x4B31;
inline constexpr std::uint16_t kBootloaderPid = 0x9C02;

}  // namespace conformance
