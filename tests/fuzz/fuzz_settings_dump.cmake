# The settings dump reader: decipher, checks and the record parser, over the engine's store.
korvane_fuzz_target(fuzz_settings_dump
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings_dump.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings_dump_seeds.cpp
  SEED_LIBS korvane_settingswriter)
