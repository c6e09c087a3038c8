# Signalling texts a peer sends through the lobby: candidate JSON and offers, into our peer connection.
korvane_fuzz_target(fuzz_webrtc_signalling
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_webrtc_signalling.cpp
  LIBS korvane_multiplayer korvane_sdpwriter
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_webrtc_signalling_seeds.cpp
  SEED_LIBS korvane_sdpwriter)
