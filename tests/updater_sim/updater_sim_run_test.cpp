// updater-sim run as a user runs it: headless and automatic, with the built-in controller, its
// faults, and device models in another process; judged by exit status, trace and summary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_watch.h"

namespace {

namespace fs = std::filesystem;

struct SimRun {
  bool ended = true;  // false: still running when its bound passed, then killed
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The program under test: named by the build, or found beside the tests in the build tree.
std::string UpdaterSimPath() {
#ifdef UPDATER_SIM_PATH
  return UPDATER_SIM_PATH;
#else
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : (self.parent_path() / "../../sim/updater-sim").string();
#endif
}

class UpdaterSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = UpdaterSimPath();
    if (program_.empty() || !fs::exists(program_)) {
      GTEST_SKIP() << "updater-sim is not built";
    }
    char pattern[] = "/tmp/updater-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs updater-sim (or another program) with args (already quoted for the shell where they
  // need it), with the environment assignments of env.
  SimRun Sim(const std::string& args, const std::string& env = "",
             const std::string& program = "") {
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    const std::string command = env + " '" + (program.empty() ? program_ : program) + "' " + args +
                                " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    SimRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  // Starts updater-sim as Sim runs it, without waiting for it.
  pid_t StartSim(const std::string& args) {
    const std::string command = "exec '" + program_ + "' " + args + " >'" +
                                (dir_ / "stdout").string() + "' 2>'" + (dir_ / "stderr").string() +
                                "' </dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Runs updater-sim as Sim does, but kills it when it has not ended within bound.
  SimRun SimWithin(const std::string& args, std::chrono::seconds bound) {
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    SimRun run;
    const pid_t pid = StartSim(args);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int raw = 0;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        run.ended = false;
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << text;
    return path;
  }

  std::string program_;
  fs::path dir_;
};

TEST_F(UpdaterSimTest, HeadlessAutoRunUpdatesTheControllerAndTracesEverything) {
  const fs::path trace = dir_ / "trace.txt";
  SimRun run = Sim("--headless --auto --trace '" + trace.string() + "'");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("outcome: success"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("flash: matches the image byte for byte"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("rewinds: 0"), std::string::npos) << run.out;
  // Not on a terminal: plain lines, no escape codes.
  EXPECT_EQ(run.out.find('\033'), std::string::npos);
  EXPECT_NE(run.out.find("ready screen"), std::string::npos);

  const std::vector<std::string> lines = Lines(ReadFile(trace));
  ASSERT_FALSE(lines.empty());
  const std::regex format(
      "(0|[1-9][0-9]*) (plug [A-Za-z0-9_]+ [0-9a-f]{4} [0-9a-f]{4}|unplug [A-Za-z0-9_]+|"
      "out [A-Za-z0-9_]+ ([0-9a-f]{2})+|in [A-Za-z0-9_]+( ([0-9a-f]{2})+)?|progress -?[0-9]+|"
      "visible( [A-Za-z0-9_]+)*|enabled( [A-Za-z0-9_]+)*)");
  std::map<std::string, int> kinds;
  long lastT = 0;
  std::vector<int> progress;
  std::vector<std::string> visible;
  for (const std::string& line : lines) {
    ASSERT_TRUE(std::regex_match(line, format)) << line;
    std::istringstream fields(line);
    long t = 0;
    std::string kind;
    fields >> t >> kind;
    EXPECT_GE(t, lastT) << line;
    lastT = t;
    ++kinds[kind];
    if (kind == "out") {
      std::string id, hex;
      fields >> id >> hex;
      EXPECT_EQ(hex.size(), 130u) << line;  // 65 bytes, report ID first
    } else if (kind == "progress") {
      int n = 0;
      fields >> n;
      progress.push_back(n);
    } else if (kind == "visible") {
      visible.push_back(line.substr(line.find("visible")));
    }
  }
  // The controller is there from the start, in update mode, and comes back in normal mode.
  EXPECT_EQ(lines.front(), "0 plug pad 4b31 9c02");
  EXPECT_GE(kinds["unplug"], 1);
  EXPECT_GE(kinds["plug"], 2);
  EXPECT_GT(kinds["out"], 100);
  EXPECT_EQ(kinds["in"], kinds["out"] - 1);  // every request but the start is answered
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 1);
  EXPECT_GE(*std::max_element(progress.begin(), progress.end()), 100);

  auto shows = [&](const std::string& names) {
    return std::find(visible.begin(), visible.end(), "visible " + names) != visible.end();
  };
  EXPECT_TRUE(shows("Image1 Image6 Image14 Button3")) << "ready screen";
  EXPECT_TRUE(shows("Image1 Image11 Image16")) << "success screen";
  EXPECT_EQ(visible.back(), "visible Image1 Image18") << "controller screen after the result";
  bool updating = false;
  for (const std::string& v : visible) {
    updating = updating || (v.find("Image15") != std::string::npos &&
                            v.find("ProgressBar1") != std::string::npos);
  }
  EXPECT_TRUE(updating) << "updating screen";
  EXPECT_GE(kinds["enabled"], 2);
}

TEST_F(UpdaterSimTest, OtherScenariosEndInSuccess) {
  for (const char* args :
       {"--scenario normal-mode", "--scenario plug-later", "--scenario plug-later --plug-at 10000",
        "--bootloader-version 30", "--damage-answer 00:5", "--short-answer 00:9",
        "--foreign-answer 00:3"}) {
    SCOPED_TRACE(args);
    SimRun run = Sim(std::string("--headless --auto ") + args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("flash: matches the image byte for byte"), std::string::npos) << run.out;
  }
  // A damaged answer to a data packet is mended by a rewind.
  SimRun run = Sim("--headless --auto --damage-answer 00:5");
  EXPECT_NE(run.out.find("rewinds: 1"), std::string::npos) << run.out;
}

// On the real clock the run takes as long as the device makes it; what goes over the wire is the
// same, report for report.
TEST_F(UpdaterSimTest, HeadlessOnTheRealClockWritesTheSameReports) {
  auto reports = [](const std::string& trace) {
    std::vector<std::string> kept;
    for (const std::string& line : Lines(trace)) {
      const std::string event = line.substr(line.find(' ') + 1);
      if (event.rfind("out ", 0) == 0 || event.rfind("in ", 0) == 0 ||
          event.rfind("plug ", 0) == 0 || event.rfind("unplug ", 0) == 0) {
        kept.push_back(event);
      }
    }
    return kept;
  };
  const fs::path virtualTrace = dir_ / "virtual.txt";
  const fs::path realTrace = dir_ / "real.txt";
  SimRun onVirtual = Sim("--headless --auto --trace '" + virtualTrace.string() + "'");
  ASSERT_EQ(onVirtual.status, 0) << onVirtual.out << onVirtual.err;
  SimRun onReal = Sim("--headless --auto --real-clock --trace '" + realTrace.string() + "'");
  ASSERT_EQ(onReal.status, 0) << onReal.out << onReal.err;
  EXPECT_NE(onReal.out.find("flash: matches the image byte for byte"), std::string::npos)
      << onReal.out;
  const std::vector<std::string> expected = reports(ReadFile(virtualTrace));
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(reports(ReadFile(realTrace)), expected);
}

// A run without a window, and the help, start without Qt: updater-sim itself links none of it,
// and a run with a window is handed to updater-sim-window beside it.
TEST_F(UpdaterSimTest, TheProgramWithoutAWindowLoadsNoQt) {
  SimRun libraries = Sim("--help", "LD_TRACE_LOADED_OBJECTS=1");
  ASSERT_EQ(libraries.status, 0) << libraries.err;
  ASSERT_NE(libraries.out.find("libc.so"), std::string::npos) << libraries.out;
  EXPECT_EQ(libraries.out.find("libQt"), std::string::npos) << libraries.out;
  const fs::path window = fs::path(program_).parent_path() / "updater-sim-window";
  ASSERT_TRUE(fs::exists(window)) << window;
  SimRun windowLibraries = Sim("--help", "LD_TRACE_LOADED_OBJECTS=1", window.string());
  EXPECT_NE(windowLibraries.out.find("libQt6Widgets"), std::string::npos) << windowLibraries.out;
}

TEST_F(UpdaterSimTest, FaultsThatMustFailExitOne) {
  for (const char* args :
       {"--no-return", "--write-fails 00:1", "--ignore-start", "--unplug-at 00:10"}) {
    SCOPED_TRACE(args);
    SimRun run = Sim(std::string("--headless --auto ") + args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("outcome: failure"), std::string::npos) << run.out;
  }
}

TEST_F(UpdaterSimTest, NoResultWithinTwoMinutesExitsThree) {
  // Plugged in only after the two minutes of the world's clock.
  SimRun run = Sim("--headless --auto --scenario plug-later --plug-at 200000");
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_NE(run.out.find("outcome: no result"), std::string::npos) << run.out;
}

// Output that cannot be written completely is an error, however the run went: exit 2 with the
// reason, never 0 with the record lost.
TEST_F(UpdaterSimTest, ATraceThatCannotBeWrittenExitsTwo) {
  SimRun run = Sim("--headless --auto --trace /dev/full");
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("updater-sim: could not write the trace file /dev/full: "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("outcome: success (exit status 2)"), std::string::npos) << run.out;

  run =
      Sim("--headless --auto --trace '" + (dir_ / "no" / "such" / "dir" / "t.txt").string() + "'");
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("cannot write the trace file"), std::string::npos) << run.err;
}

// A folder that exists but takes no new file, whoever asks (root too). The run has a window on
// the real clock (offscreen without a display), so it takes the few seconds of a real update.
TEST_F(UpdaterSimTest, ScreenshotsThatCannotBeSavedExitTwo) {
  const std::string folder = "/proc/self/fdinfo";
  ASSERT_TRUE(fs::is_directory(folder));
  SimRun run = Sim("--auto --screenshots " + folder);
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("updater-sim: could not save the screenshot " + folder + "/001-ready.png"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("screenshots: 0 in " + folder), std::string::npos) << run.out;
}

// The last line a headless automatic run prints is its result, whatever the result is.
TEST_F(UpdaterSimTest, HeadlessRunsEndOnALineWithTheResult) {
  struct Case {
    const char* args;
    int status;
    const char* last;
  };
  for (const Case& c : {
           Case{"", 0, "result: SUCCESS: the controller took the new firmware (exit status 0)"},
           Case{"--no-return", 1, "result: FAILURE: the update did not complete (exit status 1)"},
           Case{"--scenario plug-later --plug-at 200000", 3,
                "result: NO RESULT: the window showed no result in time (exit status 3)"},
           Case{"--trace /dev/full", 2,
                "result: SUCCESS: the controller took the new firmware (exit status 2)"},
       }) {
    SCOPED_TRACE(c.args);
    SimRun run = Sim(std::string("--headless --auto ") + c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last) << run.out;
  }
}

// On a terminal the bar is drawn in place with the percentage of the run: from the image's
// first chunk to the step the run ends at, whatever the bar's range is.
TEST_F(UpdaterSimTest, OnATerminalTheBarShowsThePercentageOfTheRun) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no script(1) to give the run a terminal";
  }
  const fs::path out = dir_ / "typescript";
  const std::string command = "script -qec \"'" + program_ + "' --headless --auto\" '" +
                              out.string() + "' >/dev/null 2>&1 </dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << ReadFile(out);
  std::string text = ReadFile(out);
  std::replace(text.begin(), text.end(), '\r', '\n');
  const std::regex bar(" *\\[([#.]{40})\\] +([0-9]+)%");
  std::vector<int> percents;
  for (const std::string& line : Lines(text)) {
    std::smatch match;
    if (std::regex_match(line, match, bar)) {
      const int percent = std::stoi(match[2]);
      // The bar's cells are the percentage's share of 40.
      EXPECT_EQ(static_cast<int>(std::count(match[1].first, match[1].second, '#')),
                percent * 40 / 100)
          << line;
      percents.push_back(percent);
    }
  }
  ASSERT_GE(percents.size(), 50u) << text;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // Each percentage drawn once, and the run's end is 100 %: not the share of the bar's range.
  EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
  EXPECT_LE(percents.front(), 5);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_NE(text.find("result: SUCCESS"), std::string::npos) << text;
}

