// A sprite's command lists and integer list: filling, searching, copying and their saved text forms.
#include "world/sprite/sprite.h"

namespace {

// There are four command lists, so valid numbers run from 0 to 3; PushAction drops a command for
// any other number.
bool isListIndex(int n) { return n >= 0 && n < 4; }

// An ACT_MARKER with a nonzero parameter is an ordinary command and does not count as the marker.
bool isMarker(const ACT &act) { return act.cmd == ACT_MARKER && act.p1 == 0 && act.p2 == 0 && act.p3 == 0; }

} // namespace

void SPRITE::PushAction(int list, int cmd, int p1, int p2, int p3) {
  if (!isListIndex(list))
    return;
  GetExtData()->lists[list].append(ACT{cmd, p1, p2, p3});
}

void SPRITE::InsertActionAtFront(int cmd, int p1, int p2, int p3) {
  GetExtData()->lists[0].insert(0, ACT{cmd, p1, p2, p3});
}

// The first marker in list 0 decides the place: [A, marker, B] becomes [A, marker, new, B].
// Without a marker `at` stays 0 and the command goes to the front.
void SPRITE::InsertActionAfterMarker(int cmd, int p1, int p2, int p3) {
  core::List<ACT> &list = GetExtData()->lists[0];
  int at = 0;
  for (int i = 0; i < list.size(); ++i)
    if (isMarker(list[i])) {
      at = i + 1;
      break;
    }
  list.insert(at, ACT{cmd, p1, p2, p3});
}

bool SPRITE::HasPendingAction(int cmd) const {
  if (!extData)
    return false;
  for (const ACT &act : extData->lists[0])
    if (act.cmd == cmd)
      return true;
  return false;
}

// Hands out a reference to one shared empty list when there is nothing to show, so reading never
// creates extension data.
const core::List<ACT> &SPRITE::GetActionList(int n) const {
  static const core::List<ACT> empty;
  if (!extData || !isListIndex(n))
    return empty;
  return extData->lists[n];
}

STRING SPRITE::getActionStackText() const { return extData ? formatActionStackText(extData->lists[0]) : STRING(); }

void SPRITE::setActionStackText(const STRING &text) {
  if (text.isEmpty())
    return;
  parseActionStackText(text, GetExtData()->lists[0]);
}

void SPRITE::AddIntListItem(int v) { GetExtData()->intList.append(v); }

bool SPRITE::AddIntListItemUnique(int v) {
  if (IntListContains(v))
    return false;
  AddIntListItem(v);
  return true;
}

// A result of 0 can mean a stored 0 or an index outside the list.
int SPRITE::GetIntListItem(int n) const {
  if (!extData || n < 0 || n >= extData->intList.size())
    return 0;
  return extData->intList[n];
}

bool SPRITE::IntListContains(int v) const {
  if (!extData)
    return false;
  for (int item : extData->intList)
    if (item == v)
      return true;
  return false;
}

STRING SPRITE::getIntListText() const { return extData ? formatIntListText(extData->intList) : STRING(); }

// Empty text leaves the present list untouched instead of clearing it.
void SPRITE::setIntListText(const STRING &text) {
  if (text.isEmpty())
    return;
  parseIntListText(text, GetExtData()->intList);
}

// Lists are replaced, not merged, and stay as they are when the source has no extension data. An
// empty tag or a negative script slot in the source likewise keeps this sprite's own value.
void SPRITE::CopyStateFrom(SPRITE *source) {
  if (!source)
    return;
  paramValue |= 1 << 16;
  SpriteExtData *const own = GetExtData();
  if (source->extData)
    for (int i = 0; i < 4; ++i)
      own->lists[i] = source->extData->lists[i];
  const STRING tag = source->getTagText();
  if (!tag.isEmpty())
    SetParameters(tag);
  if (source->extData && source->extData->scriptSlot >= 0)
    GetExtData()->scriptSlot = source->extData->scriptSlot;
  SetUnitNumber(source->GetUnitNumber());
}
