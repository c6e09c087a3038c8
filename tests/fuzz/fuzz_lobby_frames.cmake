# Frames the lobby server sends, as the lobby client's socket hands them over.
korvane_fuzz_target(fuzz_lobby_frames
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_lobby_frames.cpp
  LIBS korvane_lobby
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_lobby_frames_seeds.cpp
  SEED_LIBS korvane_lobbyframes)
