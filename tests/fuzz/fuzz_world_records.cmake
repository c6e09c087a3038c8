# The world's record readers over a main container: weapon records and image parameter blocks.
korvane_fuzz_target(fuzz_world_records STUBS
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_world_records.cpp
    ${src}/world/map/weapon_table.cpp ${src}/vid/parameter_block.cpp
    ${src}/core/resource.cpp ${src}/core/byte_stream.cpp ${src}/core/bytestring.cpp ${src}/core/fstream.cpp
    ${src}/core/log_dispatch.cpp ${src}/core/log_level.cpp ${src}/core/assert.cpp
  LIBS korvane_winapi
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_world_records_seeds.cpp
  SEED_LIBS korvane_worldwriter)