// Without a window nobody clicks: a headless run must act by itself.
TEST_F(UpdaterSimTest, HeadlessWithoutAutoIsAUsageErrorThatSaysWhy) {
  for (const char* args : {"--headless", "--headless --trace t.txt"}) {
    SCOPED_TRACE(args);
    SimRun run = Sim(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("updater-sim: --headless needs --auto: without the window nobody can "
                           "click \"Update\""),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A window on the real clock (offscreen without a display): the controller scene's animation
// swaps two controls with the same picture, which changes the visible controls but not what the
// window shows, so it is photographed once; every other change is, under its screen's name.
TEST_F(UpdaterSimTest, ScreenshotsOnePerChangeOfWhatTheWindowShows) {
  const fs::path shots = dir_ / "shots";
  const fs::path trace = dir_ / "trace.txt";
  SimRun run = Sim("--auto --scenario normal-mode --screenshots '" + shots.string() +
                   "' --trace '" + trace.string() + "'");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(shots)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 5u);
  EXPECT_NE(run.out.find("screenshots: " + std::to_string(files.size()) + " in "),
            std::string::npos)
      << run.out;

  int visibleLines = 0, controllerLines = 0;
  for (const std::string& line : Lines(ReadFile(trace))) {
    if (line.find(" visible ") != std::string::npos) {
      ++visibleLines;
      controllerLines +=
          line.find("Image18") != std::string::npos || line.find("Image19") != std::string::npos;
    }
  }
  // The scene alternates while the user waits before switching the controller.
  ASSERT_GE(controllerLines, 3);

  const std::regex name("([0-9]{3})-(no-device|controller|ready|updating|success|failure)\\.png");
  std::vector<std::string> screens;
  std::string previous;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::smatch match;
    const std::string file = files[i].filename().string();
    ASSERT_TRUE(std::regex_match(file, match, name)) << file;
    EXPECT_EQ(std::stoul(match[1]), i + 1) << file;
    screens.push_back(match[2]);
    const std::string picture = ReadFile(files[i]);
    EXPECT_GT(picture.size(), 1000u) << file;
    EXPECT_NE(picture, previous) << file << " shows what the one before it shows";
    previous = picture;
  }
  // The still scene at the start and once more after the result.
  EXPECT_EQ(std::count(screens.begin(), screens.end(), "controller"), 2) << run.out;
  EXPECT_EQ(screens.front(), "controller");
  EXPECT_EQ(screens[1], "ready");
  EXPECT_EQ(screens.back(), "controller");
  EXPECT_NE(std::find(screens.begin(), screens.end(), "success"), screens.end());
  // Every other change of the visible controls is a change of what is seen.
  EXPECT_EQ(static_cast<int>(files.size()), visibleLines - (controllerLines - 2));
}

TEST_F(UpdaterSimTest, UsageErrorsExitTwoWithAShortMessage) {
  for (const char* args : {"--bogus", "--scenario nowhere", "--trace", "--headless --screenshots x",
                           "--late-answer 00:1"}) {
    SCOPED_TRACE(args);
    SimRun run = Sim(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("updater-sim: "), std::string::npos) << run.err;
    EXPECT_LT(Lines(run.err).size(), 4u);
  }
  SimRun help = Sim("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--device-model COMMAND"), std::string::npos);
}

