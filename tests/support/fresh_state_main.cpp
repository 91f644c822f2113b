// The main of the test programs. A program may run all its cases in one process, so every case
// starts from a fresh process's state: the reset runs before the case's fixture is even made,
// since fixtures build their worlds and windows in their constructors.
#include <gtest/gtest.h>

#include "tests/support/process_state.h"

namespace {

class FreshProcessState : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& /*test*/) override {
    testing_support::ResetProcessState();
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return RUN_ALL_TESTS();
}
