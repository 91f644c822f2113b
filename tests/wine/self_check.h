// A very small self-checking harness for the test programs that run under Wine (there is no
// GoogleTest built for Windows here): CHECK records a failure with its place and goes on; each case
// is a function, run by name, one case per process.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace wine_test {

int& Failures();

#define CHECK(condition)                                                                 \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++::wine_test::Failures();                                                         \
    }                                                                                    \
  } while (false)

using Case = std::function<void(const std::string& argument)>;
// Registers a case at start-up; returns true so that it can initialise a static.
bool RegisterCase(const std::string& name, Case run);

}  // namespace wine_test
