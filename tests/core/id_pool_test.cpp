#include <gtest/gtest.h>

#include <cstdint>

#include "core/id_pool.h"

namespace {

TEST(IdPool, ReusesLowestReleasedAndMovesTheCounterBack) {
  core::IdPool<int> pool(1, 1);
  EXPECT_EQ(pool.acquire(), 1);
  EXPECT_EQ(pool.acquire(), 2);
  EXPECT_EQ(pool.acquire(), 3);
  pool.release(2);
  EXPECT_EQ(pool.acquire(), 2);
  pool.release(3);
  EXPECT_EQ(pool.acquire(), 3);
  pool.release(0); // below the first valid id
  pool.release(9); // never handed out
  pool.release(1);
  pool.release(1); // twice
  pool.release(2);
  pool.release(3); // the newest: the counter falls over 2 and 1 as well
  EXPECT_EQ(pool.next(), 1);
  EXPECT_EQ(pool.acquire(), 1);

  core::IdPool<std::uint64_t> ids(0, 0);
  EXPECT_EQ(ids.acquire(), 0u);
  ids.release(0);
  EXPECT_EQ(ids.acquire(), 0u);
}

} // namespace
