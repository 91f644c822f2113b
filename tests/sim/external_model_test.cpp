// The bridge to a device model in another process: a small shell script plays the bootloader,
// and broken models leave the bridge failed with a message naming the line.
#include "sim/external_model.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win_api.h"
#include "sim/bus.h"
#include "sim/hex.h"
#include "sim/test_driver.h"
#include "tests/support/process_watch.h"
#include "tests/support/support.h"

namespace sim {
namespace {

using testing_support::Le16;
using testing_support::Le32;
using testing_support::Request;

// A scripted bootloader: answers every report with the echoed checksum and number + 1, 2 ms
// later; goes away on CmdStartApplication. Each request is logged to the file named by $1.
constexpr const char* kBootloaderScript = R"(#!/bin/sh
log="$1"
while read -r line; do
  echo "$line" >> "$log"
  set -- $line
  verb="$1" id="$3" hex="$4"
  case "$verb" in
    hello)
      echo "# scripted bootloader"
      echo "plug 0 boot 4b31 9c02"
      echo ok ;;
    out)
      echo "$hex" | awk -v id="$id" '
        function byte(i) { return index("0123456789abcdef", substr($0, 2*i+1, 1)) * 16 - 16 \
                                  + index("0123456789abcdef", substr($0, 2*i+2, 1)) - 1 }
        function hex2(v) { return sprintf("%02x", v % 256) }
        {
          sum = 0; for (i = 1; i <= 64; i++) sum += byte(i)
          n = byte(5) + byte(6) * 256 + byte(7) * 65536 + byte(8) * 16777216 + 1
          if (byte(1) == 171) { print "unplug 50 " id; exit }
          a = "00" hex2(sum) hex2(int(sum / 256)) "0000"
          a = a hex2(n) hex2(int(n / 256)) hex2(int(n / 65536)) hex2(int(n / 16777216))
          for (i = 9; i <= 64; i++) a = a "00"
          print "in 2 " id " " a
        }'
      echo ok ;;
  esac
done
)";

class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("sim-model-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "model.sh") << text;
  }
  ~ScriptFile() { std::filesystem::remove_all(dir_); }
  std::string Command() const {
    return "sh '" + (dir_ / "model.sh").string() + "' '" + Log() + "'";
  }
  std::string Log() const { return (dir_ / "requests.log").string(); }
  std::vector<std::string> LoggedLines() const {
    std::ifstream in(Log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  std::filesystem::path dir_;
};

TEST(ExternalModel, ScriptedBootloaderAnswersASyncThroughTheBridge) {
  ScriptFile script(kBootloaderScript);
  TestDriver driver;
  driver.RunFor(7);  // the model joins at T = 7
  driver.PlugModel(std::make_shared<ExternalModel>(script.Command()));
  ASSERT_EQ(driver.ModelFailure(), "");
  ASSERT_NE(driver.bus().Find("boot"), nullptr);

  win::HANDLE h = win::CreateFileA(
      R"(\\?\hid#vid_4b31&pid_9c02#boot#{4d1e55b2-f16f-11cf-88cb-001111000030})",
      win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr,
      win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  std::vector<std::uint8_t> sync = Request(0xA4, 1, std::vector<std::uint8_t>{1});
  win::OVERLAPPED wov{};
  ASSERT_TRUE(win::WriteFile(h, sync.data(), 65, nullptr, &wov));

  std::vector<std::uint8_t> answer(65, 0);
  win::OVERLAPPED rov{};
  win::DWORD got = 0;
  ASSERT_FALSE(win::ReadFile(h, answer.data(), 65, &got, &rov));
  while (!win::GetOverlappedResult(h, &rov, &got, win::FALSE)) {
    ASSERT_EQ(win::GetLastError(), win::ERROR_IO_INCOMPLETE);
  }
  EXPECT_EQ(got, 65u);
  EXPECT_EQ(Le16(answer, 1), 0xA6);
  EXPECT_EQ(Le32(answer, 5), 2u);
  EXPECT_EQ(driver.Elapsed(), 9u);

  ASSERT_TRUE(win::WriteFile(h, Request(0xAB, 3).data(), 65, nullptr, &wov));
  driver.RunFor(100);
  EXPECT_EQ(driver.bus().Find("boot"), nullptr);
  EXPECT_EQ(driver.ModelFailure(), "");
  win::CloseHandle(h);

  const std::string syncHex = ToHex(sync);
  EXPECT_EQ(script.LoggedLines(),
            (std::vector<std::string>{"hello 7", "out 7 boot " + syncHex,
                                      "out 9 boot " + ToHex(Request(0xAB, 3))}));
  const std::vector<std::string>& trace = driver.TraceLines();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "7 plug boot 4b31 9c02"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "9 in boot " + ToHex(answer)), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "59 unplug boot"), trace.end());
}

