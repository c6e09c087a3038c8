# Script format texts: any text with a number or a text value through the checked one-value formatter.
korvane_fuzz_target(fuzz_format
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_format.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_format_seeds.cpp
  SEED_LIBS korvane_reswriter)
