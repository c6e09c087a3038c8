# The range decoder over any bytes, with the block size and stride taken from the input.
set(qs1_sources ${src}/vid/qs1_coder.cpp ${src}/core/byte_stream.cpp ${src}/core/log_dispatch.cpp
    ${src}/core/log_level.cpp)
korvane_fuzz_target(fuzz_qs1_coder
  SOURCES fuzz_qs1_coder.cpp ${qs1_sources}
  SEEDS fuzz_qs1_coder_seeds.cpp ${qs1_sources}
  SEED_LIBS korvane_vidwriter)
