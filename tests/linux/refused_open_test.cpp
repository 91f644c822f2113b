// A controller whose node this user may not open: the Linux world names every refused node, the
// notice picks the controller's identities and tells once, with the command that fits where the
// udev rule stands, and the Qt window system shows it over the window without stopping it.
// The refusals need an unprivileged user (root opens any node); run as root those cases skip,
// and ctest runs them once more as nobody (linux.refused_open_unprivileged).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "device/hid_locator.h"
#include "platform/win/linux/access_refusal_notice.h"
#include "tests/linux/linux_fixture.h"

#ifdef UPDATER_TEST_WITH_QT
#include <QApplication>
#include <QMessageBox>

#include "app/form1.h"
#include "platform/widgets/application.h"
#include "platform/widgets/qt/qt_window_system.h"
#include "platform/widgets/window_system.h"
#endif

namespace linux_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr std::uint16_t kModeRequestPid = 0x7F30;
const std::vector<linux_win::DeviceIds> kWatched = {
    {BootloaderVid, BootloaderPid}, {PadVid, PadPid}, {PadVid, kModeRequestPid}};

linux_win::InterfacePath Path(linux_win::InterfaceKind kind, std::uint16_t vid, std::uint16_t pid,
                              const char* instance) {
  return {kind, vid, pid, instance};
}

// --- the notice: which refusals it tells of, and how often ---

struct RefusalCase {
  const char* what;
  linux_win::InterfacePath path;
  bool told;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.what;
}

class NoticeOfRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(NoticeOfRefusal, TellsOnlyOfTheControllersIdentities) {
  std::vector<std::string> heard;
  linux_win::AccessRefusalNotice notice(
      kWatched, [&heard](const std::string& node) { heard.push_back(node); });
  notice.Refused(GetParam().path, "/dev/hidraw7");
  EXPECT_EQ(notice.Told(), GetParam().told);
  EXPECT_EQ(heard, GetParam().told ? std::vector<std::string>{"/dev/hidraw7"}
                                   : std::vector<std::string>{});
}

