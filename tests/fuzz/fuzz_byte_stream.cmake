# Memory streams with the length-prefixed string and line readers every data reader builds on.
korvane_fuzz_target(fuzz_byte_stream
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_byte_stream.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_byte_stream_seeds.cpp
  SEED_LIBS korvane_reswriter)
