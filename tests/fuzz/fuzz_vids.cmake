# The map's sprite-image items: 'OBJ ' items of a container and the head of the image file they name.
korvane_fuzz_target(fuzz_vids
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vids.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_vids_seeds.cpp
  SEED_LIBS korvane_worldwriter korvane_vidwriter)