using linux_win::InterfaceKind;
INSTANTIATE_TEST_SUITE_P(
    Identities, NoticeOfRefusal,
    ::testing::Values(
        RefusalCase{"bootloader", Path(InterfaceKind::Hid, 0x4B31, 0x9C02, "hidraw7"), true},
        RefusalCase{"pad", Path(InterfaceKind::Hid, 0x4B32, 0x7E21, "hidraw7"), true},
        RefusalCase{"usb_device", Path(InterfaceKind::Usb, 0x4B32, 0x7F30, "1-4"), true},
        RefusalCase{"keyboard", Path(InterfaceKind::Hid, 0x046D, 0xC52B, "hidraw7"), false},
        RefusalCase{"vendor_only", Path(InterfaceKind::Hid, 0x4B32, 0x9C02, "hidraw7"), false},
        RefusalCase{"product_only", Path(InterfaceKind::Hid, 0x4B31, 0x7E21, "hidraw7"), false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(NoticeOfRefusalOnce, TellsOnceARunWhateverIsRefusedAfterwards) {
  std::vector<std::string> heard;
  linux_win::AccessRefusalNotice notice(
      kWatched, [&heard](const std::string& node) { heard.push_back(node); });
  notice.Refused(Path(InterfaceKind::Hid, 0x046D, 0xC52B, "hidraw0"), "/dev/hidraw0");
  notice.Refused(Path(InterfaceKind::Usb, 0x4B32, 0x7F30, "1-4"), "/dev/hidraw2");
  // The locator tries again at every look; so does the request, after a replug under new nodes.
  for (int look = 0; look < 5; ++look) {
    notice.Refused(Path(InterfaceKind::Hid, 0x4B32, 0x7E21, "hidraw2"), "/dev/hidraw2");
    notice.Refused(Path(InterfaceKind::Hid, 0x4B31, 0x9C02, "hidraw3"), "/dev/hidraw3");
  }
  EXPECT_EQ(heard, std::vector<std::string>{"/dev/hidraw2"});
}

// A node udev has not had its say on yet (its rules have not run: it still belongs to root, as
// every new node does for that moment) is no sign of a missing rule; the look that udev's
// announcement of it brings on is.
TEST(NoticeOfRefusalAfterUdev, WaitsUntilUdevHasHadItsSayOnTheNode) {
  std::vector<std::string> heard;
  std::vector<std::string> processed;
  linux_win::AccessRefusalNotice notice(
      kWatched, [&heard](const std::string& node) { heard.push_back(node); },
      [&processed](const std::string& node) {
        return std::find(processed.begin(), processed.end(), node) != processed.end();
      });
  const auto pad = Path(InterfaceKind::Hid, 0x4B32, 0x7E21, "hidraw2");
  const auto request = Path(InterfaceKind::Usb, 0x4B32, 0x7F30, "1-4");
  // The USB device's announcement brings a look before the hidraw node's rules have run.
  notice.Refused(request, "/dev/hidraw2");
  notice.Refused(pad, "/dev/hidraw2");
  EXPECT_FALSE(notice.Told());
  EXPECT_TRUE(heard.empty());
  // Another node udev is done with is told at once; so is this one once udev is done with it.
  processed.push_back("/dev/hidraw2");
  notice.Refused(pad, "/dev/hidraw2");
  EXPECT_TRUE(notice.Told());
  EXPECT_EQ(heard, std::vector<std::string>{"/dev/hidraw2"});
}

// udev knows nothing of a umockdev bed's nodes and never will, whether or not it runs on the
// machine: the bed's refusals are told at once (the bed itself stands for udev).
class NoticeOfRefusalInABed : public LinuxWorld {};

TEST_F(NoticeOfRefusalInABed, ABedsNodesNeedNoUdev) {
  bed.Plug(kBootloader);
  ASSERT_NE(std::getenv("UMOCKDEV_DIR"), nullptr);
  EXPECT_TRUE(linux_win::UdevHasHadItsSay("/dev/hidraw1"));
}

// --- where the rule stands, and the command the user is given ---

class RuleSituationTest : public ::testing::Test {
 protected:
  RuleSituationTest() {
    char pattern[] = "/tmp/rule-situation.XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "etc");
    fs::create_directories(root_ / "usr");
    fs::create_directories(root_ / "src/build/h/platform/programs");
    program_ = root_ / "src/build/h/platform/programs/updater";
    Touch(program_);
  }
  ~RuleSituationTest() override { fs::remove_all(root_); }
  static void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x\n";
  }
  std::vector<fs::path> Folders() const { return {root_ / "etc", root_ / "usr"}; }

  fs::path root_;
  fs::path program_;
};

TEST_F(RuleSituationTest, FindsTheInstalledRuleInTheFirstFolderThatHoldsIt) {
  EXPECT_EQ(linux_win::FindRuleSituation(Folders(), program_).installedRule, fs::path());
  Touch(root_ / "usr" / linux_win::kUdevRuleName);
  EXPECT_EQ(linux_win::FindRuleSituation(Folders(), program_).installedRule,
            root_ / "usr" / linux_win::kUdevRuleName);
  Touch(root_ / "etc" / linux_win::kUdevRuleName);
  EXPECT_EQ(linux_win::FindRuleSituation(Folders(), program_).installedRule,
            root_ / "etc" / linux_win::kUdevRuleName);
  // Another rule of the same folder is not this one.
  fs::remove(root_ / "etc" / linux_win::kUdevRuleName);
  fs::remove(root_ / "usr" / linux_win::kUdevRuleName);
  Touch(root_ / "etc/70-other.rules");
  EXPECT_EQ(linux_win::FindRuleSituation(Folders(), program_).installedRule, fs::path());
}

TEST_F(RuleSituationTest, FindsTheInstallScriptOfTheSourceTreeAboveTheProgram) {
  EXPECT_EQ(linux_win::FindRuleSituation(Folders(), program_).installScript, fs::path());
  // A script without the rule beside it is some other tree's.
  Touch(root_ / "src/tools/install_udev_rule.sh");
  EXPECT_EQ(linux_win::FindRuleSituation(Folders(), program_).installScript, fs::path());
  Touch(root_ / "src/resources/linux" / linux_win::kUdevRuleName);
  EXPECT_EQ(linux_win::FindRuleSituation(Folders(), program_).installScript,
            root_ / "src/tools/install_udev_rule.sh");
  // An installed program (/usr/bin/updater) has no tree above it.
  EXPECT_EQ(linux_win::FindRuleSituation(Folders(), root_ / "usr/bin/updater").installScript,
            fs::path());
}

struct MessageCase {
  const char* what;
  linux_win::RuleSituation situation;
  const char* command;     // the line the user runs
  const char* notCommand;  // a command that does not fit this situation
};

void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << c.what;
}

class RefusalMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(RefusalMessageTest, NamesTheNodeAndTheOneCommandThatFits) {
  const std::string text = linux_win::RefusalMessage("/dev/hidraw4", GetParam().situation);
  EXPECT_THAT(text, HasSubstr("/dev/hidraw4: permission denied"));
  // The one command stands on a line of its own, indented, to be copied whole.
  std::vector<std::string> commands;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    ", 0) == 0) {
      commands.push_back(line.substr(4));
    }
  }
  EXPECT_EQ(commands, std::vector<std::string>{GetParam().command});
  EXPECT_THAT(text, Not(HasSubstr(GetParam().notCommand)));
}

