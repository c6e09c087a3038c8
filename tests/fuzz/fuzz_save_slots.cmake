# Save-slot files and "metadata.dat" as the score system reads them: the slot index at start-up,
# a fetch with its preload, a load, and another slot's metadata.
korvane_fuzz_target(fuzz_save_slots
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_save_slots.cpp
  LIBS korvane_services
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_save_slots_seeds.cpp
  SEED_LIBS korvane_slotwriter korvane_settingswriter)
