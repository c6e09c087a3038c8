# A sprite's saved state reader and the text readers of its command stack and integer list.
korvane_fuzz_target(fuzz_sprite_state
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sprite_state.cpp
    ${src}/world/sprite/sprite_saved_state.cpp ${src}/core/byte_stream.cpp ${src}/core/bytestring.cpp ${src}/core/fstream.cpp
    ${src}/core/log_dispatch.cpp ${src}/core/log_level.cpp ${src}/core/assert.cpp
  LIBS korvane_winapi
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sprite_state_seeds.cpp
  SEED_LIBS korvane_worldwriter)
