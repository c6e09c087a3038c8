# The stored data of region sprites (commands 81 and 200) and of terrain sprites (command 200).
korvane_fuzz_target(fuzz_region_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_region_records.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_region_records_seeds.cpp
  SEED_LIBS korvane_worldwriter)