// Enough of the bootloader to take a whole update, in Python (tests/models/simple_bootloader.py):
// every request answered with the echoed checksum and its number plus one, the image's sum kept as
// the device checksum, and the controller back in normal mode after the start of the application.
const char* kPythonModel = UPDATER_SIMPLE_BOOTLOADER_MODEL;

TEST_F(UpdaterSimTest, ADeviceModelInAnotherProcessTakesAWholeUpdate) {
  const fs::path model = kPythonModel;
  const fs::path trace = dir_ / "trace.txt";
  SimRun run = Sim("--headless --auto --trace '" + trace.string() + "' --device-model 'python3 " +
                   model.string() + "'");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("outcome: success"), std::string::npos);
  EXPECT_NE(run.out.find("not compared"), std::string::npos);
  const std::string text = ReadFile(trace);
  EXPECT_EQ(Lines(text).front(), "0 plug boot 4b31 9c02");
  EXPECT_NE(text.find(" plug pad 4b32 7e21"), std::string::npos);
}

TEST_F(UpdaterSimTest, ABrokenDeviceModelExitsFourNamingTheLine) {
  const fs::path garbage = Write("garbage.sh", "read line\necho 'plug soon'\necho ok\n");
  SimRun run = Sim("--headless --auto --device-model 'sh " + garbage.string() + "'");
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("plug soon"), std::string::npos) << run.err;

  // A model that breaks in the middle of the update: it answers nothing after the handshake's
  // first request.
  const fs::path quitter =
      Write("quitter.sh",
            "read line\necho 'plug 0 boot 4b31 9c02'\necho ok\nread line\necho 'in 1 boot zz'\n");
  run = Sim("--headless --auto --device-model 'sh " + quitter.string() + "'");
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("in 1 boot zz"), std::string::npos) << run.err;
}

