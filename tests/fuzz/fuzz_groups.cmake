# The map's group section: any bytes as a map container whose 'GROU' section is read into groups.
korvane_fuzz_target(fuzz_groups
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_groups.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_groups_seeds.cpp
  SEED_LIBS korvane_reswriter)
