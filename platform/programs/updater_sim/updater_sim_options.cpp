/*
 * Turns the argument list into a SimOptions or a single error message, and writes the help text.
 * ParseSimOptions walks the arguments once, and the first problem it finds ends the parsing.
 * Numbers and packet matches go through shared helpers that refuse a text they cannot read to its
 * end. The fault options sit in one table that both the parser and the help read, so a new row
 * reaches both. Rules that involve several options wait until the loop has ended, so they hold in
 * whatever order the arguments came.
 */
#include "platform/programs/updater_sim/updater_sim_options.h"

#include <charconv>
#include <functional>
#include <map>

namespace updater_sim {

namespace {

// The whole text must be a number no larger than max: from_chars skips no blanks and takes no plus
// sign, and it must stop exactly at the end, so "12ms" fails. value may already be overwritten
// when the result is false, so test the result first.
bool ParseUnsigned(const std::string& text, int base, std::uint64_t max, std::uint64_t& value) {
  std::string digits = text;
  // from_chars does not know the 0x prefix, so "0x4a21" is cut to "4a21". A bare "0x" is too short
  // to be cut and fails below, as reading stops at the x.
  if (base == 16 && digits.size() > 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  }
  if (digits.empty()) {
    return false;
  }
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  return error == std::errc() && stop == end && value <= max;
}

// Empty parts are kept and there is always at least one, so callers may read the first part
// unchecked. "00:5" gives "00" and "5"; "5:" gives "5" and an empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) {
      return parts;
    }
    start = at + 1;
  }
}

// "CODE:N" or "CODE:N*R": the N-th report (R in a row) with command code CODE (hex, or "any").
bool ParseMatch(const std::string& code, const std::string& occurrence, sim::PacketMatch& match) {
  // With "any", match.code keeps the value it came with, so a caller has to pass a fresh match.
  if (code != "any") {
    std::uint64_t value = 0;
    if (!ParseUnsigned(code, 16, 0xFFFFFFFFu, value)) {
      return false;
    }
    match.code = static_cast<std::uint32_t>(value);
  }
  // "3*2" sets occurrence 3 and repeat 2, while a plain "3" leaves repeat untouched. Counting
  // starts at 1, so zero is refused for both, and the limit of 1000000 keeps the casts to int in
  // range.
  auto star = Split(occurrence, '*');
  if (star.size() > 2) {
    return false;
  }
  std::uint64_t n = 0;
  if (!ParseUnsigned(star[0], 10, 1000000, n) || n == 0) {
    return false;
  }
  match.occurrence = static_cast<int>(n);
  if (star.size() == 2) {
    std::uint64_t r = 0;
    if (!ParseUnsigned(star[1], 10, 1000000, r) || r == 0) {
      return false;
    }
    match.repeat = static_cast<int>(r);
  }
  return true;
}

// What a refused packet match is told: the values each part takes.
constexpr const char* kMatchRanges =
    " (CODE hexadecimal from 0 to FFFFFFFF or any, N or N*R with N and R from 1 to 1000000)";

// withDelay decides the form of the option's value, CODE:N or CODE:N:MS, in the parser, its error
// message and the help alike.
struct FaultOption {
  sim::FaultKind kind;
  bool withDelay;
  const char* help;
};

// Built on the first call and shared afterwards, so iterators into it stay valid. The map sorts by
// option name, which is also the order of the help lines. Keys carry their leading dashes because
// the parser looks the name up as typed.
const std::map<std::string, FaultOption>& FaultOptions() {
  static const std::map<std::string, FaultOption> options = {
      {"--damage-answer",
       {sim::FaultKind::DamagedAnswer, false,
        "the answer's echoed checksum is wrong (chunk written)"}},
      {"--short-answer",
       {sim::FaultKind::ShortAnswer, false, "the answer is 64 bytes (chunk written)"}},
      {"--foreign-answer",
       {sim::FaultKind::ForeignAnswer, false,
        "a foreign-numbered answer comes before the right one"}},
      {"--foreign-stream",
       {sim::FaultKind::ForeignStream, false, "only foreign-numbered answers, one a millisecond"}},
      {"--late-answer", {sim::FaultKind::LateAnswer, true, "the answer comes MS late"}},
      {"--missing-answer", {sim::FaultKind::MissingAnswer, false, "no answer at all"}},
      {"--write-fails", {sim::FaultKind::WriteFails, false, "the write fails at once"}},
      {"--write-pending", {sim::FaultKind::WritePending, true, "the write completes MS later"}},
  };
  return options;
}

}  // namespace

