#include "roadcentre/id_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace tav {
namespace {

AcDbObjectId idOf(std::int64_t value) {
  AcDbObjectId id;
  id.setFromOldId(value);
  return id;
}

// Random inserts and erases against std::set, with ids that share their low
// bits (as addresses do) and crowd few slots, so that probe runs form and
// erasing from their middle must keep the rest findable.
TEST(IdSetTest, AgreesWithAnOrderedSetThroughInsertsAndErases) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int> pick(0, 299);
  std::vector<std::int64_t> values{0};  // the null id among them
  for (int i = 1; i < 300; ++i) values.push_back(static_cast<std::int64_t>(i) << 20);
  IdSet set;
  std::set<std::int64_t> expected;
  for (int step = 0; step < 20000; ++step) {
    const std::int64_t value = values[static_cast<std::size_t>(pick(random))];
    if (random() % 3 == 0) {
      set.erase(idOf(value));
      expected.erase(value);
    } else {
      ASSERT_EQ(set.insert(idOf(value)), expected.insert(value).second) << "step " << step;
    }
    ASSERT_EQ(set.size(), expected.size()) << "step " << step;
    if (step % 97 == 0) {
      for (const std::int64_t v : values) {
        ASSERT_EQ(set.contains(idOf(v)), expected.count(v) == 1) << "step " << step;
      }
    }
  }
  set.release();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_FALSE(set.contains(idOf(values[5])));
  EXPECT_FALSE(set.contains(AcDbObjectId::kNull));
  EXPECT_TRUE(set.insert(idOf(values[5])));
}

}  // namespace
}  // namespace tav