using testing_support::EndsWithin;
using testing_support::ProcessEnded;

// The model's shell starts a process of its own first and waits for it at the end: it must not
// outlive the program, whether the run succeeds or the model breaks, and also when it has left
// the model's group and session (setsid).
TEST_F(UpdaterSimTest, NothingTheModelStartedOutlivesTheProgram) {
  const fs::path model = kPythonModel;
  const fs::path broken = Write("broken.sh",
                                "read line\necho 'plug 0 boot 4b31 9c02'\necho ok\n"
                                "read line\necho 'in 1 boot zz'\n");
  const fs::path pidFile = dir_ / "left.pid";
  struct Case {
    std::string model;
    int status;
  };
  // The process tells its number once it runs as it will stay (in its own session with setsid),
  // and the model goes on only then.
  const fs::path kept =
      Write("kept.sh", "echo $$ >\"$1.new\"; mv \"$1.new\" \"$1\"; exec sleep 301\n");
  for (const std::string start : {"", "setsid "}) {
    const std::string keep = start + "sh '" + kept.string() + "' '" + pidFile.string() +
                             "' & while [ ! -f '" + pidFile.string() + "' ]; do sleep 0.01; done; ";
    const Case cases[] = {{keep + "python3 '" + model.string() + "'; wait", 0},
                          {keep + "sh '" + broken.string() + "'; wait", 4}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.model);
      fs::remove(pidFile);
      SimRun run = Sim("--headless --auto --device-model \"" + c.model + "\"");
      EXPECT_EQ(run.status, c.status) << run.out << run.err;
      std::ifstream in(pidFile);
      pid_t left = 0;
      ASSERT_TRUE(in >> left);
      EXPECT_TRUE(EndsWithin(left, std::chrono::seconds(60))) << "pid " << left;
      if (!ProcessEnded(left)) {
        kill(left, SIGKILL);  // not left behind by a failing run
      }
    }
  }
}

