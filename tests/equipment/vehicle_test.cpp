// Vehicle records: images, point tables with their polar form, and the driving parameters.
#include <gtest/gtest.h>

#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "equipment/vehicle.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace {

using Record = equipment::Storage::Record;

// The set helper writes to the storage's current item, so a test has to call insert before it.
class Vehicles : public ::testing::Test {
protected:
  // A new record becomes the current item, which is how it can be fetched right after the insert.
  Record insert() {
    equipment::insertEquipment(136, 65, STRING("car"));
    return store.getCurrentItem();
  }
  void set(int key, int v1, int v2 = 0) { store.setCurrentItemField(key, v1, v2, STRING()); }

  equipment::Storage store;
  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
};

TEST_F(Vehicles, FreshValuesAndKeys) {
  const Record v = insert();
  EXPECT_EQ(v->getTypeName(), "vehicle");
  for (int key : {23, 400, 401, 419, 420})
    EXPECT_EQ(v->getField(key, 0), -1) << key;
  for (int key = 387; key <= 399; ++key)
    EXPECT_EQ(v->getField(key, 0), 0) << key;
  for (int key : {402, 403, 404, 406, 407})
    EXPECT_EQ(v->getField(key, 3), 0) << key;
  EXPECT_EQ(v->getField(418, 0), 0);
  EXPECT_EQ(v->getField(421, 0), 0);
  EXPECT_EQ(v->getField(345, 0), 1);
  // Counts just the unknown-key warnings, which shows that each key read above is one the class
  // answers.
  EXPECT_EQ(log.count("not implemeted"), 0);
  set(387, 1500);
  EXPECT_EQ(v->getField(387, 0), 1500);
  set(400, 2);
  set(401, 40);
  EXPECT_EQ(v->getField(400, 0), 2);
  // The number 40 lies outside the test's image table, so the read gives -1, the same as for an
  // image never set.
  EXPECT_EQ(v->getField(401, 0), -1) << "a number that names no image";
  set(345, 0);
  EXPECT_TRUE(log.has("equipment::Vehicle::setField_impl not implemeted set for fieldKey = 345 !", core::LOG_WARNING));
  // Key 345 can be read but not written: the attempt logs a warning and the value stays 1.
  EXPECT_EQ(v->getField(345, 0), 1);
  // Key 405 is the opposite, a command that can be written and has nothing to read.
  EXPECT_EQ(v->getField(405, 0), -1);
  EXPECT_TRUE(log.has("equipment::Vehicle::getField_impl not implemeted get for fieldKey = 405 !"));
  set(408, 2, 5);
  EXPECT_TRUE(log.has("equipment::Vehicle::setField_implIncorrect parameters fieldKey = 408 fieldVal1 = 2"))
      << "table B has two points";
}

TEST_F(Vehicles, PolarFormOfThePoints) {
  const Record v = insert();
  // Point (x, y) of a table's point key pair, and the angle and distance key 405 gives it.
  struct Case {
    int xKey, yKey, angleKey, distanceKey, point, x, y, angle, distance;
  } cases[] = {
      {402, 403, 406, 407, 0, 10, 10, 32, 14},  {402, 403, 406, 407, 1, -10, 0, 128, 10},
      {402, 403, 406, 407, 2, 0, -10, -64, 10}, {402, 403, 406, 407, 3, 0, 0, 0, 0},
      {408, 409, 411, 412, 1, 3, 4, 37, 5},     {413, 414, 416, 417, 0, 0, 0, 0, 0},
  };
  // The points of the three tables go in first, because the single write to key 405 afterwards
  // computes the angles and distances for them together.
  for (const Case &c : cases) {
    set(c.xKey, c.point, c.x);
    set(c.yKey, c.point, c.y);
  }
  set(404, 0, 99);
  set(405, 0);
  for (const Case &c : cases) {
    // A full turn is 256 steps, so (10, 10) at 45 degrees gives 32 and (0, -10) gives -64.
    // Fractions are cut off: (3, 4) lies at 53.13 degrees, which is 37.8 steps and reads as 37,
    // and the distance 14.14 of (10, 10) reads as 14. The point (0, 0) gives 0 for both.
    EXPECT_EQ(v->getField(c.angleKey, c.point), c.angle) << c.xKey << " point " << c.point;
    EXPECT_EQ(v->getField(c.distanceKey, c.point), c.distance) << c.xKey << " point " << c.point;
  }
}

} // namespace
