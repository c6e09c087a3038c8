# Settings key trees in JSON, with their round trip through the store.
korvane_fuzz_target(fuzz_key_trees
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_key_trees.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_key_trees_seeds.cpp
  SEED_LIBS korvane_settingswriter)
