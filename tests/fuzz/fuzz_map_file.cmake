# The map-file readers: old-type maps in one call, new-type maps and chunks through the staged loader.
korvane_fuzz_target(fuzz_map_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_map_file.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_map_file_seeds.cpp
  SEED_LIBS korvane_worldwriter)
