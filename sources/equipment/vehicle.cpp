// Vehicle records: their keys and the polar form of the attachment points (key 405).
#include "equipment/vehicle.h"

#include <cmath>
#include <numbers>

#include "equipment/key_entries.h"
#include "equipment/keyed_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Stores a vehicle's images, driving parameters and three tables of attachment points by field
// key. Both set and get first let tableKey sort out the point and pair keys, then test the driving
// range, then use a switch. Points and pairs are stored apart: a new point leaves its pair
// unchanged until key 405 is set, so 405 comes after the points.
constexpr const char *VehicleSet = "equipment::Vehicle::setField_impl";
constexpr const char *VehicleGet = "equipment::Vehicle::getField_impl";

// Where a point or pair key lies: its table, whether it is a pair, and the coordinate.
struct TableKey {
  int table = -1;
  bool pair = false;
  int coordinate = 0;
};

TableKey tableKey(int key) {
  switch (key) {
  case 402:
  case 403:
  case 404: return {0, false, key - 402};
  case 406:
  case 407: return {0, true, key - 406};
  case 408:
  case 409:
  case 410: return {1, false, key - 408};
  case 411:
  case 412: return {1, true, key - 411};
  case 413:
  case 414:
  case 415: return {2, false, key - 413};
  case 416:
  case 417: return {2, true, key - 416};
  // The default table of -1 marks a key outside the tables. By contrast, 412 gives table 1, a
  // pair, coordinate 1: the distance.
  default: return {};
  }
}

} // namespace

void Vehicle::setField_impl(int key, int v1, int v2, const STRING &) {
  if (const TableKey at = tableKey(key); at.table >= 0) {
    Table &table = tables[std::size_t(at.table)];
    // The limit is size, not the array length of 4: the second and third tables refuse index 2
    // although the array has room.
    if (v1 < 0 || std::size_t(v1) >= table.size) {
      warnKeyEntrySet(VehicleSet, key, v1, v2);
      return;
    }
    if (at.pair)
      table.pairs[std::size_t(v1)].angleDistance[std::size_t(at.coordinate)] = float(v2);
    else
      table.points[std::size_t(v1)].xyz[std::size_t(at.coordinate)] = float(v2);
    return;
  }
  if (key >= 387 && key <= 399) {
    driving[std::size_t(key - 387)] = v1;
    return;
  }
  switch (key) {
  // The number that imageFacts gives is kept, not the argument itself.
  case 23: image23 = imageFacts(v1).number; return;
  case 400: image400 = imageFacts(v1).number; return;
  case 401: image401 = imageFacts(v1).number; return;
  case 419: image419 = imageFacts(v1).number; return;
  case 420: image420 = imageFacts(v1).number; return;
  case 418: value418 = v1; return;
  case 421: flag421 = v1 == 1; return;
  case 405:
    for (Table &table : tables)
      for (std::size_t i = 0; i < table.size; ++i) {
        const float x = table.points[i].xyz[0], y = table.points[i].xyz[1];
        const float turn = float(std::atan2(double(y), double(x)));
        // Half a turn is 128 units: the point (0, 5) gives angle 64 and distance 5, and (0, -5)
        // gives angle -64. The third coordinate plays no part.
        const float angle = turn * 128.0f / std::numbers::pi_v<float>;
        const float distance = float(std::sqrt(double(x * x + y * y)));
        // This also overwrites pairs that were set directly through their own keys.
        table.pairs[i].angleDistance = {angle, distance};
      }
    return;
  default: warnSetNotAccepted(VehicleSet, key); return;
  }
}

int Vehicle::getField_impl(int key, int num) const {
  if (const TableKey at = tableKey(key); at.table >= 0) {
    const Table &table = tables[std::size_t(at.table)];
    if (num < 0 || std::size_t(num) >= table.size)
      return warnKeyEntryGet(VehicleGet, key, num, table.size);
    const std::size_t i = std::size_t(num), c = std::size_t(at.coordinate);
    return floatToInt(at.pair ? table.pairs[i].angleDistance[c] : table.points[i].xyz[c]);
  }
  if (key >= 387 && key <= 399)
    return driving[std::size_t(key - 387)];
  switch (key) {
  case 23: return image23;
  case 400: return image400;
  case 401: return image401;
  case 419: return image419;
  case 420: return image420;
  case 418: return value418;
  case 421: return flag421 ? 1 : 0;
  // A constant that can only be read: setting key 345 ends in the warning.
  case 345: return 1;
  default: return warnGetNotAccepted(VehicleGet, key);
  }
}

} // namespace equipment