// A program killed outright runs no code of its own: the model, and what it started in a session
// of its own, still end with it.
TEST_F(UpdaterSimTest, AKilledProgramTakesTheModelAndAllItStartedAlong) {
  const fs::path kept =
      Write("kept.sh", "echo $$ >\"$1.new\"; mv \"$1.new\" \"$1\"; exec sleep 301\n");
  const fs::path left = dir_ / "left.pid";
  const fs::path modelPid = dir_ / "model.pid";
  // The model answers the greeting and then takes its time over the first report.
  const fs::path model =
      Write("model.sh", "setsid sh '" + kept.string() + "' '" + left.string() + "' &\n" +
                            "while [ ! -f '" + left.string() + "' ]; do sleep 0.01; done\n" +
                            "echo $$ >'" + modelPid.string() + "'\n" +
                            "read l; echo 'plug 0 boot 4b31 9c02'; echo ok\n"
                            "read l; sleep 600\n");
  const pid_t sim = StartSim("--headless --auto --device-model 'sh " + model.string() + "'");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(modelPid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(sim, SIGKILL);
  int raw = 0;
  waitpid(sim, &raw, 0);
  pid_t pids[2] = {0, 0};
  std::ifstream(left) >> pids[0];
  std::ifstream(modelPid) >> pids[1];
  for (const pid_t pid : pids) {
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(EndsWithin(pid, std::chrono::seconds(60))) << "pid " << pid;
  }
  for (const pid_t pid : pids) {
    const pid_t group = ProcessEnded(pid) ? -1 : getpgid(pid);
    if (group > 1) {
      kill(-group, SIGKILL);  // not left behind by a failing run
    }
  }
}

// A model that answers without taking its requests (tests/models/answers_without_reading.py
// replays the answers of a recorded update and never reads): the pipe to it fills and the write
// of the next request is bounded by the exchange's limit, ending as a model that does not answer
// in time does.
TEST_F(UpdaterSimTest, AModelThatTakesNoRequestExitsFourWithinTheLimit) {
  const fs::path answers = dir_ / "answers.txt";
  SimRun run = Sim("--headless --auto --device-model \"python3 '" +
                   fs::path(kPythonModel).string() + "' | tee '" + answers.string() + "'\"");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const fs::path pidFile = dir_ / "model.pid";
  run = SimWithin("--headless --auto --device-model \"python3 '" +
                      std::string(UPDATER_ANSWERS_WITHOUT_READING_MODEL) + "' '" +
                      answers.string() + "' '" + pidFile.string() + "'\"",
                  std::chrono::seconds(90));
  if (!run.ended) {
    // The model outlived the killed program; it goes now, so that nothing is left behind.
    std::ifstream in(pidFile);
    pid_t model = 0;
    const pid_t group = in >> model && model > 0 ? getpgid(model) : -1;
    if (group > 1) {
      kill(-group, SIGKILL);
    }
  }
  ASSERT_TRUE(run.ended) << "updater-sim still writes a request to the model";
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("device model did not answer the line \"out "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" within 10000 ms"), std::string::npos) << run.err;
}

// The model is started after the trace file is open; it must not hold it.
TEST_F(UpdaterSimTest, TheModelDoesNotHoldTheTraceFile) {
  const fs::path model = kPythonModel;
  const fs::path trace = dir_ / "trace.txt";
  const fs::path held = dir_ / "held.txt";
  SimRun run = Sim("--headless --auto --trace '" + trace.string() +
                   "' --device-model \"for f in /proc/\\$\\$/fd/*; do readlink \\$f; done >'" +
                   held.string() + "'; exec python3 '" + model.string() + "'\"");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string fds = ReadFile(held);
  EXPECT_NE(fds.find(held.string()), std::string::npos) << fds;  // the listing itself works
  EXPECT_EQ(fds.find(trace.string()), std::string::npos) << fds;
}

}  // namespace
