# The menu-file readers: a file read into a frame, then the same file deleting what it placed.
korvane_fuzz_target(fuzz_menu
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_menu.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_menu_seeds.cpp
  SEED_LIBS korvane_worldwriter)