INSTANTIATE_TEST_SUITE_P(
    Situations, RefusalMessageTest,
    ::testing::Values(
        // From the package: the rule is in place, it only has to reach the plugged controller.
        MessageCase{"rule_installed",
                    {"/usr/lib/udev/rules.d/69-controller-updater.rules", "/src/tools/x.sh"},
                    "sudo udevadm control --reload-rules && sudo udevadm trigger "
                    "--subsystem-match=hidraw --action=change",
                    "install_udev_rule"},
        // From a source tree: its script installs the rule and applies it.
        MessageCase{"source_tree",
                    {"", "/home/u/updater/tools/install_udev_rule.sh"},
                    "sudo /home/u/updater/tools/install_udev_rule.sh",
                    "udevadm"},
        // Neither: where the rule goes, and how udev takes it up.
        MessageCase{"neither",
                    {"", ""},
                    "sudo udevadm control --reload-rules && sudo udevadm trigger "
                    "--subsystem-match=hidraw --action=change",
                    "install_udev_rule"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RefusalMessageText, WithoutTheRuleSaysWhereItGoes) {
  const std::string text = linux_win::RefusalMessage("/dev/hidraw4", {});
  EXPECT_THAT(text, HasSubstr("69-controller-updater.rules"));
  EXPECT_THAT(text, HasSubstr("/usr/lib/udev/rules.d"));
}

// --- the Linux world names the refused nodes (needs an unprivileged user) ---

// Takes every permission off a node of the bed, as a node without the rule has for this user.
void Forbid(const DeviceTraits& traits) {
  const char* bed = std::getenv("UMOCKDEV_DIR");
  ASSERT_NE(bed, nullptr);
  const std::string node = std::string(bed) + "/dev/hidraw" + std::to_string(traits.node);
  ASSERT_EQ(::chmod(node.c_str(), 0), 0) << node;
}

class RefusedOpen : public LinuxWorld {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) {
      GTEST_SKIP() << "root opens every node; linux.refused_open_unprivileged runs this as nobody";
    }
  }
  struct Refusal {
    std::uint16_t vid;
    std::uint16_t pid;
    linux_win::InterfaceKind kind;
    std::string devnode;
    bool operator==(const Refusal&) const = default;
  };
  void Listen() {
    system.OnRefusedOpen([this](const linux_win::InterfacePath& path, const std::string& node) {
      refusals.push_back({path.vendorId, path.productId, path.kind, node});
    });
  }
  std::vector<Refusal> refusals;
};

