// The command line of updater-sim: what each option sets, and what is refused as a usage error.
#include "platform/programs/updater_sim/updater_sim_options.h"

#include <gtest/gtest.h>

namespace {

using sim::FaultKind;
using updater_sim::ParseSimOptions;
using updater_sim::Scenario;

// A parse result carries an error text and the options together, and an empty error means the
// command line was accepted. With no arguments the scenario is a controller already in update
// mode, so startInBootloader is true although no controller option was given.
TEST(SimOptionsTest, NoArgumentsMeanTheWindowTheDefaultScenarioAndNoFault) {
  auto parsed = ParseSimOptions({});
  ASSERT_EQ(parsed.error, "");
  EXPECT_FALSE(parsed.options.headless);
  EXPECT_FALSE(parsed.options.autoRun);
  EXPECT_EQ(parsed.options.scenario, Scenario::AttachedInUpdateMode);
  EXPECT_TRUE(parsed.options.controller.startInBootloader);
  EXPECT_EQ(parsed.options.controller.bootloaderVersion, 35);
  EXPECT_TRUE(parsed.options.controller.faults.empty());
}

// The scenario also decides how the simulated controller starts: normal-mode clears
// startInBootloader, while plug-later leaves it set. A value may follow its option as the next
// argument or after an equals sign, and both forms can stand in one command line.
TEST(SimOptionsTest, ProgramOptionsAndScenarios) {
  auto parsed =
      ParseSimOptions({"--headless", "--auto", "--trace", "t.txt", "--scenario", "normal-mode"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.headless);
  EXPECT_TRUE(parsed.options.autoRun);
  EXPECT_EQ(parsed.options.traceFile, "t.txt");
  EXPECT_EQ(parsed.options.scenario, Scenario::AttachedInNormalMode);
  EXPECT_FALSE(parsed.options.controller.startInBootloader);

  // Each call starts from the defaults again, so nothing from the headless run above carries over
  // into this result.
  parsed = ParseSimOptions({"--scenario=plug-later", "--plug-at=3500", "--screenshots", "shots"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.scenario, Scenario::PluggedLater);
  EXPECT_TRUE(parsed.options.controller.startInBootloader);
  EXPECT_EQ(parsed.options.plugAtMs, 3500u);
  EXPECT_EQ(parsed.options.screenshotDir, "shots");

  // Still the plug-later result, which did not ask for the real clock, so this pins the default
  // before the option is tried.
  EXPECT_FALSE(parsed.options.realClock);
  parsed = ParseSimOptions({"--headless", "--auto", "--real-clock"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.headless);
  EXPECT_TRUE(parsed.options.realClock);
  // A switch without a value refuses one, even a harmless-looking yes.
  EXPECT_NE(ParseSimOptions({"--real-clock=yes"}).error, "");

  // The whole command is one argument: its spaces and its own --fast must reach the option
  // untouched and not be read as options of the simulator.
  parsed = ParseSimOptions({"--device-model", "python3 model.py --fast"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.deviceModelCommand, "python3 model.py --fast");
}

// Versions and latencies are decimal, while the device id and config0 are hexadecimal, with or
// without 0x: ff gives 255. --no-return works by clearing a flag, --ignore-start by setting one.
TEST(SimOptionsTest, ControllerOptions) {
  auto parsed = ParseSimOptions({"--bootloader-version", "34", "--device-id", "0x1234abcd",
                                 "--config0", "ff", "--answer-latency", "3", "--erase-latency",
                                 "900", "--no-return", "--ignore-start"});
  ASSERT_EQ(parsed.error, "");
  const auto& c = parsed.options.controller;
  EXPECT_EQ(c.bootloaderVersion, 34);
  EXPECT_EQ(c.deviceId, 0x1234ABCDu);
  EXPECT_EQ(c.config0, 0xFFu);
  EXPECT_EQ(c.answerLatencyMs, 3u);
  EXPECT_EQ(c.eraseLatencyMs, 900u);
  EXPECT_FALSE(c.comesBackAfterStart);
  EXPECT_TRUE(c.bootloaderStaysAfterStart);
}

// A fault is written as code:occurrence, optionally with *repeat or :delay. The code is
// hexadecimal in either case, with or without 0x, or the word any.
TEST(SimOptionsTest, FaultsMapOntoTheControllersFaultPlan) {
  struct Case {
    std::vector<std::string> args;
    FaultKind kind;
    // Empty means the fault is not tied to a code. That differs from code 0x00, which is a code of
    // its own.
    std::optional<std::uint32_t> code;
    int occurrence;
    int repeat;
    std::uint32_t delayMs;
  };
  // For example, 0xc8:1*4 gives code 0xC8, occurrence 1, repeat 4 and no delay, while ab:1:30
  // gives code 0xAB, occurrence 1, repeat 1 and a delay of 30 ms. --unplug-at also takes a bare
  // number, so 20 is an occurrence without a code.
  const Case cases[] = {
      {{"--damage-answer", "00:3"}, FaultKind::DamagedAnswer, 0x00, 3, 1, 0},
      {{"--short-answer", "a0:1"}, FaultKind::ShortAnswer, 0xA0, 1, 1, 0},
      {{"--foreign-answer", "A4:2"}, FaultKind::ForeignAnswer, 0xA4, 2, 1, 0},
      {{"--foreign-stream", "any:7"}, FaultKind::ForeignStream, std::nullopt, 7, 1, 0},
      {{"--late-answer", "00:5:2000"}, FaultKind::LateAnswer, 0x00, 5, 1, 2000},
      {{"--missing-answer", "0xc8:1*4"}, FaultKind::MissingAnswer, 0xC8, 1, 4, 0},
      {{"--write-fails", "00:10"}, FaultKind::WriteFails, 0x00, 10, 1, 0},
      {{"--write-pending", "ab:1:30"}, FaultKind::WritePending, 0xAB, 1, 1, 30},
      {{"--unplug-at", "20"}, FaultKind::UnplugAfter, std::nullopt, 20, 1, 0},
      {{"--unplug-at", "00:4"}, FaultKind::UnplugAfter, 0x00, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto parsed = ParseSimOptions(c.args);
    ASSERT_EQ(parsed.error, "");
    // Must stop the test on a mismatch, since the next line takes element 0.
    ASSERT_EQ(parsed.options.controller.faults.size(), 1u);
    const sim::Fault& fault = parsed.options.controller.faults[0];
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.match.code, c.code);
    EXPECT_EQ(fault.match.occurrence, c.occurrence);
    EXPECT_EQ(fault.match.repeat, c.repeat);
    EXPECT_EQ(fault.delayMs, c.delayMs);
  }

  // Repeating a fault option adds a second fault instead of replacing the first.
  auto both = ParseSimOptions({"--damage-answer", "00:1", "--damage-answer", "00:9"});
  ASSERT_EQ(both.error, "");
  EXPECT_EQ(both.options.controller.faults.size(), 2u);
}

// Only the presence of an error is checked here, not its wording.
TEST(SimOptionsTest, UsageErrors) {
  // Several cases sit just outside a limit: version 256 no longer fits a byte, and occurrence,
  // repeat and delay must each be at least 1. --late-answer has no default delay, so 00:3 is
  // incomplete. A device model excludes the options that shape the built-in controller.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"stray"},
      {"--trace"},
      {"--headless=yes"},
      {"--scenario", "sideways"},
      {"--bootloader-version", "256"},
      {"--bootloader-version", "3x"},
      {"--device-id", "xyz"},
      {"--answer-latency", "-1"},
      {"--damage-answer", "00"},
      {"--damage-answer", "00:0"},
      {"--damage-answer", "zz:1"},
      {"--late-answer", "00:3"},
      {"--write-pending", "00:3:0"},
      {"--missing-answer", "00:1*0"},
      {"--unplug-at", "a:b:c"},
      {"--plug-at", "100"},  // only with plug-later
      {"--headless", "--screenshots", "dir"},
      {"--headless"},
      {"--headless", "--trace", "t.txt"},
      {"--device-model", "model", "--bootloader-version", "30"},
      {"--device-model", "model", "--scenario", "normal-mode"},
      {"--device-model", ""},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) {
      joined += a + " ";
    }
    SCOPED_TRACE(joined);
    EXPECT_NE(ParseSimOptions(args).error, "");
  }
}

TEST(SimOptionsTest, HelpNamesEveryOption) {
  auto parsed = ParseSimOptions({"--help"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.help);
  const std::string usage = updater_sim::SimUsage("updater-sim");
  // Two scenario values are looked up beside the options, so the usage text has to spell them out
  // too.
  for (const char* option : {"--headless",      "--auto",
                             "--real-clock",    "--trace",
                             "--screenshots",   "--scenario",
                             "--device-model",  "normal-mode",
                             "plug-later",      "--bootloader-version",
                             "--device-id",     "--answer-latency",
                             "--erase-latency", "--damage-answer",
                             "--short-answer",  "--foreign-answer",
                             "--late-answer",   "--missing-answer",
                             "--write-fails",   "--unplug-at",
                             "--no-return"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

TEST(SimOptionsTest, HeadlessNeedsAutoAndSaysWhy) {
  // The accepted pair comes first, so the refusal below can only be due to the absent --auto.
  EXPECT_EQ(ParseSimOptions({"--headless", "--auto"}).error, "");
  const std::string error = ParseSimOptions({"--headless"}).error;
  EXPECT_NE(error.find("--headless needs --auto"), std::string::npos) << error;
  EXPECT_NE(error.find("nobody can click"), std::string::npos) << error;
  // --help is still help.
  EXPECT_EQ(ParseSimOptions({"--headless", "--help"}).error, "");
}

// A build that cannot start device models does not offer the option.
TEST(SimOptionsTest, HelpWithoutDeviceModelsLeavesTheOptionOut) {
  // The second argument tells whether device models can be started; the help test above omits it
  // and still expects the option.
  const std::string with = updater_sim::SimUsage("updater-sim", true);
  const std::string without = updater_sim::SimUsage("updater-sim.exe", false);
  EXPECT_NE(with.find("--device-model"), std::string::npos);
  EXPECT_EQ(without.find("--device-model"), std::string::npos) << without;
  // The spelling with a space catches explanatory prose that the search for the option itself
  // would miss.
  EXPECT_EQ(without.find("device model"), std::string::npos) << without;
  // Leaving out one option must not take its neighbours along.
  for (const char* option : {"--headless", "--auto", "--trace", "--screenshots", "--scenario",
                             "--bootloader-version", "--damage-answer", "--unplug-at"}) {
    EXPECT_NE(without.find(option), std::string::npos) << option;
  }
}

}  // namespace
