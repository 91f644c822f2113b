// Components and string lists: ownership, lookup by name, line splitting.
#include <gtest/gtest.h>

#include "platform/widgets/classes.h"
#include "platform/widgets/strings.h"

namespace {

// Adds its name to gone_ when it is destroyed, so a test can read the order of destruction from
// the vector. The destructor body runs before TComponent's own destructor, so Name() can still be
// called there.
class TCounted : public TComponent {
 public:
  TCounted(TComponent* owner, std::string name, std::vector<std::string>& gone)
      : TComponent(owner), gone_(gone) {
    SetName(std::move(name));
  }
  ~TCounted() override { gone_.push_back(Name()); }

 private:
  // Held by reference: the vector has to outlive every TCounted that writes to it.
  std::vector<std::string>& gone_;
};

TEST(Component, TheOwnerFindsByNameAndDestroysWhatItOwnsNewestFirst) {
  // Declared outside the inner block because the components still write to it while owner is being
  // destroyed at the block's end.
  std::vector<std::string> gone;
  {
    TComponent owner(nullptr);
    auto* a = new TCounted(&owner, "Alpha", gone);
    auto* b = new TCounted(&owner, "Beta", gone);
    auto* c = new TCounted(b, "Gamma", gone);
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.FindComponent("alpha"), a);
    EXPECT_EQ(owner.FindComponent("BETA"), b);
    EXPECT_EQ(owner.FindComponent("Gamma"), nullptr);  // owned by Beta, not by owner
    EXPECT_EQ(owner.FindComponent(""), nullptr);
    EXPECT_EQ(b->FindComponent("gamma"), c);
    delete a;  // a component that goes leaves its owner's list
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.FindComponent("Alpha"), nullptr);
  }
  // Alpha comes first through the explicit delete. At the end of the block owner destroys Beta,
  // whose destructor body notes its name before its TComponent part destroys Gamma.
  EXPECT_EQ(gone, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

struct SplitCase {
  const char* text;
  std::vector<std::string> lines;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.text);
}

class StringsSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StringsSplit, SetTextSplitsAtLineBreaks) {
  TStringList list;
  // An earlier line, so the count below also shows that SetText replaces the content and does not
  // append.
  list.Add("old");
  list.SetText(GetParam().text);
  // Must stop the test on a mismatch, since the loop uses the list's count to index the expected
  // lines.
  ASSERT_EQ(list.Count(), static_cast<int>(GetParam().lines.size()));
  for (int i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list[i], GetParam().lines[static_cast<std::size_t>(i)]);
  }
}

// A final line break ends the last line and opens no new one, so "a\r\nb\r\n" gives two lines and
// "\r\n" a single empty one. A lone \r is ordinary text.
INSTANTIATE_TEST_SUITE_P(Texts, StringsSplit,
                         ::testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}},
                                           SplitCase{"a\r\nb\r\n", {"a", "b"}},
                                           SplitCase{"a\nb", {"a", "b"}},
                                           SplitCase{"a\n\nb\n", {"a", "", "b"}},
                                           SplitCase{"\r\n", {""}}, SplitCase{"a\rb\n", {"a\rb"}}));

TEST(Strings, TextJoinsAndAnIndexOutsideThrows) {
  TStringList list;
  list.Add("one");
  list.Add("two");
  EXPECT_EQ(list.Text(), "one\r\ntwo\r\n");
  TStringList copy;
  copy.Assign(list);
  EXPECT_EQ(copy.Strings(1), "two");
  // With two lines the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(list.Strings(2), Exception);
  EXPECT_THROW(list.Strings(-1), Exception);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