// Each case's limit for the exchange: cases that must not run into it get a generous one, so that
// they hold on a machine busy with other work.
struct BrokenCase {
  const char* name;
  const char* script;
  const char* failure;
  int limitMs = 60000;
};

class BrokenModels : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenModels, LeaveTheBridgeFailedNamingTheLine) {
  ScriptFile script(GetParam().script);
  Clock clock(ClockKind::Virtual, 0);
  Bus bus(clock);
  std::string reported;
  bus.SetFailureHandler([&](const std::string& why) { reported = why; });
  bus.Attach(std::make_shared<ExternalModel>(script.Command(), GetParam().limitMs));
  EXPECT_EQ(bus.Failure(), GetParam().failure);
  EXPECT_EQ(reported, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    ExternalModel, BrokenModels,
    ::testing::Values(
        // It takes the line first: a model that ends at once may end before the line is written
        // or after, and the bridge rightly says which.
        BrokenCase{"exits", "read l; exit 0\n",
                   "device model exited while answering the line \"hello 0\""},
        BrokenCase{"garbage", "read l; echo '# fine'; echo 'plug 0 a 4b31'; echo ok\n",
                   "device model answered \"plug 0 a 4b31\" to the line \"hello 0\""},
        BrokenCase{"no_ok", "read l; echo 'plug 0 a 4b31 9c02'\n",
                   "device model exited while answering the line \"hello 0\""},
        BrokenCase{"silent", "read l; sleep 600\n",
                   "device model did not answer the line \"hello 0\" within 300 ms", 300},
        // Talk that never ends in "ok" runs into the same one limit of the exchange.
        BrokenCase{"never_ok", "read l; while :; do echo '# thinking'; sleep 0.01; done\n",
                   "device model did not end its answer to the line \"hello 0\" with \"ok\" "
                   "within 3000 ms",
                   3000},
        BrokenCase{"flood", "read l; yes 'in 1 a 00'\n",
                   "device model answered more than 10000 lines to the line \"hello 0\""},
        // A NUL and a terminal's escape sequence reach the message as text.
        BrokenCase{"nul", "read l; printf 'plug 0 a\\0004b31\\033[31m\\n'\n",
                   "device model answered \"plug 0 a\\x004b31\\x1b[31m\" to the line "
                   "\"hello 0\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalModel, AHugeLineIsQuotedAsAShortExcerpt) {
  struct Case {
    const char* script;
    const char* opening;
  };
  const Case cases[] = {
      // Ten megabytes without a line break: refused once the line outgrows the limit.
      {"read l; head -c 10000000 /dev/zero | tr '\\0' x; echo\n",
       "device model answered a line longer than 65536 bytes, \"xxxx"},
      // A whole line just under the limit is read, and quoted cut short.
      {"read l; head -c 60000 /dev/zero | tr '\\0' y; echo\n", "device model answered \"yyyy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptFile script(c.script);
    Clock clock(ClockKind::Virtual, 0);
    Bus bus(clock);
    bus.Attach(std::make_shared<ExternalModel>(script.Command(), 60000));
    const std::string failure = bus.Failure();
    EXPECT_EQ(failure.rfind(c.opening, 0), 0u) << failure.substr(0, 200);
    EXPECT_LT(failure.size(), 300u);
    EXPECT_NE(failure.find(" bytes)"), std::string::npos) << failure.substr(0, 300);
  }
}

TEST(ExternalModel, QuotedExcerptsArePrintableAndBounded) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"plug 0 a 4b31 9c02", "\"plug 0 a 4b31 9c02\""},
      {"", "\"\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"tab\there \"q\" back\\slash \x7f\xff",
       "\"tab\\x09here \\x22q\\x22 back\\x5cslash \\x7f\\xff\""},
      {std::string(kExcerptBytes, 'z'), "\"" + std::string(kExcerptBytes, 'z') + "\""},
      {std::string(kExcerptBytes + 1, 'z'), "\"" + std::string(kExcerptBytes, 'z') + "\"... (" +
                                                std::to_string(kExcerptBytes + 1) + " bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuotedExcerpt(c.text), c.quoted);
  }
}

// Whether the model holds a descriptor of this process, asked from inside the model: it plugs
// "leaked" when the number is open in its shell, and "stdout" as the check's own control.
TEST(ExternalModel, TheModelInheritsOnlyItsStandardStreams) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("sim-model-fd-" + std::to_string(::getpid()));
  const int held = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);  // inheritable
  ASSERT_GE(held, 3);
  ScriptFile script(
      "read l\n"
      "[ -L /proc/$$/fd/" +
      std::to_string(held) +
      " ] && echo 'plug 0 leaked 0000 0000'\n"
      "[ -L /proc/$$/fd/1 ] && echo 'plug 0 stdout 0000 0000'\n"
      "echo ok; cat >/dev/null\n");
  Clock clock(ClockKind::Virtual, 0);
  Bus bus(clock);
  bus.Attach(std::make_shared<ExternalModel>(script.Command()));
  ::close(held);
  std::filesystem::remove(file);
  clock.RunDue();
  ASSERT_EQ(bus.Failure(), "");
  EXPECT_NE(bus.Find("stdout"), nullptr);
  EXPECT_EQ(bus.Find("leaked"), nullptr);
}

