# The record commands of level scripts: any bytes as a run of 199-202, 211 and 208 on a fresh
# storage and RPG processor.
korvane_fuzz_target(fuzz_equipment
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_equipment.cpp
    ${src}/equipment/base_equipment.cpp ${src}/equipment/storage.cpp ${src}/equipment/script_access.cpp
    ${src}/equipment/kind_table.cpp ${src}/core/scrambled_store.cpp ${src}/core/game_thread.cpp
    ${src}/core/bytestring.cpp ${src}/core/fstream.cpp ${src}/core/log_dispatch.cpp ${src}/core/log_level.cpp
    ${src}/core/assert.cpp
    ${src}/equipment/quest.cpp ${src}/equipment/task.cpp ${src}/equipment/quest_pool.cpp ${src}/equipment/skill.cpp
    ${src}/equipment/unknown_key.cpp ${src}/rpg/processor.cpp
  LIBS korvane_winapi korvane_equipment
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_equipment_seeds.cpp)
