#include "shell/answer_store.h"

#include <gtest/gtest.h>

#include <set>

namespace zarno::shell {
namespace {

using namespace std::chrono_literals;

TEST(AnswerStore, HandsEachAnswerOnceToItsOwnPageLoad) {
  AnswerStore store;
  const auto now = AnswerStore::Clock::now();
  auto a = store.keep(1, "[\"a\"]", now);
  auto b = store.keep(1, "[\"b\"]", now);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), 36u);
  EXPECT_FALSE(store.take(*a, 2)) << "another page load may not read it";
  const std::string guessed = (a->front() == '0' ? "1" : "0") + a->substr(1);
  EXPECT_FALSE(store.take(guessed, 1)) << "nor a guessed token";
  EXPECT_EQ(store.take(*a, 1), "[\"a\"]");
  EXPECT_FALSE(store.take(*a, 1)) << "a token is good for one read";
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.take(*b, 1), "[\"b\"]");
  EXPECT_EQ(store.size(), 0u);
}

TEST(AnswerStore, AnswersNeverFetchedAreDropped) {
  AnswerStore store;
  const auto start = AnswerStore::Clock::now();
  auto old_load = store.keep(1, "1", start);
  auto current = store.keep(2, "2", start);
  ASSERT_TRUE(old_load && current);
  store.drop_other_loads(2);  // the page reloaded before fetching
  EXPECT_EQ(store.size(), 1u);
  EXPECT_FALSE(store.take(*old_load, 1));
  // A fetch that never came (failed, cancelled): gone once it is older than its lifetime.
  auto late = store.keep(2, "3", start + kAnswerLifetime + 1s);
  ASSERT_TRUE(late);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_FALSE(store.take(*current, 2));
  EXPECT_EQ(store.take(*late, 2), "3");
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) tokens.insert(*store.keep(2, "x", start));
  EXPECT_EQ(tokens.size(), 100u);
  store.clear();
  EXPECT_EQ(store.size(), 0u);
}

}  // namespace
}  // namespace zarno::shell
