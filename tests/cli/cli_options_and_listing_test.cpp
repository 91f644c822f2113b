// updater-cli's command line and what --list prints.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/programs/cli/controller_listing.h"
#include "platform/programs/cli/updater_cli_options.h"

namespace {

TEST(ParseCliOptions, TakesTheNewOptions) {
  const cli::ParsedCliOptions parsed =
      cli::ParseCliOptions({"--device", "/dev/hidraw3", "--json", "--quiet"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.device, "/dev/hidraw3");
  EXPECT_TRUE(parsed.options.json);
  EXPECT_TRUE(parsed.options.quiet);
  EXPECT_FALSE(parsed.options.list);
  EXPECT_TRUE(cli::ParseCliOptions({"--list", "--json"}).options.list);
  EXPECT_TRUE(cli::ParseCliOptions({"--version"}).options.version);
}

// Each row pairs a command line with the exact message it must bring, so rewording a message means
// changing it here too. 86401 is one past the largest wait taken.
TEST(ParseCliOptions, RefusesWhatCannotBeMeant) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--device"}, "--device needs a controller's device path (as --list gives it)"},
      {{"--wait"}, "--wait needs a number of seconds"},
      {{"--wait", "1.5"}, "--wait takes whole seconds from 0 to 86400, not '1.5'"},
      {{"--wait", "86401"}, "--wait takes whole seconds from 0 to 86400, not '86401'"},
      {{"--jsn"}, "unknown argument '--jsn'"},
      {{"--device", ""}, "--device needs a controller's device path (as --list gives it)"},
      {{"--list", "--device", "/dev/hidraw0"},
       "--list writes to no controller: it takes neither --device nor --switch"},
      {{"--list", "--switch"},
       "--list writes to no controller: it takes neither --device nor --switch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::ParseCliOptions(c.args).error, c.error);
  }
}

// Every option of the table reaches what a person reads and types: the usage text lists it at the
// start of a line (the shell's completion takes the options from there) and the manual page
// describes it.
TEST(CliOptionTable, EveryOptionIsInTheUsageTextAndTheManualPage) {
  std::ifstream file(std::string(UPDATER_SOURCE_DIR) +
                     "/resources/linux/controller-firmware-updater-cli.1");
  ASSERT_TRUE(file) << "the manual page";
  std::stringstream manual;
  manual << file.rdbuf();
  const std::string usage = cli::CliUsage("updater-cli");
  // The floor keeps the loop below from passing on an empty table. Adding options leaves it true;
  // dropping below eight fails here.
  ASSERT_GE(cli::CliOptionTable().size(), 8u);
  for (const cli::CliOption& option : cli::CliOptionTable()) {
    const std::string name = option.name;
    // The newline and two spaces pin the name to the start of a line, and the space after it stops
    // a longer option from standing in: a line for --listing would not count for --list.
    EXPECT_NE(usage.find("\n  " + name + " "), std::string::npos) << name << " in the usage text";
    // The manual page escapes each hyphen: \-\-device.
    std::string escaped;
    for (const char c : name) {
      escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    EXPECT_NE(manual.str().find(escaped), std::string::npos) << name << " in the manual page";
  }
}

TEST(ParseCliOptions, EveryOptionOfTheTableIsTaken) {
  for (const cli::CliOption& option : cli::CliOptionTable()) {
    std::vector<std::string> args = {option.name};
    // A null argument marks an option that takes no value. The one value given to the others has
    // to suit them all: 5 is within --wait's 0 to 86400 and must also pass as a device path.
    if (option.argument != nullptr) {
      args.push_back("5");
    }
    EXPECT_EQ(cli::ParseCliOptions(args).error, "") << option.name;
    // The alias is parsed without a value, so this holds only while options that have an alias
    // take none.
    if (option.alias != nullptr) {
      EXPECT_EQ(cli::ParseCliOptions({option.alias}).error, "") << option.alias;
    }
  }
}

// The first entry has a port but no serial, the second a serial but no port, so both kinds of gap
// are covered. The quote in the serial needs escaping in JSON. Tests index into the list, so its
// order matters.
std::vector<cli::ListedController> TwoControllers() {
  cli::ListedController bootloader;
  bootloader.vendorId = 0x4B31;
  bootloader.productId = 0x9C02;
  bootloader.device = "/dev/hidraw0";
  bootloader.port = "1-1";
  cli::ListedController pad;
  pad.vendorId = 0x4B32;
  pad.productId = 0x7E21;
  pad.serial = "A\"1";
  pad.device = "/dev/hidraw12";
  return {bootloader, pad};
}

TEST(ControllerListing, NamesEachMode) {
  EXPECT_EQ(cli::ModeOf(0x4B31, 0x9C02), "bootloader");
  EXPECT_EQ(cli::ModeOf(0x4B32, 0x7E21), "application");
  EXPECT_EQ(cli::ModeOf(0x4B32, 0x7F30), "");  // the USB device the update-mode request uses
  EXPECT_EQ(cli::ModeOf(0x4B31, 0x7E21), "");
}

// A column is as wide as its longest cell or heading plus one space: /dev/hidraw12 has 13
// characters, so DEVICE is padded to 14. An unset serial or port shows as a dash.
TEST(ControllerListing, TableLinesUpItsColumns) {
  EXPECT_EQ(cli::ListingTable(TwoControllers()),
            "MODE        ID        SERIAL DEVICE        PORT\n"
            "bootloader  4b31:9c02 -      /dev/hidraw0  1-1\n"
            "application 4b32:7e21 A\"1    /dev/hidraw12 -\n");
  EXPECT_EQ(cli::ListingTable({}), "no controller is plugged in\n");
}

TEST(ControllerListing, ShowsADevicesOwnWordsEscaped) {
  // A serial number that would clear the screen, and one not in UTF-8: shown escaped in the
  // table, as valid UTF-8 in JSON.
  std::vector<cli::ListedController> controllers = TwoControllers();
  // The width is taken from the escaped text: these four bytes show as seven characters, so the
  // SERIAL column grows by one.
  controllers[0].serial = "\x1b[2J";
  // The literal is split because a hex escape takes in every hex digit that follows; in one piece,
  // the 1 would join b0.
  controllers[1].serial =
      "n\xb0"
      "1";
  EXPECT_EQ(cli::ListingTable(controllers),
            "MODE        ID        SERIAL  DEVICE        PORT\n"
            "bootloader  4b31:9c02 \\x1b[2J /dev/hidraw0  1-1\n"
            "application 4b32:7e21 n\\xb01  /dev/hidraw12 -\n");
  const std::string json = cli::ListingJson(controllers);
  EXPECT_NE(json.find(R"("serial":"\u001b[2J")"), std::string::npos) << json;
  // A lone 0xb0 is not valid UTF-8, so JSON carries the replacement character, while the table
  // still shows the byte's value.
  EXPECT_NE(json.find(R"("serial":"n\ufffd1")"), std::string::npos) << json;
}

TEST(ControllerListing, JsonGivesOneControllerALine) {
  EXPECT_EQ(
      cli::ListingJson(TwoControllers()),
      R"({"event":"controller","mode":"bootloader","vendor_id":"4b31","product_id":"9c02","serial":null,"device":"/dev/hidraw0","port":"1-1"})"
      "\n"
      R"({"event":"controller","mode":"application","vendor_id":"4b32","product_id":"7e21","serial":"A\"1","device":"/dev/hidraw12","port":null})"
      "\n");
  EXPECT_EQ(cli::ListingJson({}), "");
}

}  // namespace
