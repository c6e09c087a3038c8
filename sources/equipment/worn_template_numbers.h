// The four numbers helm and armour templates keep of their own (keys 305, 306, 477 and 478); key 219
// takes them from the parent with the rest of the template.
#pragma once

namespace equipment {

struct WornTemplateNumbers {
  // The field of one of the four keys; null for any other key.
  int *find(int key) {
    switch (key) {
    case 305: return &value305;
    case 306: return &value306;
    case 477: return &value477;
    case 478: return &value478;
    default: return nullptr;
    }
  }
  const int *find(int key) const { return const_cast<WornTemplateNumbers *>(this)->find(key); }

  int value305 = 0, value306 = 0, value477 = 0, value478 = 0;
};

} // namespace equipment
