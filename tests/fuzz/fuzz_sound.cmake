# The sound effect readers: "SFX " records in both layouts, WAV files and Ogg Vorbis files.
korvane_fuzz_target(fuzz_sound
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sound.cpp
  LIBS korvane_engine korvane_soundwriter
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_sound_seeds.cpp
  SEED_LIBS korvane_soundwriter)
