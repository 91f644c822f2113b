/*
 * Checks FindHidDevice against an emulated machine: tests plug devices, run one search and compare
 * the returned handle's path with the path of the device expected to win. Plug order sets the
 * interface index, so it decides which of several matches is found. The calls recorded by calls_
 * show how the search got there, and the emulated system's account shows whether sets, buffers or
 * handles were left open. Faults are injected after plugging and before the search.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "device/hid_locator.h"
#include "platform/win/common/interface_paths.h"
#include "tests/device/device_world.h"

namespace {

sim::HidDeviceOptions Ids(std::uint16_t vid, std::uint16_t pid) {
  sim::HidDeviceOptions o;
  o.vid = vid;
  o.pid = pid;
  return o;
}
sim::HidDeviceOptions Bootloader() {
  return Ids(BootloaderVid, BootloaderPid);
}
// Carries the right ids but cannot be opened, so the search has to go on to the next index instead
// of returning it.
sim::HidDeviceOptions HeldBootloader() {
  sim::HidDeviceOptions o = Bootloader();
  o.openable = false;
  return o;
}
// Unlike the held one, this leaves openable alone: the ids cannot be read, so it must not count as
// a match, and a handle opened to ask for them has to be closed again.
sim::HidDeviceOptions UnreadableBootloader() {
  sim::HidDeviceOptions o = Bootloader();
  o.attributesReadable = false;
  return o;
}

// The id is also the key by which HidPath looks the interface up, so it must be unique within a
// case.
struct Plugged {
  std::string id;
  sim::HidDeviceOptions options;
};

struct SearchCase {
  const char* name;
  std::vector<Plugged> devices;  // in plug order, which is interface index order
  std::string found;             // id of the interface returned, empty for none
  // GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
  // of its raw bytes.
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

// DeviceWorld already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HidSearch : public DeviceWorld, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(HidSearch, ReturnsTheFirstOpenableMatchAndLeavesNothingElseOpen) {
  for (const Plugged& p : GetParam().devices) {
    Plug(p.id, p.options);
  }
  const win::HANDLE handle = FindHidDevice(BootloaderVid, BootloaderPid);
  if (GetParam().found.empty()) {
    EXPECT_EQ(handle, nullptr);
  } else {
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(PathOf(handle), HidPath(GetParam().found));
  }
  // Runs for hits and misses alike: a null handle requires zero open device handles, any other
  // exactly one.
  ExpectOnlyResultLeftOpen(handle);
}

// In HeldOnePassedOver, "held" takes index 0 and fails to open, so "boot" at index 1 is returned.
// VendorMatchesOnly and ProductMatchesOnly each get one id right, which shows that both must
// match. The case names become test name suffixes, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HidSearch,
    ::testing::Values(
        SearchCase{"NothingPresent", {}, ""},
        SearchCase{"OnlyTheBootloader", {{"boot", Bootloader()}}, "boot"},
        SearchCase{
            "AfterOtherDevices",
            {{"mouse", Ids(0x046D, 0xC077)}, {"keys", Ids(0x04F2, 0x0112)}, {"boot", Bootloader()}},
            "boot"},
        SearchCase{"HeldByAnotherProcess", {{"boot", HeldBootloader()}}, ""},
        SearchCase{
            "HeldOnePassedOver", {{"held", HeldBootloader()}, {"boot", Bootloader()}}, "boot"},
        SearchCase{"VendorMatchesOnly", {{"odd", Ids(BootloaderVid, 0x9C03)}}, ""},
        SearchCase{"ProductMatchesOnly", {{"odd", Ids(0x4B30, BootloaderPid)}}, ""},
        SearchCase{"PadIsNotTheBootloader", {{"pad", Ids(PadVid, PadPid)}}, ""},
        SearchCase{"AttributesUnreadable", {{"boot", UnreadableBootloader()}}, ""},
        SearchCase{"UnreadableOnePassedOver",
                   {{"bad", UnreadableBootloader()}, {"boot", Bootloader()}},
                   "boot"},
        SearchCase{
            "LowerOfTwoMatches", {{"first", Bootloader()}, {"second", Bootloader()}}, "first"}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// The match at index 0 ends the search at once: one set is built and one path opened, so the
// second device is left untouched.
TEST_F(DeviceWorld, SecondOfTwoMatchesIsNeverOpened) {
  Plug("first", Bootloader());
  Plug("second", Bootloader());
  const win::HANDLE handle = FindHidDevice(BootloaderVid, BootloaderPid);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(calls_.Count("CreateFileA"), 1);
  EXPECT_EQ(calls_.Count("SetupDiGetClassDevsA"), 1);
}

// The bootloader sits at index 0 and does not match the pad's pair, so the search must go past it
// to index 1. This shows that the arguments decide the match, not a built-in pair.
TEST_F(DeviceWorld, FindsTheControllerInNormalModeByItsOwnPair) {
  Plug("boot", Bootloader());
  Plug("pad", Ids(PadVid, PadPid));
  const win::HANDLE handle = FindHidDevice(PadVid, PadPid);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(PathOf(handle), HidPath("pad"));
}

// The first enumeration that fails ends the search: later indexes are not tried.
TEST_F(DeviceWorld, MissEnumeratesOnePastTheLastInterface) {
  Plug("a", Ids(0x1111, 0x0001));
  Plug("b", Ids(0x1111, 0x0002));
  EXPECT_EQ(FindHidDevice(BootloaderVid, BootloaderPid), nullptr);
  // Each index builds and destroys a set of its own: indexes 0 and 1 reach "a" and "b", and index
  // 2 finds no interface, which makes three sets but only two opens.
  EXPECT_EQ(calls_.Count("SetupDiGetClassDevsA"), 3);
  EXPECT_EQ(calls_.Count("SetupDiDestroyDeviceInfoList"), 3);
  EXPECT_EQ(calls_.Count("CreateFileA"), 2);
  EXPECT_EQ(calls_.Count("CloseHandle"), 2);
  ExpectOnlyResultLeftOpen(nullptr);
}

// Indexes 0 to 126 are searched; a match at index 127 is never found, one at 126 is.
struct IndexCase {
  const char* name;
  int before;  // interfaces plugged ahead of the bootloader
  bool found;
  friend void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }
};

class SearchBound : public DeviceWorld, public ::testing::WithParamInterface<IndexCase> {};

// Interfaces count from 0, so the number plugged ahead is the bootloader's own index: with 126
// others they fill 0 to 125 and it lands on 126.
TEST_P(SearchBound, StopsAfterIndex126) {
  for (int i = 0; i < GetParam().before; ++i) {
    Plug("other" + std::to_string(i), Ids(0x2000, static_cast<std::uint16_t>(i)));
  }
  Plug("boot", Bootloader());
  const win::HANDLE handle = FindHidDevice(BootloaderVid, BootloaderPid);
  EXPECT_EQ(handle != nullptr, GetParam().found);
  // Starts below any valid index, so a search that enumerated nothing fails the comparison below.
  int highest = -1;
  for (const auto& call : calls_.Named("SetupDiEnumDeviceInterfaces")) {
    highest = std::max(highest, static_cast<int>(call.value));
  }
  // With 126 ahead the search stops at its match, index 126; with 127 ahead the match sits at 127,
  // but the highest index asked for is still 126.
  EXPECT_EQ(highest, GetParam().before > 126 ? 126 : GetParam().before);
  EXPECT_LE(calls_.Count("SetupDiGetClassDevsA"), 127);
  ExpectOnlyResultLeftOpen(handle);
}

INSTANTIATE_TEST_SUITE_P(Table, SearchBound,
                         ::testing::Values(IndexCase{"AtIndex126", 126, true},
                                           IndexCase{"AtIndex127", 127, false}),
                         [](const ::testing::TestParamInfo<IndexCase>& info) {
                           return info.param.name;
                         });

// With a single device that matches, most calls happen once, so each record can be checked by
// position. The size assertions come first because they guard the indexing after them.
TEST_F(DeviceWorld, SearchUsesTheAgreedRecordsAndOpenMode) {
  Plug("boot", Bootloader());
  const win::HANDLE handle = FindHidDevice(BootloaderVid, BootloaderPid);
  ASSERT_NE(handle, nullptr);

  EXPECT_EQ(calls_.lastClassGuid, win_common::kHidInterfaceGuid);
  const auto sets = calls_.Named("SetupDiGetClassDevsA");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].value, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
  ASSERT_EQ(calls_.interfaceCbSizes.size(), 1u);
  EXPECT_EQ(calls_.interfaceCbSizes[0], sizeof(win::SP_DEVICE_INTERFACE_DATA));
  // One entry although the detail call is made twice: the size query passes no record, so it has
  // no cbSize to note.
  ASSERT_EQ(calls_.detailCbSizes.size(), 1u);
  // cbSize is the size of the fixed structure, not of the longer buffer that also holds the path.
  EXPECT_EQ(calls_.detailCbSizes[0], sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  ASSERT_EQ(calls_.attributeSizes.size(), 1u);
  // Four bytes of size and three two-byte fields make 10, padded to 12 by the four-byte alignment.
  EXPECT_EQ(calls_.attributeSizes[0], 12u);

  // The detail buffer has exactly the reported size, is zero-filled, and is freed.
  const auto details = calls_.Named("SetupDiGetDeviceInterfaceDetailA");
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].record, nullptr);  // the size query
  const auto allocations = calls_.Named("LocalAlloc");
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0].flags, win::LPTR);
  EXPECT_EQ(allocations[0].value, details[0].value);
  EXPECT_EQ(details[1].record, allocations[0].record);
  EXPECT_EQ(details[1].value, details[0].value);
  const auto frees = calls_.Named("LocalFree");
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].record, allocations[0].record);

  const auto opens = calls_.Named("CreateFileA");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].value, win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(calls_.accessOfLastOpen, win::GENERIC_READ | win::GENERIC_WRITE);
  // Sharing both ways lets the open succeed while another program has the device open for reading
  // or writing, provided that program shares it too.
  EXPECT_EQ(calls_.shareOfLastOpen, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE);
  EXPECT_EQ(calls_.dispositionOfLastOpen, win::OPEN_EXISTING);
}

// Failing system calls pass over their index; the search goes on with the next one.
struct SystemFaultCase {
  const char* name;
  void (*inject)(sim::SystemFaults&);
  friend void PrintTo(const SystemFaultCase& c, std::ostream* os) { *os << c.name; }
};

class HidSearchSystemFault : public DeviceWorld,
                             public ::testing::WithParamInterface<SystemFaultCase> {};

// Both devices match, so without a fault "first" would be returned. Getting "second" shows that
// the failure cost index 0 alone, and the closing check shows that the abandoned index released
// what it had taken.
TEST_P(HidSearchSystemFault, PassesOverTheFirstInterfaceOnly) {
  Plug("first", Bootloader());
  Plug("second", Bootloader());
  GetParam().inject(driver_.system().Faults());
  const win::HANDLE handle = FindHidDevice(BootloaderVid, BootloaderPid);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(PathOf(handle), HidPath("second"));
  ExpectOnlyResultLeftOpen(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HidSearchSystemFault,
    ::testing::Values(SystemFaultCase{"SetNotBuilt",
                                      [](sim::SystemFaults& f) {
                                        f.classDevsFails = {0, 1};
                                      }},
                      // No room for the detail record's fixed part: the record is never written.
                      SystemFaultCase{"DetailSizeZero",
                                      [](sim::SystemFaults& f) {
                                        f.sizeQueryReportsZero = {0, 1};
                                      }},
                      SystemFaultCase{"AllocationFails",
                                      [](sim::SystemFaults& f) {
                                        f.allocationFails = {0, 1};
                                      }}),
    [](const ::testing::TestParamInfo<SystemFaultCase>& info) { return info.param.name; });

// A reported size of zero must stop the index before allocation: no buffer is requested, no cbSize
// is written and no path is opened.
TEST_F(DeviceWorld, DetailSizeZeroAllocatesNothingAndWritesNothing) {
  Plug("boot", Bootloader());
  driver_.system().Faults().sizeQueryReportsZero = {0, -1};
  EXPECT_EQ(FindHidDevice(BootloaderVid, BootloaderPid), nullptr);
  EXPECT_EQ(calls_.Count("LocalAlloc"), 0);
  EXPECT_TRUE(calls_.detailCbSizes.empty());
  EXPECT_EQ(calls_.Count("CreateFileA"), 0);
  ExpectOnlyResultLeftOpen(nullptr);
}

}  // namespace
