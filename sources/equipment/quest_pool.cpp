// Quest pools and NPC stories: stored values only.
#include "equipment/quest_pool.h"

#include "equipment/guarded_index.h"
#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// Stores and returns numbered fields for two record classes by switching on the key. NPCStory
// tries its own keys first and hands the rest to QuestPool, which warns about a key it does not
// know and answers a read of one with -1. Key 206 sets the length of list351 and key 351 writes an
// entry of it. Both classes report under PoolSet and PoolGet, so a warning raised by a story also
// names the pool's method.
constexpr const char *PoolSet = "equipment::QuestPool::setField_impl";
constexpr const char *PoolGet = "equipment::QuestPool::getField_impl";

} // namespace

QuestPool::QuestPool() = default;
QuestPool::~QuestPool() = default;

void QuestPool::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case 206: guardedResize(list351, fieldVal1, PoolSet, "206", fieldVal2); break;
  case 351:
    // The entry written becomes the last one: later entries are dropped.
    if (fieldVal1 < 0 || fieldVal1 >= MaxListLength) {
      warnIncorrectParameters(PoolSet, "351", fieldVal1, fieldVal2);
      break;
    }
    // With five entries, a write at 2 leaves three, while a write at 7 gives eight, with zeros at
    // 5 and 6. The range check has to come first, since a negative index would turn into a huge
    // unsigned one.
    list351.resize(std::size_t(fieldVal1) + 1);
    list351[std::size_t(fieldVal1)] = fieldVal2;
    break;
  case 356: value356 = fieldVal1; break;
  // Exactly 1 sets the flag; 2 or -1 clears it.
  case 449: flag449 = fieldVal1 == 1; break;
  default: warnSetNotAccepted(PoolSet, key); break;
  }
}

int QuestPool::getField_impl(int key, int num) const {
  switch (key) {
  case 206: return int(list351.size());
  case 351: return guardedGet(list351, num, PoolGet, "351");
  case 356: return value356;
  case 449: return flag449 ? 1 : 0;
  default: warnGetNotAccepted(PoolGet, key); return -1;
  }
}

NPCStory::NPCStory() = default;
NPCStory::~NPCStory() = default;

void NPCStory::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case 454: value454 = fieldVal1; break;
  case 452: guardedResize(list453, fieldVal1, PoolSet, "452", fieldVal2); break;
  case 453: guardedSet(list453, fieldVal1, fieldVal2, PoolSet, "453", fieldVal2); break;
  // The script supplies the number alone, so the present direction is passed back in to keep it.
  case EQUIPMENT_VID: setImage(image, fieldVal1, image.direction); break;
  case 352: value352 = fieldVal1; break;
  // The cast keeps the low eight bits: 256 is stored as 0, and -1 reads back as 255.
  case 354: byte354 = std::uint8_t(fieldVal1); break;
  default: QuestPool::setField_impl(key, fieldVal1, fieldVal2, text); break;
  }
}

int NPCStory::getField_impl(int key, int num) const {
  switch (key) {
  case 454: return value454;
  case 452: return int(list453.size());
  case 453: return guardedGet(list453, num, PoolGet, "453");
  case EQUIPMENT_VID: return image.number;
  case 352: return value352;
  case 354: return byte354;
  default: return QuestPool::getField_impl(key, num);
  }
}

} // namespace equipment
