// The Linux device system's tests run under umockdev's preload library, which points /sys, /dev
// and udev's announcements at each test's bed. Started without it (from ctest or by hand), the
// program starts itself again with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

bool Preloaded() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr &&
         std::string(preload).find("libumockdev-preload") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Preloaded()) {
    const char* existing = std::getenv("LD_PRELOAD");
    std::string preload = kPreload;
    if (existing != nullptr && *existing != '\0') {
      preload += ":";
      preload += existing;
    }
    setenv("LD_PRELOAD", preload.c_str(), 1);
    // A sanitizer's runtime wants to be loaded first; the preload library comes before it here.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS",
           (asan.empty() ? "" : asan + ":").append("verify_asan_link_order=0").c_str(), 1);
    execv("/proc/self/exe", argv);
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
