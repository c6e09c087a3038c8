# Frames other players' machines send: plain and "CMP1" packets, the session's own kinds 0 to 3.
korvane_fuzz_target(fuzz_peer_packets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_peer_packets.cpp
  LIBS korvane_multiplayer
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_peer_packets_seeds.cpp
  SEED_LIBS korvane_packetwriter)