using testing_support::EndsWithin;
using testing_support::ProcessEnded;

pid_t PidIn(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// The session a process belongs to (the sixth field of its stat line), or 0 when it is gone.
pid_t SessionOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
    return 0;
  }
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string state;
  pid_t parent = 0, group = 0, session = 0;
  rest >> state >> parent >> group >> session;
  return session;
}

// While it lives, this program ignores SIGCHLD (when asked to), as some programs do.
class ChildSignalIgnored {
 public:
  explicit ChildSignalIgnored(bool ignore) : ignore_(ignore) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    if (ignore_) {
      ::sigaction(SIGCHLD, &ignored, &before_);
    }
  }
  ~ChildSignalIgnored() {
    if (ignore_) {
      ::sigaction(SIGCHLD, &before_, nullptr);
    }
  }

 private:
  bool ignore_;
  struct sigaction before_ {};
};

// A model that starts a process of its own and keeps it: it goes with the model, whether the
// bridge ends normally or fails, and also when it has left the model's group and session
// (setsid), out of reach of the signal to the group; also in a program that ignores SIGCHLD,
// whose children are collected unseen.
TEST(ExternalModel, WhatTheModelStartedEndsWithIt) {
  struct Case {
    const char* start;
    bool ownSession;
    bool childSignalIgnored = false;
  };
  const Case starts[] = {
      {"sleep 301 &", false}, {"setsid sleep 301 &", true}, {"setsid sleep 301 &", true, true}};
  for (const Case& start : starts) {
    for (const bool breaks : {false, true}) {
      SCOPED_TRACE(std::string(start.start) +
                   (breaks ? ", the model breaks" : ", the bridge ends") +
                   (start.childSignalIgnored ? ", SIGCHLD ignored" : ""));
      ScriptFile script(std::string(start.start) + " echo $! > \"$1.pid\"\n" +
                        "read l; echo 'plug 0 a 1111 2222'; echo ok\n"
                        "read l; echo " +
                        (breaks ? "nonsense" : "ok") + "\nwait\n");
      const std::string pidFile = script.Log() + ".pid";
      {
        const ChildSignalIgnored ignored(start.childSignalIgnored);
        Clock clock(ClockKind::Virtual, 0);
        Bus bus(clock);
        auto model = std::make_shared<ExternalModel>(script.Command());
        bus.Attach(model);
        ASSERT_EQ(bus.Failure(), "");
        const pid_t started = PidIn(pidFile);
        ASSERT_GT(started, 0);
        EXPECT_FALSE(ProcessEnded(started));
        // The case tests what it says: the process runs in a session of its own by now.
        if (start.ownSession) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (SessionOf(started) != started && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          EXPECT_EQ(SessionOf(started), started);
        }
        model->Out(0, "a", std::vector<std::uint8_t>{0x00});
        EXPECT_EQ(model->Failure().empty(), !breaks);
        if (breaks) {
          // Ended at once, before the bridge itself goes: a program that fails may leave by
          // _Exit.
          EXPECT_TRUE(EndsWithin(started, std::chrono::seconds(60)));
        }
      }
      const pid_t started = PidIn(pidFile);
      EXPECT_TRUE(EndsWithin(started, std::chrono::seconds(60))) << "pid " << started;
      if (!ProcessEnded(started)) {
        ::kill(started, SIGKILL);  // not left behind by a failing run
      }
    }
  }
}

