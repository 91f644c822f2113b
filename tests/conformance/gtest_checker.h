// The seam rules as GoogleTest cases: a rule's failures become the case's, and a rule the world
// cannot provide is skipped with the world's reason.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/conformance/seam_rules.h"

namespace conformance {

class GTestChecker : public Checker {
 public:
  void Fail(const std::string& what, const char* file, int line) override {
    ADD_FAILURE_AT(file, line) << what;
  }
};

inline std::vector<std::string> RuleNames() {
  std::vector<std::string> names;
  for (const Rule& rule : Rules()) {
    names.emplace_back(rule.name);
  }
  return names;
}

// Runs the rule of this name in world.
inline void RunRule(World& world, const std::string& name) {
  const std::string lacks = world.Lacks(name);
  if (!lacks.empty()) {
    GTEST_SKIP() << world.Name() << " cannot provide " << name << ": " << lacks;
  }
  GTestChecker checker;
  for (const Rule& rule : Rules()) {
    if (name == rule.name) {
      rule.check(world, checker);
      return;
    }
  }
  FAIL() << "no rule " << name;
}

// Test names of GoogleTest allow no '-'.
inline std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    c = c == '-' ? '_' : c;
  }
  return name;
}

}  // namespace conformance
