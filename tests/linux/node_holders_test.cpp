// Another program holding the controller's node open without the claim (a browser's WebHID, Wine's
// device host): a handle does not start on such a node, and stops at its next transfer when one
// opens it later; a program of this system, which claims before it transfers, is no such holder.
// The holders are processes of their own (a short Python program), as they are in use.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/hid_locator.h"
#include "device/report_channel.h"
#include "platform/win/linux/node_holders.h"
#include "tests/linux/linux_fixture.h"

extern char** environ;

namespace linux_test {
namespace {

// Opens the node, marks the open as a claiming program's when asked, says "held" and keeps it
// until its input closes.
constexpr const char* kHolderScript = R"(
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR)
if sys.argv[2] != "-":
    mark = struct.pack("hhqqi", fcntl.F_RDLCK, os.SEEK_SET, int(sys.argv[2]), 1, 0)
    fcntl.fcntl(fd, getattr(fcntl, "F_OFD_SETLK", 37), mark)
sys.stdout.write("held\n")
sys.stdout.flush()
sys.stdin.read()
)";

// Another process holding a node open until it is let go.
class Holder {
 public:
  Holder(const std::string& node, bool marked) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string mark = marked ? std::to_string(linux_win::kClaimingMarkOffset) : "-";
    std::vector<std::string> args = {"python3", "-c", kHolderScript, node, mark};
    std::vector<char*> argv;
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // The holder inherits umockdev's preload and folder: its open reaches the bed's node.
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    // Its word that it holds the node; end of file if it could not.
    char said[8] = {};
    std::size_t got = 0;
    while (got < 5) {
      const ssize_t n = ::read(fromChild[0], said + got, 5 - got);
      if (n <= 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    ::close(fromChild[0]);
    holding_ = std::string(said, got) == "held\n";
  }
  ~Holder() { LetGo(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool Holding() const { return holding_; }
  int Pid() const { return pid_; }
  // Closes its input: it ends, and its open with it.
  void LetGo() {
    if (input_ >= 0) {
      ::close(input_);
      input_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    holding_ = false;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool holding_ = false;
};

constexpr const char* kBootloaderNode = "/dev/hidraw1";

class NodeHolders : public LinuxWorld {
 protected:
  void SetUp() override {
    device = &bed.Plug(kBootloader);
    PrepareReportChannel();
    handle = FindHidDevice(BootloaderVid, BootloaderPid);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override {
    if (handle != nullptr) {
      win::CloseHandle(handle);
    }
    win::CloseHandle(WriteEvent);
    win::CloseHandle(ReadEvent);
  }
  Outcome Write() {
    std::uint8_t request[65] = {0x00, 0xA4, 0x00, 0x00, 0x00, 0x01};
    win::DWORD count = 0;
    win::OVERLAPPED record{};
    record.hEvent = WriteEvent;
    const Outcome outcome = Last(win::WriteFile(handle, request, sizeof request, &count, &record));
    if (outcome.ok == win::FALSE && outcome.error == win::ERROR_IO_PENDING) {
      return Last(win::GetOverlappedResult(handle, &record, &count, win::TRUE));
    }
    return outcome;
  }

  FakeHidDevice* device = nullptr;
  win::HANDLE handle = nullptr;
};

const Outcome kWritten{win::TRUE, win::ERROR_SUCCESS};
const Outcome kRefused{win::FALSE, win::ERROR_SHARING_VIOLATION};

// When the other process holds the node, whether it is a claiming program's open, and what the
// writes of this handle come to: one before it came and two after.
struct HolderCase {
  const char* what;
  bool beforeFirstTransfer;  // it holds the node when the first write comes
  bool marked;
  bool stillHolding;  // it still holds the node at the next write
  Outcome first;
  Outcome later;
};

void PrintTo(const HolderCase& c, std::ostream* out) {
  *out << c.what;
}

class NodeHolderCases : public NodeHolders, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(NodeHolderCases, WritesOnlyWhileNoOtherProcessHoldsTheNodeUnclaimed) {
  const HolderCase& c = GetParam();
  std::unique_ptr<Holder> holder;
  if (c.beforeFirstTransfer) {
    holder = std::make_unique<Holder>(kBootloaderNode, c.marked);
    ASSERT_TRUE(holder->Holding());
  }
  EXPECT_EQ(Write(), c.first);
  if (!c.beforeFirstTransfer) {
    holder = std::make_unique<Holder>(kBootloaderNode, c.marked);
    ASSERT_TRUE(holder->Holding());
  }
  if (!c.stillHolding) {
    holder->LetGo();
  }
  EXPECT_EQ(Write(), c.later);
  EXPECT_EQ(Write(), c.later);
  const std::size_t reached = (c.first == kWritten ? 1u : 0u) + (c.later == kWritten ? 2u : 0u);
  EXPECT_EQ(device->Writes().size(), reached) << "a refused write reached the device";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, NodeHolderCases,
    ::testing::Values(
        // A page on its ready screen when the program starts: nothing is written at all.
        HolderCase{"unclaimed holder there first", true, false, true, kRefused, kRefused},
        // Its leaving undoes nothing: it may have written meanwhile.
        HolderCase{"unclaimed holder there first, gone", true, false, false, kRefused, kRefused},
        // A page opened on the controller mid-update: the next write is refused, and every
        // later one, the start command among them.
        HolderCase{"unclaimed holder opening later", false, false, true, kWritten, kRefused},
        // One that opened and let go between two writes is taken for a probe (udev, another
        // program looking for controllers): counting it would let any look end an update.
        HolderCase{"unclaimed holder opening later, gone", false, false, false, kWritten, kWritten},
        // Another program of this system waiting for the claim, or probing for the controller.
        HolderCase{"claiming holder there first", true, true, true, kWritten, kWritten},
        HolderCase{"claiming holder opening later", false, true, true, kWritten, kWritten}));

// A holder that opens the node while a read waits for the answer: the answer ends the exchange
// refused, so that the update stops there and does not go on to its start command as if it had
// been alone (the last exchange before it among them).
TEST_F(NodeHolders, AHolderOpeningDuringAReadRefusesItsAnswer) {
  ASSERT_EQ(Write(), kWritten);
  std::uint8_t answer[65] = {};
  win::DWORD count = 0;
  win::OVERLAPPED record{};
  record.hEvent = ReadEvent;
  ASSERT_EQ(Last(win::ReadFile(handle, answer, sizeof answer, &count, &record)),
            (Outcome{win::FALSE, win::ERROR_IO_PENDING}));
  Holder holder(kBootloaderNode, false);
  ASSERT_TRUE(holder.Holding());
  device->QueueInput(Bytes(64, 0x5A));
  EXPECT_EQ(Last(win::GetOverlappedResult(handle, &record, &count, win::TRUE)), kRefused);
  EXPECT_EQ(count, 0u) << "the refused answer was counted as read";
}

// A holder that came and went before the first transfer held nothing while this handle wrote.
TEST_F(NodeHolders, AHolderGoneBeforeTheFirstTransferIsNone) {
  {
    Holder holder(kBootloaderNode, false);
    ASSERT_TRUE(holder.Holding());
  }
  EXPECT_EQ(Write(), kWritten);
  EXPECT_EQ(device->Writes().size(), 1u);
}

// The look through /proc names the holders that count, and no process twice.
TEST_F(NodeHolders, TheLookNamesEachUnclaimedHolderOnce) {
  Holder unclaimed(kBootloaderNode, false);
  Holder claiming(kBootloaderNode, true);
  ASSERT_TRUE(unclaimed.Holding());
  ASSERT_TRUE(claiming.Holding());
  const int fd = ::open(kBootloaderNode, O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(linux_win::UnmarkedHolders(fd), std::vector<int>{unclaimed.Pid()});
  unclaimed.LetGo();
  EXPECT_EQ(linux_win::UnmarkedHolders(fd), std::vector<int>{});
  ::close(fd);
}

}  // namespace
}  // namespace linux_test
