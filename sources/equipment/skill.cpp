// Skills and skill trees: stored values only.
#include "equipment/skill.h"

#include "core/utils.h"
#include "equipment/guarded_index.h"
#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// Keeps the fields of skills and the nodes of skill trees, reached by numeric key. Skill tries its
// per-level lists first, then a switch for list119, images and single values; setLevelCount_impl
// gives the per-level lists their length. SkillTree starts empty and grows by one node per write
// of key 137, after which its text and value keys address a node by index. Both classes warn about
// unknown keys themselves.
constexpr const char *SkillSet = "equipment::Skill::setField_impl";
constexpr const char *SkillGet = "equipment::Skill::getField_impl";
constexpr const char *TreeSet = "equipment::SkillTree::setField_impl";
constexpr const char *TreeGet = "equipment::SkillTree::getField_impl";
constexpr const char *TreeGetString = "equipment::SkillTree::getStringField_impl";

// A key's position here is the position of its list in levels, so order and length must match that
// array: 576 stands at 5 and uses levels[5].
constexpr int PerLevelKeys[] = {120, 121, 122, 123, 124, 576};

} // namespace

Skill::Skill() = default;
Skill::~Skill() = default;

// A null result is not an error; it tells the callers to go on to their switch.
std::vector<int> *Skill::perLevel(int key) {
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (PerLevelKeys[i] == key)
      return &levels[i];
  return nullptr;
}

// The cast only reuses the search, which modifies nothing, and the result is const again for the
// caller.
const std::vector<int> *Skill::perLevel(int key) const { return const_cast<Skill *>(this)->perLevel(key); }

void Skill::setLevelCount_impl(int n) {
  // Levels run from 0 to n, hence one extra entry: n of 3 gives four. Shrinking drops the upper
  // levels, and added ones start at zero.
  for (std::vector<int> &list : levels)
    list.resize(std::size_t(n + 1));
}

void Skill::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  if (std::vector<int> *list = perLevel(key)) {
    guardedSet(*list, fieldVal1, fieldVal2, SkillSet, utils::toString(key).c_str(), fieldVal2);
    return;
  }
  switch (key) {
  case 118: guardedResize(list119, fieldVal1, SkillSet, "118", fieldVal2); break;
  case 119: guardedSet(list119, fieldVal1, fieldVal2, SkillSet, "119", fieldVal2); break;
  case 117: setImage(image117, fieldVal1, fieldVal2); break;
  case 139: setImage(image139, fieldVal1, fieldVal2); break;
  // The direction is passed back unchanged, whereas keys 117 and 139 take it from fieldVal2.
  case EQUIPMENT_VID: setImage(image23, fieldVal1, image23.direction); break;
  case 263: setImage(image263, fieldVal1, image263.direction); break;
  case 213: value213 = fieldVal1; break;
  case 214: value214 = fieldVal1; break;
  case EQUIPMENT_RECHARGE_TIME: rechargeTime = fieldVal1; break;
  case 342: flag342 = fieldVal1 == 1; break;
  default: warnSetNotAccepted(SkillSet, key); break;
  }
}

int Skill::getField_impl(int key, int num) const {
  if (const std::vector<int> *list = perLevel(key))
    return guardedGet(*list, num, SkillGet, utils::toString(key).c_str());
  switch (key) {
  case 118: return int(list119.size());
  case 119: return guardedGet(list119, num, SkillGet, "119");
  case 117: return getImage(image117, num);
  case 139: return getImage(image139, num);
  case EQUIPMENT_VID: return image23.number;
  case 263: return image263.number;
  case 213: return value213;
  case 214: return value214;
  case EQUIPMENT_RECHARGE_TIME: return rechargeTime;
  case 342: return flag342 ? 1 : 0;
  default: warnGetNotAccepted(SkillGet, key); return -1;
  }
}

SkillTree::SkillTree() = default;
SkillTree::~SkillTree() = default;

// Both reads pass their own name, so the warning shows which one got the bad index. The pointer
// leads into the vector and must not be kept across a write of key 137, which may move the nodes.
const SkillTree::Node *SkillTree::node(int index, const char *where, int key) const {
  if (index >= 0 && std::size_t(index) < nodes.size())
    return &nodes[std::size_t(index)];
  warnOutOfArray(where, utils::toString(key).c_str(), index, nodes.size());
  return nullptr;
}

void SkillTree::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  if (key == 137) {
    // The length tested is the one after the append, so the list is checked before it grows. The
    // new node goes at the end whatever fieldVal1 says, with empty texts and zero values.
    if (acceptedLength(int(nodes.size()) + 1, TreeSet, "137", fieldVal2))
      nodes.emplace_back();
    return;
  }
  // These ranges keep the subtractions below within the node's arrays: key 129 reaches texts[2]
  // and key 136 reaches values[6].
  const bool isText = key >= 127 && key <= 129;
  const bool isValue = key >= 130 && key <= 136;
  if (!isText && !isValue) {
    warnSetNotAccepted(TreeSet, key);
    return;
  }
  if (fieldVal1 < 0 || std::size_t(fieldVal1) >= nodes.size()) {
    warnIncorrectParameters(TreeSet, utils::toString(key).c_str(), fieldVal1, fieldVal2);
    return;
  }
  Node &target = nodes[std::size_t(fieldVal1)];
  if (isText)
    target.texts[std::size_t(key - 127)] = text;
  else
    target.values[std::size_t(key - 130)] = fieldVal2;
}

int SkillTree::getField_impl(int key, int num) const {
  // The node count must be answered before the range test, which would refuse 138.
  if (key == 138)
    return int(nodes.size());
  if (key < 130 || key > 136) {
    warnGetNotAccepted(TreeGet, key);
    return -1;
  }
  const Node *found = node(num, TreeGet, key);
  // A bad index gives 0, while an unknown key gives -1.
  return found ? found->values[std::size_t(key - 130)] : 0;
}

STRING SkillTree::getStringField_impl(int key, int num) const {
  if (key < 127 || key > 129) {
    warnGetNotAccepted(TreeGetString, key);
    return STRING();
  }
  const Node *found = node(num, TreeGetString, key);
  return found ? found->texts[std::size_t(key - 127)] : STRING();
}

} // namespace equipment