TEST_F(RefusedOpen, ANodeThisUserMayNotOpenIsNamedWithItsIdentity) {
  bed.Plug(kBootloader);
  bed.Plug(kOtherHid);
  Forbid(kBootloader);
  Listen();
  const std::vector<std::string> paths = InterfacePaths(linux_win::kHidInterfaceGuid);
  ASSERT_EQ(paths.size(), 2u);
  // The system sees only an open that failed, as Windows reports a device held by another user.
  EXPECT_EQ(Open(paths[1]), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  const win::HANDLE other = Open(paths[0]);
  EXPECT_NE(other, win::INVALID_HANDLE_VALUE);
  win::CloseHandle(other);
  EXPECT_EQ(refusals, (std::vector<Refusal>{{0x4B31, 0x9C02, InterfaceKind::Hid, "/dev/hidraw1"}}));
  // The system's own locator finds nothing and holds nothing.
  EXPECT_EQ(FindHidDevice(BootloaderVid, BootloaderPid), nullptr);
  EXPECT_EQ(system.OpenDeviceHandles(), 0);
  EXPECT_EQ(refusals.size(), 2u);
}

TEST_F(RefusedOpen, TheUsbDeviceOfTheRequestIsNamedByItsOwnIdentity) {
  bed.Plug(kPad);
  Forbid(kPad);
  Listen();
  const std::vector<std::string> usb = InterfacePaths(linux_win::ClassGuidOf(InterfaceKind::Usb));
  ASSERT_EQ(usb.size(), 1u);
  EXPECT_EQ(Open(usb[0]), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].kind, InterfaceKind::Usb);
  EXPECT_EQ(refusals[0].devnode, "/dev/hidraw2");
}

TEST_F(RefusedOpen, AMissingNodeIsNoRefusal) {
  Listen();
  EXPECT_EQ(Open(HidPath("vid_4b31&pid_9c02", "hidraw1")), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(refusals.empty());
}

#ifdef UPDATER_TEST_WITH_QT

// --- the box over the window ---

class NoticeOverTheWindow : public LinuxWorld {
 protected:
  void TearDown() override {
    application.reset();
    InstallWindowSystem(nullptr);
  }
  void Start() {
    InstallWindowSystem(&windows);
    application = std::make_unique<TApplication>();
    application->Initialize();
    application->CreateForm(Form1);
  }
  std::vector<QMessageBox*> Boxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
        boxes.push_back(box);
      }
    }
    return boxes;
  }

  QtWindowSystem windows;
  std::unique_ptr<TApplication> application;
};

TEST_F(NoticeOverTheWindow, WaitsForTheWindowThenShowsOverItWhileTheWindowRuns) {
  Start();
  // Asked for while the form is being made, as a refusal at the first look would be.
  windows.ShowNotice("the text\n\n    the command\n");
  EXPECT_TRUE(Boxes().empty());
  application->ShowMainForm();
  application->RunFor(100);
  const std::vector<QMessageBox*> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text(), "the text\n\n    the command\n");
  EXPECT_EQ(boxes[0]->windowTitle(), QString::fromStdString(Form1->Caption()));
  EXPECT_EQ(boxes[0]->parentWidget(), windows.WindowOf(*Form1));
  EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
  // The message loop goes on behind it: a bootloader plugged in now brings the ready screen.
  EXPECT_FALSE(Form1->Button3->Visible());
  bed.Plug(kBootloader);
  application->RunFor(500);
  EXPECT_TRUE(Form1->Button3->Visible());
  EXPECT_EQ(Boxes().size(), 1u);
  // Dismissed, it is gone and the window stays.
  boxes[0]->accept();
  application->RunFor(100);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(windows.WindowOf(*Form1)->isVisible());
}

#endif  // UPDATER_TEST_WITH_QT

}  // namespace
}  // namespace linux_test
