# Session descriptions and ICE candidates of the WebRTC stand-in, as peers send them.
korvane_fuzz_target(fuzz_sdp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sdp.cpp
  LIBS korvane_rtc
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_sdp_seeds.cpp
  SEED_LIBS korvane_sdpwriter)
