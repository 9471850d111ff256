// The window's table of 64-bit keys: a frame that writes its lists in place erases the
// hitbox ids it wrote over, one at a time, among the ones that stay.
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "../../src/window/u64_table.hpp"

namespace u64_table_test {

using ui::detail::U64Table;

// Every key of `model` is found with its value, and none of `absent` is.
void expect_holds(const U64Table<int>& table, const std::unordered_map<std::uint64_t, int>& model,
                  const std::vector<std::uint64_t>& absent) {
  EXPECT_EQ(table.size(), model.size());
  for (const auto& [key, value] : model) {
    const int* found = table.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, value) << key;
  }
  for (std::uint64_t key : absent)
    if (!model.contains(key)) EXPECT_EQ(table.find(key), nullptr) << key;
}

// Inserts and erases at random, as frames do with ids that count up, against a map: the
// keys that stay are found after each erase, however the runs of slots they stood in
// were laid, also after the table grew and when the empty-slot key 0 comes and goes.
TEST(U64Table, KeysStayFoundAcrossErasesAmongThem) {
  struct Case {
    const char* keys;
    std::uint64_t range; // drawn below it, or from all keys at 0
    bool counting;
  };
  for (const Case& c : {Case{"counting ids", 0, true}, Case{"a narrow range with 0", 300, false},
                        Case{"spread keys", 0, false}}) {
    SCOPED_TRACE(c.keys);
    std::mt19937_64 random(7);
    U64Table<int> table;
    std::unordered_map<std::uint64_t, int> model;
    std::vector<std::uint64_t> seen;
    std::uint64_t next = 1;
    for (int round = 0; round < 40; ++round) {
      for (int i = 0; i < 30; ++i) {
        const std::uint64_t key = c.counting ? next++ : c.range ? random() % c.range : random();
        const int value = static_cast<int>(random() % 1000);
        table.insert(key, value);
        model[key] = value;
        seen.push_back(key);
      }
      // About as many erased as inserted, so that the table stays at its size.
      for (int i = 0; i < 28 && !model.empty(); ++i) {
        const std::uint64_t key = seen[random() % seen.size()];
        table.erase(key);
        model.erase(key);
      }
      expect_holds(table, model, seen);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

} // namespace u64_table_test
