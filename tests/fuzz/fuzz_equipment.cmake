# The record commands of level scripts: any bytes as a run of 199-202 and 211 on a fresh storage.
korvane_fuzz_target(fuzz_equipment
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_equipment.cpp
    ${src}/equipment/base_equipment.cpp ${src}/equipment/storage.cpp ${src}/equipment/script_access.cpp
    ${src}/equipment/kind_table.cpp ${src}/core/scrambled_store.cpp ${src}/core/game_thread.cpp
    ${src}/core/bytestring.cpp ${src}/core/fstream.cpp ${src}/core/log_dispatch.cpp ${src}/core/log_level.cpp
    ${src}/core/assert.cpp
    ${src}/equipment/keyed_entries.cpp ${src}/equipment/mission.cpp ${src}/equipment/tower_defence_mission.cpp
    ${src}/equipment/wave.cpp ${src}/equipment/lobby.cpp
  LIBS korvane_winapi
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_equipment_seeds.cpp)
