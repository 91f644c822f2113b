// The seam rules in the web world: WebSystem over the browser's WebHID, the page's clock. In
// Chromium inside the controller bed (web_seam_rules.py) the device is the bed's emulated
// controller at the kernel's HID interface, and the page asks the harness to pull it out or plug
// it back in through the binding bedControl("unplug" | "plug"); under Node.js the same program
// runs against a stand-in bootloader (fake_bootloader.js) that gives the same binding.
//
// Every rule runs in one process, in the order of conformance::Rules(), or only the one named by
// the page's ?rule=NAME. Each result is a console line; the last one is "seam rules: ...", and
// globalThis.seamRulesDone then holds how many failed, for the harness to read.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/web/web_system.h"
#include "platform/win/web/webhid_calls.h"
#include "platform/win/win_system.h"
#include "tests/conformance/notification_recorder.h"
#include "tests/conformance/seam_rules.h"
#include "tests/support/interface_news.h"

namespace conformance {
namespace {

// clang-format off
EM_JS(int, AskHarness, (const char* command), {
  if (typeof bedControl !== 'function') return 0;
  bedControl(UTF8ToString(command));
  return 1;
});

// The rule the page's address names (?rule=NAME), written into name; 0 when it names none.
EM_JS(int, RuleOfThePage, (char* name, int capacity), {
  if (typeof location === 'undefined') return 0;
  const wanted = new URLSearchParams(location.search).get('rule');
  if (!wanted) return 0;
  stringToUTF8(wanted, name, capacity);
  return 1;
});

EM_JS(void, TellTheHarness, (int failed), {
  globalThis.seamRulesDone = {failed: failed};
});

EM_JS(int, RunsUnderNode, (), {
  return typeof process !== 'undefined' && !!process.versions && !!process.versions.node;
});
// clang-format on

class PrintingChecker : public Checker {
 public:
  void Fail(const std::string& what, const char* file, int line) override {
    std::printf("  %s:%d: failed: %s\n", file, line, what.c_str());
    ++failures_;
  }
  int Failures() const { return failures_; }

 private:
  int failures_ = 0;
};

class WebWorld : public World {
 public:
  WebWorld(web_win::WebSystem& system, Checker& checker) : system_(system), checker_(checker) {}

  std::string Name() const override { return "the web world"; }
  void Unplug() override { Ask("unplug"); }
  void Plug() override { Ask("plug"); }
  bool RunUntil(const std::function<bool()>& done, win::DWORD boundMs) override {
    const double deadline = web_win::PageClockMs() + boundMs;
    while (!done()) {
      if (web_win::PageClockMs() > deadline) {
        return false;
      }
      // The browser's event loop runs here: connect, disconnect and input reports come in.
      system_.WaitForEvents(10);
    }
    return true;
  }
  win::HANDLE Recipient() override { return notifications_.Window(); }
  std::vector<Notification> Notifications() override { return notifications_.Received(); }
  std::string Lacks(const std::string& rule) const override {
    if (rule == "usb-device-interfaces") {
      return "WebHID shows HID devices only: the browser has no USB device interfaces, so the "
             "controller in normal mode offers none to write the update-mode request to";
    }
    return {};
  }

 private:
  void Ask(const char* command) {
    if (AskHarness(command) == 0) {
      checker_.Fail(std::string("the page has no bedControl binding to ") + command, __FILE__,
                    __LINE__);
    }
  }

  web_win::WebSystem& system_;
  Checker& checker_;
  NotificationRecorder notifications_;
};

bool BootloaderListed() {
  const win::GUID hid = testing_support::HidInterfaceClass();
  const win::HDEVINFO set = win::SetupDiGetClassDevsA(
      &hid, nullptr, nullptr, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  if (set == win::INVALID_HANDLE_VALUE) {
    return false;
  }
  bool found = false;
  for (win::DWORD index = 0; !found; ++index) {
    win::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!win::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &data)) {
      break;
    }
    char buffer[512] = {};
    auto* detail = reinterpret_cast<win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer);
    detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (win::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr,
                                              nullptr)) {
      found = std::string(detail->DevicePath).find("vid_4b31&pid_9c02") != std::string::npos;
    }
  }
  win::SetupDiDestroyDeviceInfoList(set);
  return found;
}

int Run() {
  static web_win::WebSystem system("C:\\updater\\seam.exe", "C:\\updater");
  win::InstallSystem(&system);
  char named[128] = {};
  const bool one = RuleOfThePage(named, sizeof named) != 0;
  int failed = 0;
  int passed = 0;
  int passedOver = 0;

  if (!system.HasWebHid()) {
    std::printf("the browser offers no WebHID\n");
    ++failed;
  } else {
    // The rules start with the bootloader plugged in: the browser may list it a moment after the
    // page starts.
    PrintingChecker start;
    WebWorld world(system, start);
    if (!world.RunUntil(BootloaderListed, 30000)) {
      std::printf("the bootloader (4b31:9c02) is not among the devices granted to the page\n");
      ++failed;
    }
  }

  for (const Rule& rule : Rules()) {
    if (!system.HasWebHid()) {
      break;
    }
    if (one && named != std::string(rule.name)) {
      continue;
    }
    PrintingChecker checker;
    WebWorld world(system, checker);
    const std::string lacks = world.Lacks(rule.name);
    if (!lacks.empty()) {
      std::printf("[ PASSED OVER ] %s: %s cannot provide it: %s\n", rule.name, world.Name().c_str(),
                  lacks.c_str());
      ++passedOver;
      continue;
    }
    std::printf("[ RUN    ] %s\n", rule.name);
    rule.check(world, checker);
    if (checker.Failures() == 0) {
      std::printf("[     OK ] %s\n", rule.name);
      ++passed;
    } else {
      std::printf("[ FAILED ] %s\n", rule.name);
      ++failed;
    }
  }
  if (one && system.HasWebHid() && passed + failed + passedOver == 0) {
    std::printf("no rule %s\n", named);
    ++failed;
  }
  // What the rules opened, they closed.
  if (system.OpenDeviceHandles() != 0 || system.OpenEventHandles() != 0 ||
      system.LocalAllocations() != 0 || system.OpenDeviceInfoSets() != 0 ||
      system.NotificationRegistrations() != 0) {
    std::printf(
        "left open: %d device handles, %d events, %d allocations, %d sets, %d "
        "registrations\n",
        system.OpenDeviceHandles(), system.OpenEventHandles(), system.LocalAllocations(),
        system.OpenDeviceInfoSets(), system.NotificationRegistrations());
    ++failed;
  }
  win::InstallSystem(nullptr);
  std::printf("seam rules: %d passed, %d failed, %d passed over\n", passed, failed, passedOver);
  TellTheHarness(failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace conformance

int main() {
  const int status = conformance::Run();
  // Under Node.js, main resumed from a wait returns to no one: the status goes to exit itself. A
  // page has no status to give (exit would only throw on it): the harness reads seamRulesDone.
  if (conformance::RunsUnderNode()) {
    std::exit(status);
  }
  return status;
}
