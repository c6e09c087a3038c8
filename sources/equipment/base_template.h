// equipment::BaseTemplate<T>: an item class T with the template layer behind T's fields. Every
// template class derives from one instance; keys that are not the layer's go on to T, so a key that
// nobody accepts ends in T's own warning.
#pragma once

#include "equipment/template_layer.h"

namespace equipment {

template <class T>
class BaseTemplate : public T {
public:
  BaseTemplate() = default;
  ~BaseTemplate() override = default;
  BaseTemplate(const BaseTemplate &) = default;
  // T's fields, then the layer's.
  BaseTemplate &operator=(const BaseTemplate &) = default;

  // The first row of that id; row 0 when none has it.
  std::size_t findRow(int id) const { return layer.findRow(id); }

protected:
  void setLevelCount_impl(int n) override {
    layer.setLevelCount(n);
    T::setLevelCount_impl(n);
  }
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override {
    if (key == TemplateLayer::PictureKey)
      BaseEquipment::setImage(layer.picture, fieldVal1, fieldVal2);
    else if (!layer.set(key, fieldVal1, fieldVal2))
      T::setField_impl(key, fieldVal1, fieldVal2, text);
  }
  int getField_impl(int key, int num) const override {
    if (key == TemplateLayer::PictureKey)
      return BaseEquipment::getImage(layer.picture, num);
    if (const std::optional<int> value = layer.get(key, num))
      return *value;
    return T::getField_impl(key, num);
  }

private:
  TemplateLayer layer;
};

} // namespace equipment
