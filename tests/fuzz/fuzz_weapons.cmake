# The weapon-table reader over a main container: the container reader and the record conversion.
korvane_fuzz_target(fuzz_weapons
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_weapons.cpp
    ${src}/weapon_table.cpp
    ${src}/core/resource.cpp ${src}/core/byte_stream.cpp ${src}/core/bytestring.cpp ${src}/core/fstream.cpp
    ${src}/core/log_dispatch.cpp ${src}/core/log_level.cpp ${src}/core/assert.cpp
  LIBS korvane_winapi
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_weapons_seeds.cpp
  SEED_LIBS korvane_worldwriter)
