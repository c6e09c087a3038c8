# The settings key text (the key file and the configured setting).
korvane_fuzz_target(fuzz_key_material
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_key_material.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_key_material_seeds.cpp
  SEED_LIBS korvane_settingswriter)
