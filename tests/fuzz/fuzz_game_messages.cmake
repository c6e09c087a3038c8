# Payloads of the replication packets parsed as their game-state messages, and the receiver's decoders.
korvane_fuzz_target(fuzz_game_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_game_messages.cpp
  LIBS korvane_multiplayer
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_game_messages_seeds.cpp
  SEED_LIBS korvane_packetwriter)
