#include "tests/wine/self_check.h"

#include <cstdio>
#include <cstring>

namespace wine_test {

namespace {
std::map<std::string, Case>& Cases() {
  static std::map<std::string, Case> cases;
  return cases;
}
}  // namespace

int& Failures() {
  static int failures = 0;
  return failures;
}

bool RegisterCase(const std::string& name, Case run) {
  Cases()[name] = std::move(run);
  return true;
}

}  // namespace wine_test

// test_wine.exe CASE [ARGUMENT]: runs one case; --list names them. Exit status 0 when every check
// held, 1 when one failed, 2 for an unknown case.
int main(int argc, char** argv) {
  auto& cases = wine_test::Cases();
  if (argc < 2 || std::strcmp(argv[1], "--list") == 0) {
    for (const auto& [name, run] : cases) {
      std::printf("%s\n", name.c_str());
    }
    return argc < 2 ? 2 : 0;
  }
  auto found = cases.find(argv[1]);
  if (found == cases.end()) {
    std::fprintf(stderr, "unknown case %s\n", argv[1]);
    return 2;
  }
  found->second(argc > 2 ? argv[2] : "");
  if (wine_test::Failures() != 0) {
    std::fprintf(stderr, "%s: %d check(s) failed\n", argv[1], wine_test::Failures());
    return 1;
  }
  std::printf("%s: passed\n", argv[1]);
  return 0;
}
