#include "platform/win/linux/access_refusal_notice.h"

#include <libudev.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/win/linux/udev_handles.h"

namespace linux_win {

namespace {

bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::vector<std::filesystem::path> UdevRuleFolders() {
  // /etc overrides the packages' folder; /lib is still read where it is not merged into /usr.
  return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

RuleSituation FindRuleSituation(const std::vector<std::filesystem::path>& ruleFolders,
                                const std::filesystem::path& program) {
  RuleSituation situation;
  for (const std::filesystem::path& folder : ruleFolders) {
    if (IsFile(folder / kUdevRuleName)) {
      situation.installedRule = folder / kUdevRuleName;
      break;
    }
  }
  // A build folder lies inside the source tree (build/<preset>/platform/programs/updater).
  for (std::filesystem::path folder = program.parent_path();
       !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    if (IsFile(folder / "tools/install_udev_rule.sh") &&
        IsFile(folder / "resources/linux" / kUdevRuleName)) {
      situation.installScript = folder / "tools/install_udev_rule.sh";
      break;
    }
  }
  return situation;
}

std::string RefusalMessage(const std::string& devnode, const RuleSituation& situation) {
  std::string text = "The controller is plugged in, but this user may not open it (" + devnode +
                     ": permission denied).\n";
  if (!situation.installedRule.empty()) {
    // The rule is there (the package put it there) but udev has not applied it to this node:
    // udev was not running then, or the controller was plugged in before the rule came.
    text += "The udev rule " + situation.installedRule.string() +
            " is installed but has not reached this controller yet. Apply it with:\n\n"
            "    sudo udevadm control --reload-rules && sudo udevadm trigger "
            "--subsystem-match=hidraw --action=change\n\n"
            "or unplug the controller and plug it in again. The rule lets the user logged in at "
            "this computer's own screen open the controller (not a user logged in remotely).";
    return text;
  }
  if (!situation.installScript.empty()) {
    text +=
        "The udev rule that lets the user at this computer open the controller is not "
        "installed. Install it once with:\n\n    sudo " +
        situation.installScript.string() +
        "\n\nthen unplug the controller and plug it in again if it does not show up.";
    return text;
  }
  text += std::string(
              "The udev rule that lets the user at this computer open the controller is "
              "not installed. Copy ") +
          kUdevRuleName +
          " (resources/linux/ in the updater's sources) into /usr/lib/udev/rules.d, then run:\n\n"
          "    sudo udevadm control --reload-rules && sudo udevadm trigger "
          "--subsystem-match=hidraw --action=change";
  return text;
}

bool UdevHasHadItsSay(const std::string& devnode) {
  // A umockdev bed's devices are announced by the bed itself, and udev's database (which the bed
  // does not redirect) is the machine's, not the bed's.
  if (std::getenv("UMOCKDEV_DIR") != nullptr) {
    return true;
  }
  UdevPtr context(udev_new());
  if (!context) {
    return true;
  }
  UdevQueuePtr queue(udev_queue_new(context.get()));
  if (!queue || udev_queue_get_udev_is_active(queue.get()) == 0) {
    return true;
  }
  const std::size_t slash = devnode.rfind('/');
  const std::string name = slash == std::string::npos ? devnode : devnode.substr(slash + 1);
  UdevDevicePtr device(
      udev_device_new_from_subsystem_sysname(context.get(), "hidraw", name.c_str()));
  // Gone already: nothing is left to tell of.
  return device && udev_device_get_is_initialized(device.get()) > 0;
}

AccessRefusalNotice::AccessRefusalNotice(std::vector<DeviceIds> watched,
                                         std::function<void(const std::string&)> tell,
                                         UdevJudge udevDone)
    : watched_(std::move(watched)), tell_(std::move(tell)), udev_done_(std::move(udevDone)) {}

void AccessRefusalNotice::Refused(const InterfacePath& path, const std::string& devnode) {
  if (told_) {
    return;
  }
  for (const DeviceIds& ids : watched_) {
    if (ids.vendorId == path.vendorId && ids.productId == path.productId) {
      if (udev_done_ && !udev_done_(devnode)) {
        return;
      }
      told_ = true;
      if (tell_) {
        tell_(devnode);
      }
      return;
    }
  }
}

}  // namespace linux_win
