# The lobby's messages as the lobby server sends them: Any frames and each incoming message.
korvane_fuzz_target(fuzz_lobby_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_lobby_messages.cpp
  LIBS korvane_lobby_protocol
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_lobby_messages_seeds.cpp
  SEED_LIBS korvane_lobbyframes)
