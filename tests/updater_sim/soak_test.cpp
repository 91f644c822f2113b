// The soak of tools/soak_updater_sim.py in the test suite: a few hundred seeded fault plans of the
// built-in controller, each of which must end in a defined state (a verified success, a failure,
// or no result), never a false success, a crash, a hang or a broken model. The tool judges each
// run; a bad one is named by its seed, and the tool's output says how to replay it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct SeedBlock {
  int first;
  int runs;
};

class Soak : public ::testing::TestWithParam<SeedBlock> {};

TEST_P(Soak, EveryFaultPlanEndsInADefinedState) {
#ifndef UPDATER_SIM_PATH
  GTEST_SKIP() << "updater-sim is not built";
#else
  // Named by the build: a path made from __FILE__ depends on where the compiler was started
  // (ccache makes it relative), and the test runs from its own folder.
  const fs::path tool = UPDATER_SOAK_TOOL;
  ASSERT_TRUE(fs::exists(tool)) << tool;
  const std::string command =
      "python3 '" + tool.string() + "' --program '" UPDATER_SIM_PATH "' --first-seed " +
      std::to_string(GetParam().first) + " --runs " + std::to_string(GetParam().runs) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, n);
  }
  const int raw = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out;
  EXPECT_NE(out.find(" runs, seeds " + std::to_string(GetParam().first) + " to "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  bad: 0\n"), std::string::npos) << out;
#endif
}

// Three hundred plans in blocks, so that each block's process has its own time limit.
INSTANTIATE_TEST_SUITE_P(SeededFaultPlans, Soak,
                         ::testing::Values(SeedBlock{1, 100}, SeedBlock{101, 100},
                                           SeedBlock{201, 100}),
                         [](const auto& info) {
                           return "seeds_" + std::to_string(info.param.first) + "_to_" +
                                  std::to_string(info.param.first + info.param.runs - 1);
                         });

}  // namespace
