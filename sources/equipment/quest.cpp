// Quest steps, dialogs and sentences: stored values only; the processor gives them their meaning.
#include "equipment/quest.h"

#include "core/utils.h"
#include "equipment/key_warnings.h"

namespace equipment {

// Stores the fields of quest steps, dialogs and sentences by key number and builds the text keys
// that name these records. Each setter writes one member and each getter returns it, with flags
// turned into 1 or 0; no write here depends on an earlier one. The records hold no pointers to
// each other: a step or sentence is tied to its quest or dialog only by the prefix of its text
// key.
Quest::Quest() = default;
Quest::~Quest() = default;

STRING Quest::makeKey(int id) { return STRING("quest_") + utils::toString(id); }

// The suffix is added for step 0 too: quest 7 gives "quest_7_step_0", which differs from the plain
// "quest_7" of makeKey.
STRING Quest::makeStepKey(int id, int step) { return makeKey(id) + "_step_" + utils::toString(step); }

void Quest::setField_impl(int key, int fieldVal1, int, const STRING &text) {
  switch (key) {
  case 327: text327 = text; break;
  case 325: value325 = fieldVal1; break;
  case 326: value326 = fieldVal1; break;
  case EQUIPMENT_QUEST_LAST_STEP: lastStep = fieldVal1; break;
  case EQUIPMENT_QUEST_START_DIALOG: startDialog = fieldVal1; break;
  case EQUIPMENT_QUEST_DONE_DIALOG: doneDialog = fieldVal1; break;
  case EQUIPMENT_QUEST_STATUS3_DIALOG: status3Dialog = fieldVal1; break;
  case 381: value381 = fieldVal1; break;
  // Only exactly 1 sets a flag; 2 or -1 clears it just as 0 does. The other flags of this class
  // follow the same rule.
  case 336: flag336 = fieldVal1 == 1; break;
  case 341: flag341 = fieldVal1 == 1; break;
  case 441: flag441 = fieldVal1 == 1; break;
  case 444: flag444 = fieldVal1 == 1; break;
  case 500: flag500 = fieldVal1 == 1; break;
  default: warnSetNotAccepted("equipment::Quest::setField_impl", key); break;
  }
}

// The text of key 327 is not a number and has no case here, so asking for it through this method
// warns and returns -1.
int Quest::getField_impl(int key, int) const {
  switch (key) {
  case 325: return value325;
  case 326: return value326;
  case EQUIPMENT_QUEST_LAST_STEP: return lastStep;
  case EQUIPMENT_QUEST_START_DIALOG: return startDialog;
  case EQUIPMENT_QUEST_DONE_DIALOG: return doneDialog;
  case EQUIPMENT_QUEST_STATUS3_DIALOG: return status3Dialog;
  case 381: return value381;
  case 336: return flag336 ? 1 : 0;
  case 341: return flag341 ? 1 : 0;
  case 441: return flag441 ? 1 : 0;
  case 444: return flag444 ? 1 : 0;
  case 500: return flag500 ? 1 : 0;
  default: warnGetNotAccepted("equipment::Quest::getField_impl", key); return -1;
  }
}

STRING Quest::getStringField_impl(int key, int) const {
  if (key == 327)
    return text327;
  warnGetNotAccepted("equipment::Quest::getStringField_impl", key);
  return STRING();
}

Dialog::Dialog() = default;
Dialog::~Dialog() = default;

STRING Dialog::makeKey(int id) { return STRING("dialog_") + utils::toString(id); }

// Only the number is stored: no Sentence is created or dropped when the count changes.
void Dialog::setField_impl(int key, int fieldVal1, int, const STRING &) {
  if (key == EQUIPMENT_SENTENCE_COUNT)
    sentenceCount = fieldVal1;
  else
    warnSetNotAccepted("equipment::Dialog::setField_impl", key);
}

int Dialog::getField_impl(int key, int) const {
  if (key == EQUIPMENT_SENTENCE_COUNT)
    return sentenceCount;
  warnGetNotAccepted("equipment::Dialog::getField_impl", key);
  return -1;
}

Sentence::Sentence() = default;
Sentence::~Sentence() = default;

// The dialog's key is used unchanged as the prefix, so "dialog_4" and index 2 give
// "dialog_4_sentence_2". Pass the result of Dialog::makeKey, not a bare id.
STRING Sentence::makeKey(const STRING &dialogKey, int index) {
  return dialogKey + "_sentence_" + utils::toString(index);
}

void Sentence::setField_impl(int key, int fieldVal1, int, const STRING &text) {
  switch (key) {
  case 334: text334 = text; break;
  case 507: text507 = text; break;
  case 184: value184 = fieldVal1; break;
  case 333: value333 = fieldVal1; break;
  // An image without a direction: the index it keeps is never read.
  case 331: setImage(image331, fieldVal1, image331.direction); break;
  // This flag starts as true, unlike the three below, so a sentence that never gets this key reads
  // 1.
  case EQUIPMENT_SENTENCE_AUTO_NEXT: autoNext = fieldVal1 == 1; break;
  case 342: flag342 = fieldVal1 == 1; break;
  case 379: flag379 = fieldVal1 == 1; break;
  case 380: flag380 = fieldVal1 == 1; break;
  default: warnSetNotAccepted("equipment::Sentence::setField_impl", key); break;
  }
}

int Sentence::getField_impl(int key, int) const {
  switch (key) {
  case 184: return value184;
  case 333: return value333;
  // Only the image's number is returned; its direction cannot be read through this key.
  case 331: return image331.number;
  case EQUIPMENT_SENTENCE_AUTO_NEXT: return autoNext ? 1 : 0;
  case 342: return flag342 ? 1 : 0;
  case 379: return flag379 ? 1 : 0;
  case 380: return flag380 ? 1 : 0;
  default: warnGetNotAccepted("equipment::Sentence::getField_impl", key); return -1;
  }
}

// The two texts are separate members, and neither stands in for the other when it was never
// written.
STRING Sentence::getStringField_impl(int key, int) const {
  if (key == 334)
    return text334;
  if (key == 507)
    return text507;
  warnGetNotAccepted("equipment::Sentence::getStringField_impl", key);
  return STRING();
}

} // namespace equipment
