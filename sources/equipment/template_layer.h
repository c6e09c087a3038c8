// The values every template record carries on top of its item class: per-level lists, a row table read
// by row id, two further lists, a picture, and a handful of integers, bytes and flags. Scripts store
// and read them; the engine gives them no meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "settings/scrambled_store.h"
#include "equipment/base_equipment.h"

namespace equipment {

class TemplateLayer {
public:
  // Key 258: the picture, kept by image number with a direction index (set by the record, which
  // owns the image rule).
  static constexpr int PictureKey = 258;

  // Stores the layer's key; false for a key that is not the layer's (258 included).
  bool set(int key, int fieldVal1, int fieldVal2);
  // The layer's answer for its key (258 excluded); nothing for any other key.
  std::optional<int> get(int key, int num) const;
  // The four per-level lists become n + 1 entries long (n is already checked by the record base).
  void setLevelCount(int n);
  // The first row whose id is `id`; row 0 when none matches (also for an empty table).
  std::size_t findRow(int id) const;

  ImageRef picture;

private:
  // Column `num` of the row that `findRow` gives for `id`; 0 for a table without rows.
  template <class Column>
  int byId(const Column &column, int id) const;
  bool resizeRows(int count);

  std::vector<ScrambledInt> level222, level223, level224;
  // The row table: ten columns, always of one length.
  std::vector<int> rowIds;
  std::vector<std::uint8_t> rowFlags279, rowFlags280, rowBytes589;
  std::vector<int> rowValues281, rowValues282, rowValues313, rowValues314, rowValues315, rowValues316;
  std::vector<int> level220;
  std::vector<int> list370;
  // Lists 372, 373 and 374: always of one length.
  std::vector<int> list372, list373;
  std::vector<ScrambledInt> list374;
  int value238 = 0;
  int value427 = 0;
  int value620 = -1;
  ScrambledInt value621;
  std::uint8_t byte360 = 0, byte385 = 0, byte428 = 0, byte274 = 0, byte275 = 0, byte276 = 0, byte483 = 0, byte484 = 0,
               byte324 = 0, byte542 = 0;
  bool flag318 = true, flag320 = false, flag386 = false, flag466 = true, flag617 = false;
};

} // namespace equipment
