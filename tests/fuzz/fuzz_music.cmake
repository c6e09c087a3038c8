# Music streams: mutated Ogg Vorbis files played through the ring, update after update.
korvane_fuzz_target(fuzz_music
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_music.cpp
  LIBS korvane_engine korvane_soundwriter
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_music_seeds.cpp
  SEED_LIBS korvane_soundwriter)
