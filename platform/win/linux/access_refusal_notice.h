// What the user is told when the controller is plugged in but its device node refuses this user
// (no udev rule gave the user access): which node, and the one command that fixes it, which
// depends on where the udev rule stands on this machine. Told once a run, and only once udev has
// had its say on the node: a node the kernel has just made belongs to root until udev's rules
// have run on it, and a look that meets it in that moment (the controller's USB device announced
// first, say) is no sign of a missing rule. udev's own announcement of the node follows, and the
// look it brings on meets the node as the rules left it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/linux/device_paths.h"

namespace linux_win {

// The rule's file, as resources/linux/ and the package ship it.
inline constexpr const char* kUdevRuleName = "69-controller-updater.rules";

struct DeviceIds {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// Where the rule stands: the file udev reads it from (empty when no folder udev reads holds it),
// and the script that installs it, from the source tree the program was built in (empty when
// the program does not run from one).
struct RuleSituation {
  std::filesystem::path installedRule;
  std::filesystem::path installScript;
};

// The folders udev reads rules from, in its order of precedence.
std::vector<std::filesystem::path> UdevRuleFolders();

// Looks for the rule in ruleFolders, and for tools/install_udev_rule.sh beside resources/linux/
// in the folders above the program's file.
RuleSituation FindRuleSituation(const std::vector<std::filesystem::path>& ruleFolders,
                                const std::filesystem::path& program);

// The text for the user: the refused node, why, and the command that fixes it.
std::string RefusalMessage(const std::string& devnode, const RuleSituation& situation);

// Whether udev has had its say on a device node ("/dev/hidraw3"): its rules have run on it (udev's
// database holds the node), or no udev manages the devices here, so none ever will (no udev runs,
// as in a container; or the devices are a umockdev test bed's, which udev knows nothing of).
bool UdevHasHadItsSay(const std::string& devnode);

class AccessRefusalNotice {
 public:
  using UdevJudge = std::function<bool(const std::string& devnode)>;

  // watched: the identities whose refused nodes mean the tool cannot reach the controller; tell
  // hears the node of the first such refusal that udev has had its say on (udevDone, by default
  // UdevHasHadItsSay).
  AccessRefusalNotice(std::vector<DeviceIds> watched,
                      std::function<void(const std::string& devnode)> tell,
                      UdevJudge udevDone = UdevHasHadItsSay);

  // An open of a present node was refused; any other device's refusal is none of the tool's
  // business (the locator tries every HID interface). A node udev has not had its say on yet is
  // passed over: it is looked at again when udev announces it.
  void Refused(const InterfacePath& path, const std::string& devnode);
  bool Told() const { return told_; }

 private:
  std::vector<DeviceIds> watched_;
  std::function<void(const std::string&)> tell_;
  UdevJudge udev_done_;
  bool told_ = false;
};

}  // namespace linux_win
