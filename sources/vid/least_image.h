// Stand-in image classes: a type number, a clone that shares the pixel data and no pixel reading.
#pragma once

#include "vid/vid.h"

// Each class this template makes is replaced by its full image class when that exists.
template <int TypeNumber>
class LeastImage : public VID {
public:
  int getType() const override { return TypeNumber; }
  void Load(RESOURCE * /*resource*/) override {}
};

// The clone of a stand-in: the same class, in the data ring of the original.
template <class T>
T *cloneSharing(T *original) {
  T *copy = new T();
  copy->CopyFrom(original);
  return copy;
}
