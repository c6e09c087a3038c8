// libFuzzer target: any bytes as a run of the script's record commands (199-202, 211) on a fresh
// storage; every command's operands reach the record base, the storage and the queries unchecked.
// Texts are record names and, for state controls, the names of settings keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/log.h"
#include "equipment/kind_table.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"
#include "fuzz/fuzz_equipment_commands.h"
#include "fuzz/fuzz_settings_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const bool quiet = (core::Logger::setDefaultLevel(core::LOG_NONE), true);
  (void)quiet;
  if (size > 1 << 14)
    return 0;
  // State controls keep their counters under names from the input, in a store of this input's own.
  const auto settings = fuzz::memoryStore();
  equipment::Storage storage;
  fuzz_equipment::Reader in(data, size);
  while (!in.done()) {
    switch (in.byte() % 5) {
    case fuzz_equipment::Insert: {
      const int kind = in.integer();
      const int category = in.integer();
      equipment::insertEquipment(kind, category, STRING(in.name().c_str()));
      break;
    }
    case fuzz_equipment::SetField: {
      const int key = in.integer();
      const int fieldVal1 = in.integer();
      const int fieldVal2 = in.integer();
      storage.setCurrentItemField(key, fieldVal1, fieldVal2, STRING(in.name().c_str()));
      break;
    }
    case fuzz_equipment::FieldByName: {
      const int key = in.integer();
      const int kind = in.integer();
      const STRING name(in.name().c_str());
      equipment::getItemFieldByName(key, kind, name, in.integer());
      break;
    }
    case fuzz_equipment::FieldByPlace: {
      const int key = in.integer();
      const int category = in.integer();
      const int index = in.integer();
      const int num = in.integer();
      if (equipment::isStringField(key))
        equipment::getItemStringField(key, category, index, num);
      else
        equipment::getItemField(key, category, index, num);
      break;
    }
    default: {
      const int operation = in.integer();
      const int category = in.integer();
      const int number = in.integer();
      equipment::itemIndexCommand(operation, 1, category, number, STRING(in.name().c_str()));
      break;
    }
    }
  }
  // Every record is where its place says, under the kind it was made for.
  for (int category = 0; category < equipment::CategoryCount; ++category)
    for (const auto &record : storage.records(category))
      if (!record || !equipment::kindRow(record->kind()))
        std::abort();
  return 0;
}