// A model that takes no more requests: a request bigger than the pipe to it can hold would
// block the bridge's write for ever. The write is bounded by the exchange's limit and ends as a
// model that does not answer in time does.
TEST(ExternalModel, AModelThatTakesNoRequestRunsIntoTheLimit) {
  ScriptFile script("echo $$ > \"$1.pid\"; echo 'plug 0 a 1111 2222'; echo ok; exec sleep 600\n");
  Clock clock(ClockKind::Virtual, 0);
  Bus bus(clock);
  auto model = std::make_shared<ExternalModel>(script.Command(), 300);
  bus.Attach(model);
  ASSERT_EQ(bus.Failure(), "");
  const std::vector<std::uint8_t> report(1 << 20, 0x5a);
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  std::thread([model, report, ended] {
    model->Out(0, "a", report);
    ended->set_value();
  }).detach();
  const bool inTime = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!inTime) {
    // The stuck write fails once the model is gone, so that the test itself ends.
    const pid_t started = PidIn(script.Log() + ".pid");
    const pid_t group = started > 0 ? ::getpgid(started) : -1;
    if (group > 1) {
      ::kill(-group, SIGKILL);
    }
    done.wait_for(std::chrono::seconds(60));
  }
  ASSERT_TRUE(inTime) << "the bridge still writes the request";
  EXPECT_EQ(model->Failure(), "device model did not answer the line " +
                                  QuotedExcerpt(OutLine(0, "a", report)) + " within 300 ms");
}

TEST(ExternalModel, FailureLaterStopsFurtherRequests) {
  ScriptFile script(
      "read l; echo 'plug 0 a 1111 2222 usb 3333 4444'; echo ok; read l; echo nope\n");
  Clock clock(ClockKind::Virtual, 0);
  Bus bus(clock);
  auto model = std::make_shared<ExternalModel>(script.Command());
  bus.Attach(model);
  clock.RunDue();
  ASSERT_EQ(bus.Failure(), "");
  const BusInterface* iface = bus.Find("a");
  ASSERT_NE(iface, nullptr);
  ASSERT_TRUE(iface->usb.has_value());
  EXPECT_EQ(iface->usb->vid, 0x3333);
  std::vector<std::uint8_t> report = {0x00, 0xAB};
  bus.Write(iface->instance, report);
  EXPECT_EQ(bus.Failure(), "device model answered \"nope\" to the line \"out 0 a 00ab\"");
  EXPECT_TRUE(model->Out(0, "a", report).answers.empty());
}

struct LineCase {
  const char* line;
  bool valid;
};

class AnswerLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(AnswerLines, AreReadStrictly) {
  EXPECT_EQ(ParseAnswerLine(GetParam().line).has_value(), GetParam().valid) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    ExternalModel, AnswerLines,
    ::testing::Values(
        LineCase{"plug 0 boot 4b31 9c02", true},
        LineCase{"plug 500 pad 4B32 7E21 usb 4b32 7e21", true}, LineCase{"unplug 50 pad", true},
        LineCase{"in 1 pad 00a4ff", true}, LineCase{"in 1 pad", true},  // an empty report
        LineCase{"ok", false}, LineCase{"", false}, LineCase{"plug 0 boot 4b31 9c0", false},
        LineCase{"plug 0 boot 4b31 9c02 usb 4b32", false},
        LineCase{"plug -1 boot 4b31 9c02", false}, LineCase{"plug 0 bo-ot 4b31 9c02", false},
        LineCase{"unplug 50 pad extra", false}, LineCase{"in 1 pad 0", false},
        LineCase{"in 1 pad zz", false}, LineCase{"in  1 pad 00", false},
        LineCase{"wiggle 1 pad", false}));

TEST(ExternalModel, AnswersTakeEffectInTheOrderGivenAtTheirTime) {
  ScriptFile script(
      "read l; echo 'plug 0 a 1111 2222'; echo 'in 5 a 01'; echo 'in 5 a 02'; "
      "echo 'unplug 5 a'; echo 'in 5 a 03'; echo 'plug 5 a 1111 2222'; echo ok; cat >/dev/null\n");
  Clock clock(ClockKind::Virtual, 0);
  Bus bus(clock);
  struct Log : BusObserver {
    void OnPlug(const BusInterface& i) override { lines.push_back("plug " + i.id); }
    void OnUnplug(const BusInterface& i) override { lines.push_back("unplug " + i.id); }
    void OnReport(const BusInterface& i, std::span<const std::uint8_t> r) override {
      lines.push_back("report " + i.id + " " + ToHex(r));
    }
    std::vector<std::string> lines;
  } log;
  bus.AddObserver(&log);
  bus.Attach(std::make_shared<ExternalModel>(script.Command()));
  clock.Advance(4);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"plug a"}));
  clock.Advance(1);
  // The report after the unplug is dropped; the plug after it is a new device.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"plug a", "report a 01", "report a 02", "unplug a",
                                                 "plug a"}));
}

}  // namespace
}  // namespace sim
