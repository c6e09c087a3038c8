// The template layer's keys: entries and sizes through the index guard, rows found by id.
#include "equipment/template_layer.h"

#include "equipment/guarded_index.h"
#include "equipment/key_entries.h"

namespace equipment {
namespace {

// Maps numbered keys to the values of a template record: per-level lists, a row table held as ten
// parallel columns, three more lists of one shared length, one separate list and single settings.
// Lists have to be sized before entries are stored: the row table by key 277, the others by keys
// 369 and 371, and the per-level lists by setLevelCount, as no key here sizes them. Rows can be
// read by position or, through keys 283 to 287, by row id. Both set and get tell the caller when a
// key does not belong to the layer.
constexpr const char *templateLayerSetWhere = "equipment::BaseTemplate::setField_impl";
constexpr const char *templateLayerGetWhere = "equipment::BaseTemplate::getField_impl";

// Keeps the low eight bits: 300 becomes 44 and -1 becomes 255.
std::uint8_t lowByte(int value) { return std::uint8_t(std::uint32_t(value) & 0xFF); }

// Adds the setter's label, so that a case names just the list, key, index and value. The last
// argument is the number as the script sent it, which for flags and bytes can differ from the
// value stored.
template <class List, class Value>
void setEntry(List &list, int key, int index, const Value &value, int fieldVal2) {
  setKeyEntry(list, templateLayerSetWhere, key, index, value, fieldVal2);
}

template <class List>
int getEntry(const List &list, int key, int num) {
  return getKeyEntry(list, templateLayerGetWhere, key, num);
}

} // namespace

bool TemplateLayer::resizeRows(int count) {
  // The count is checked once, before any column changes, so a refused count leaves the whole
  // table as it was. Equal lengths matter because byId finds a row in rowIds and uses its position
  // in another column without a further check.
  if (!acceptedLength(count, templateLayerSetWhere, "fieldKey = 277", 0))
    return false;
  const std::size_t n = std::size_t(count);
  rowIds.resize(n);
  rowFlags279.resize(n);
  rowFlags280.resize(n);
  rowBytes589.resize(n);
  rowValues281.resize(n);
  rowValues282.resize(n);
  rowValues313.resize(n);
  rowValues314.resize(n);
  rowValues315.resize(n);
  rowValues316.resize(n);
  return true;
}

bool TemplateLayer::set(int key, int v1, int v2) {
  switch (key) {
  case 220: setEntry(level220, key, v1, v2, v2); return true;
  case 222: setEntry(level222, key, v1, v2, v2); return true;
  case 223: setEntry(level223, key, v1, v2, v2); return true;
  case 224: setEntry(level224, key, v1, v2, v2); return true;
  // The result of resizeRows is dropped on purpose of the return value's meaning: true says that
  // the key belongs to the layer, not that the value was accepted.
  case 277: resizeRows(v1); return true;
  case 278: setEntry(rowIds, key, v1, v2, v2); return true;
  // The comparison stores 0 or 1, so a value of 2 is kept as 0 and reads need no conversion.
  case 279: setEntry(rowFlags279, key, v1, std::uint8_t(v2 == 1), v2); return true;
  case 280: setEntry(rowFlags280, key, v1, std::uint8_t(v2 == 1), v2); return true;
  case 589: setEntry(rowBytes589, key, v1, lowByte(v2), v2); return true;
  case 281: setEntry(rowValues281, key, v1, v2, v2); return true;
  case 282: setEntry(rowValues282, key, v1, v2, v2); return true;
  case 313: setEntry(rowValues313, key, v1, v2, v2); return true;
  case 314: setEntry(rowValues314, key, v1, v2, v2); return true;
  case 315: setEntry(rowValues315, key, v1, v2, v2); return true;
  case 316: setEntry(rowValues316, key, v1, v2, v2); return true;
  case 369: guardedResize(list370, v1, templateLayerSetWhere, "fieldKey = 369", v2); return true;
  case 370: setEntry(list370, key, v1, v2, v2); return true;
  case 371:
    // As with the row table, one check covers the three lists, so they change length together or
    // not at all.
    if (acceptedLength(v1, templateLayerSetWhere, "fieldKey = 371", v2)) {
      list372.resize(std::size_t(v1));
      list373.resize(std::size_t(v1));
      list374.resize(std::size_t(v1));
    }
    return true;
  case 372: setEntry(list372, key, v1, v2, v2); return true;
  case 373: setEntry(list373, key, v1, v2, v2); return true;
  case 374: setEntry(list374, key, v1, v2, v2); return true;
  case 238: value238 = v1; return true;
  case 427: value427 = v1; return true;
  case 620: value620 = v1; return true;
  case 621: value621 = v1; return true;
  case 360: byte360 = lowByte(v1); return true;
  case 385: byte385 = lowByte(v1); return true;
  case 428: byte428 = lowByte(v1); return true;
  case 274: byte274 = lowByte(v1); return true;
  case 275: byte275 = lowByte(v1); return true;
  case 276: byte276 = lowByte(v1); return true;
  case 483: byte483 = lowByte(v1); return true;
  case 484: byte484 = lowByte(v1); return true;
  case 324: byte324 = lowByte(v1); return true;
  case 542: byte542 = lowByte(v1); return true;
  case 318: flag318 = v1 == 1; return true;
  case 320: flag320 = v1 == 1; return true;
  case 386: flag386 = v1 == 1; return true;
  case 466: flag466 = v1 == 1; return true;
  case 617: flag617 = v1 == 1; return true;
  default: return false;
  }
}

std::size_t TemplateLayer::findRow(int id) const {
  // The search runs from the front, so with duplicate ids the lowest row wins.
  for (std::size_t row = 0; row < rowIds.size(); ++row)
    if (rowIds[row] == id)
      return row;
  return 0;
}

template <class Column>
int TemplateLayer::byId(const Column &column, int id) const {
  // The empty check has to come first, because findRow answers 0 for a table without rows and
  // column[0] would then be out of bounds.
  return column.empty() ? 0 : int(column[findRow(id)]);
}

std::optional<int> TemplateLayer::get(int key, int num) const {
  switch (key) {
  case 220: return getEntry(level220, key, num);
  case 222: return getEntry(level222, key, num);
  case 223: return getEntry(level223, key, num);
  case 224: return getEntry(level224, key, num);
  // The id column stands for all ten, since resizeRows keeps them at one length.
  case 277: return int(rowIds.size());
  case 278: return getEntry(rowIds, key, num);
  case 279: return getEntry(rowFlags279, key, num);
  case 280: return getEntry(rowFlags280, key, num);
  case 589: return getEntry(rowBytes589, key, num);
  case 281: return getEntry(rowValues281, key, num);
  case 282: return getEntry(rowValues282, key, num);
  case 313: return getEntry(rowValues313, key, num);
  case 314: return getEntry(rowValues314, key, num);
  case 315: return getEntry(rowValues315, key, num);
  case 316: return getEntry(rowValues316, key, num);
  // From here to key 287, num is a row id, not a position. With ids 10, 20, 30 and rowValues315
  // holding 1, 2, 3, key 283 with 20 gives 2, the same entry that key 315 reads at index 1. An
  // unknown id such as 99 gives 1, the value of the first row.
  case 283: return byId(rowValues315, num);
  case 284: return byId(rowValues313, num);
  case 285: return byId(rowValues314, num);
  case 286: return byId(rowFlags279, num);
  case 287: return byId(rowFlags280, num);
  case 288:
    // Tells whether any row has its flag 280 set; num is ignored and a table without rows gives 0.
    for (std::uint8_t flag : rowFlags280)
      if (flag)
        return 1;
    return 0;
  case 369: return int(list370.size());
  case 370: return getEntry(list370, key, num);
  case 371: return int(list372.size());
  case 372: return getEntry(list372, key, num);
  case 373: return getEntry(list373, key, num);
  case 374: return getEntry(list374, key, num);
  case 238: return value238;
  case 427: return value427;
  case 620: return value620;
  case 621: return int(value621);
  case 360: return byte360;
  case 385: return byte385;
  case 428: return byte428;
  case 274: return byte274;
  case 275: return byte275;
  case 276: return byte276;
  case 483: return byte483;
  case 484: return byte484;
  case 324: return byte324;
  case 542: return byte542;
  case 318: return flag318 ? 1 : 0;
  case 320: return flag320 ? 1 : 0;
  case 386: return flag386 ? 1 : 0;
  case 466: return flag466 ? 1 : 0;
  case 617: return flag617 ? 1 : 0;
  // An empty optional is needed because any integer may be a stored value: value620, for one,
  // starts at -1.
  default: return std::nullopt;
  }
}

void TemplateLayer::setLevelCount(int n) {
  // The extra entry makes both 0 and n valid indexes: n = 5 gives six entries, 0 to 5. A smaller n
  // drops the entries above it and keeps the rest.
  const std::size_t size = std::size_t(n + 1);
  level222.resize(size);
  level223.resize(size);
  level224.resize(size);
  level220.resize(size);
}

} // namespace equipment