// The same names are written out again in ParseSimOptions and SimUsage, so a renamed scenario has
// to change in all three places.
const char* ScenarioName(Scenario scenario) {
  switch (scenario) {
    case Scenario::AttachedInUpdateMode:
      return "default";
    case Scenario::AttachedInNormalMode:
      return "normal-mode";
    case Scenario::PluggedLater:
      return "plug-later";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "default";
}

// Defaults and limits are typed into this text by hand: a change to plugAtMs or to a range in
// ParseSimOptions has to be repeated here.
std::string SimUsage(const std::string& program, bool deviceModels) {
  std::string text =
      "usage: " + program +
      " [--headless --auto | --auto] [--trace FILE] [--screenshots DIR]\n"
      "       [--scenario NAME]" +
      (deviceModels ? " [--device-model COMMAND]" : "") +
      " [options of the built-in controller]\n"
      "\n"
      "The firmware updater on an emulated machine with an emulated controller.\n"
      "\n"
      "  --headless              no window; a virtual clock (a whole update takes a moment);\n"
      "                          only with --auto, as nobody could click without the window\n"
      "  --real-clock            --headless on the real clock, as the window runs: the run\n"
      "                          takes as long as the device makes it, plus the host's work\n"
      "  --auto                  act as a user: click \"Update\" 1000 ms after the ready screen\n"
      "                          shows, exit once the idle screen follows the result:\n"
      "                          0 success, 1 failure, 3 no result within 120 s of world time\n"
      "  --trace FILE            write every plug, report, progress step and screen to FILE\n"
      "  --screenshots DIR       save the window's client area at every change of what it\n"
      "                          shows, named after the screen: DIR/001-ready.png,\n"
      "                          002-updating.png ... (not with --headless)\n"
      "  --scenario NAME         how the built-in controller starts:\n"
      "                            default      attached in update mode at start\n"
      "                            normal-mode  attached in normal mode; --auto first clicks the\n"
      "                                         hidden \"mode\" button to switch it\n"
      "                            plug-later   plugged in (in update mode) later, see --plug-at\n";
  if (deviceModels) {
    text +=
        "  --device-model COMMAND  replace the built-in controller by a device model run with the\n"
        "                          shell, spoken to on its standard input and output\n";
  }
  text +=
      "  --help                  this text\n"
      "\n"
      "Options of the built-in controller:\n"
      "  --plug-at MS            plug-later: when the controller is plugged in (2000)\n"
      "  --bootloader-version N  bootloader version, 0 to 255 (35)\n"
      "  --device-id HEX         device ID (4a21)\n"
      "  --config0 HEX, --config1 HEX  configuration words (c0ffee, f0f)\n"
      "  --answer-latency MS     time to every answer (1)\n"
      "  --erase-latency MS      time to the answer to the first image packet (150)\n"
      "  --no-return             after the start of the application nothing comes back\n"
      "  --ignore-start          the bootloader ignores the start of the application\n"
      "  --unplug-at N           the device goes away right after the N-th report written to it\n"
      "                          (or CODE:N, the N-th report with that command code)\n"
      "Faults; WHICH is CODE:N or CODE:N*R, the N-th report (and R in a row) written to the\n"
      "bootloader with command code CODE in hex (a0, a4, 00 for image data ...) or 'any':\n";
  for (const auto& [name, fault] : FaultOptions()) {
    std::string left = "  " + name + (fault.withDelay ? " WHICH:MS" : " WHICH");
    // Lines the help up at column 26. "  --late-answer WHICH:MS" has 24 characters and gets two
    // blanks; "  --write-pending WHICH:MS" already has 26 and gets one, so that the two columns
    // never touch.
    if (left.size() < 26) {
      left.resize(26, ' ');
    } else {
      left += ' ';
    }
    text += left + fault.help + "\n";
  }
  text += "Every fault option may be given more than once.\n";
  return text;
}

// A single-valued option given twice keeps its last value, while faults add up.
ParsedOptions ParseSimOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  SimOptions& options = parsed.options;
  // These record that an option appeared, which its value cannot show: "--scenario default" leaves
  // options.scenario as it was, yet still conflicts with --device-model.
  bool controllerOptionGiven = false;
  bool scenarioGiven = false;
  bool plugAtGiven = false;

  // Returns a copy of parsed, so a failed result still carries the options read so far; a caller
  // has to look at error before using them.
  auto fail = [&parsed](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Splits at the first equals sign: "--trace=a=b" becomes the name "--trace" and the value
    // "a=b". "--trace=" yields a value that is present but empty, so the next argument is not
    // taken for it.
    if (name.rfind("--", 0) == 0) {
      if (auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
    }
    bool valueMissing = false;
    // Without an inline value this consumes the next argument by advancing the loop's i, whatever
    // that argument looks like. Call it once per option, as a second call would swallow another
    // argument. valueMissing means something only after the call.
    auto value = [&]() -> std::string {
      if (inlineValue) {
        return *inlineValue;
      }
      if (i + 1 >= args.size()) {
        valueMissing = true;
        return {};
      }
      return args[++i];
    };
    // False means a value was attached, as in "--auto=1"; target is then unchanged.
    auto flag = [&](bool& target) {
      if (inlineValue) {
        return false;
      }
      target = true;
      return true;
    };
    // The text is fetched before valueMissing is tested, because the fetch is what sets it.
    auto number = [&](std::uint64_t max, int base, std::uint64_t& out) {
      std::string text = value();
      return !valueMissing && ParseUnsigned(text, base, max, out);
    };

    if (name == "--help" || name == "-h") {
      if (!flag(options.help)) {
        return fail("option " + name + " takes no value");
      }
    } else if (name == "--headless") {
      if (!flag(options.headless)) {
        return fail("option --headless takes no value");
      }
    } else if (name == "--auto") {
      if (!flag(options.autoRun)) {
        return fail("option --auto takes no value");
      }
    } else if (name == "--real-clock") {
      if (!flag(options.realClock)) {
        return fail("option --real-clock takes no value");
      }
    } else if (name == "--trace") {
      // An empty name must be refused, since an empty traceFile stands for no trace and the option
      // would be dropped silently. The next two options follow the same rule.
      options.traceFile = value();
      if (valueMissing || options.traceFile.empty()) {
        return fail("option --trace needs a file name");
      }
    } else if (name == "--screenshots") {
      options.screenshotDir = value();
      if (valueMissing || options.screenshotDir.empty()) {
        return fail("option --screenshots needs a directory");
      }
    } else if (name == "--device-model") {
      options.deviceModelCommand = value();
      if (valueMissing || options.deviceModelCommand.empty()) {
        return fail("option --device-model needs a command");
      }
    } else if (name == "--scenario") {
      std::string scenario = value();
      scenarioGiven = true;
      if (scenario == "default") {
        options.scenario = Scenario::AttachedInUpdateMode;
      } else if (scenario == "normal-mode") {
        options.scenario = Scenario::AttachedInNormalMode;
      } else if (scenario == "plug-later") {
        options.scenario = Scenario::PluggedLater;
      } else {
        return fail("unknown scenario '" + scenario + "' (default, normal-mode, plug-later)");
      }
    } else if (name == "--plug-at") {
      std::uint64_t ms = 0;
      if (!number(3600000, 10, ms)) {
        return fail("option --plug-at needs milliseconds from 0 to 3600000");
      }
      options.plugAtMs = static_cast<std::uint32_t>(ms);
      plugAtGiven = true;
    } else if (name == "--bootloader-version") {
      std::uint64_t version = 0;
      // The limit of 255 makes the cast to eight bits below lossless.
      if (!number(255, 10, version)) {
        return fail("option --bootloader-version needs a number from 0 to 255");
      }
      options.controller.bootloaderVersion = static_cast<std::uint8_t>(version);
      controllerOptionGiven = true;
    } else if (name == "--device-id" || name == "--config0" || name == "--config1") {
      std::uint64_t word = 0;
      if (!number(0xFFFFFFFFu, 16, word)) {
        return fail("option " + name + " needs a hexadecimal 32-bit value, from 0 to FFFFFFFF");
      }
      // The name picks the field to write. Digits may be in either case and carry a 0x prefix, so
      // "4a21" and "0x4A21" set the same word.
      std::uint32_t& target = name == "--device-id" ? options.controller.deviceId
                              : name == "--config0" ? options.controller.config0
                                                    : options.controller.config1;
      target = static_cast<std::uint32_t>(word);
      controllerOptionGiven = true;
    } else if (name == "--answer-latency" || name == "--erase-latency") {
      std::uint64_t ms = 0;
      if (!number(3600000, 10, ms)) {
        return fail("option " + name + " needs milliseconds from 0 to 3600000");
      }
      (name == "--answer-latency" ? options.controller.answerLatencyMs
                                  : options.controller.eraseLatencyMs) =
          static_cast<std::uint32_t>(ms);
      controllerOptionGiven = true;
    } else if (name == "--no-return") {
      // flag() can only set a bool to true, while this option has to clear one, so a local takes
      // the result.
      bool on = false;
      if (!flag(on)) {
        return fail("option --no-return takes no value");
      }
      options.controller.comesBackAfterStart = false;
      controllerOptionGiven = true;
    } else if (name == "--ignore-start") {
      bool on = false;
      if (!flag(on)) {
        return fail("option --ignore-start takes no value");
      }
      options.controller.bootloaderStaysAfterStart = true;
      controllerOptionGiven = true;
    } else if (name == "--unplug-at") {
      std::string text = value();
      sim::Fault fault{sim::FaultKind::UnplugAfter, {}, 0};
      auto parts = Split(text, ':');
      // "20" has one part and matches the 20th report of any code; "00:5" matches the fifth with
      // code 0.
      bool ok = !valueMissing && (parts.size() == 1   ? ParseMatch("any", parts[0], fault.match)
                                  : parts.size() == 2 ? ParseMatch(parts[0], parts[1], fault.match)
                                                      : false);
      if (!ok) {
        return fail("option --unplug-at needs N or CODE:N, e.g. 20 or 00:5" +
                    std::string(kMatchRanges));
      }
      options.controller.faults.push_back(fault);
      // This lookup has to come before the test for a leading dash, which would report every fault
      // option as unknown.
      controllerOptionGiven = true;
    } else if (auto found = FaultOptions().find(name); found != FaultOptions().end()) {
      const FaultOption& kind = found->second;
      std::string text = value();
      auto parts = Split(text, ':');
      sim::Fault fault{kind.kind, {}, 0};
      // The count is tested first, which keeps the indexing in range. For --late-answer,
      // "00:3:2000" gives code 0, occurrence 3 and a delay of 2000 ms.
      bool ok = !valueMissing && parts.size() == (kind.withDelay ? 3u : 2u) &&
                ParseMatch(parts[0], parts[1], fault.match);
      if (ok && kind.withDelay) {
        std::uint64_t ms = 0;
        // A delay of zero is refused for a pending write but accepted for a late answer.
        ok = ParseUnsigned(parts[2], 10, 3600000, ms) &&
             (ms > 0 || kind.kind != sim::FaultKind::WritePending);
        fault.delayMs = static_cast<std::uint32_t>(ms);
      }
      if (!ok) {
        return fail("option " + name + " needs " +
                    (kind.withDelay ? "CODE:N:MS, e.g. 00:3:2000" : "CODE:N, e.g. 00:3") +
                    kMatchRanges +
                    (!kind.withDelay                             ? ""
                     : kind.kind == sim::FaultKind::WritePending ? ", MS from 1 to 3600000"
                                                                 : ", MS from 0 to 3600000"));
      }
      options.controller.faults.push_back(fault);
      controllerOptionGiven = true;
    } else if (name.rfind("-", 0) == 0) {
      return fail("unknown option " + name);
    } else {
      return fail("unexpected argument '" + name + "'");
    }
    if (valueMissing) {
      return fail("option " + name + " needs a value");
    }
  }

  // Help skips the combination rules below, so "--help --headless" still shows the text. An
  // argument refused in the loop has already returned its error by now.
  if (options.help) {
    return parsed;
  }
  if (!options.deviceModelCommand.empty() &&
      (controllerOptionGiven || scenarioGiven || plugAtGiven)) {
    return fail(
        "--device-model replaces the built-in controller: its scenario and options do not apply");
  }
  // "--plug-at 500 --scenario plug-later" passes in either order, because the scenario is final
  // here.
  if (plugAtGiven && options.scenario != Scenario::PluggedLater) {
    return fail("--plug-at applies to --scenario plug-later only");
  }
  if (options.headless && !options.screenshotDir.empty()) {
    return fail("--screenshots needs the window: it cannot be used with --headless");
  }
  if (options.headless && !options.autoRun) {
    return fail(
        "--headless needs --auto: without the window nobody can click \"Update\", so the run "
        "would never end");
  }
  // True for plug-later as well: that controller appears late, but in update mode.
  options.controller.startInBootloader = options.scenario != Scenario::AttachedInNormalMode;
  return parsed;
}

}  // namespace updater_sim
