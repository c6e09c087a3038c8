# Received replication packets applied by the net sprite collector on a small map of sprite doubles.
korvane_fuzz_target(fuzz_replication_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_replication_input.cpp
  LIBS korvane_multiplayer
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_replication_input_seeds.cpp
  SEED_LIBS korvane_packetwriter)
