# The level script's record commands (199-202, 211) on the record storage.
korvane_fuzz_target(fuzz_equipment
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_equipment.cpp
  LIBS korvane_equipment
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_equipment_seeds.cpp)
