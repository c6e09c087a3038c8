# INI profiles (the configuration file and every profile read through the same class).
korvane_fuzz_target(fuzz_profile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_profile.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_profile_seeds.cpp
  SEED_LIBS korvane_iniwriter)
