# The record commands of level scripts: any bytes as a run of 199-202 and 211 and of a unit's game
# items on a fresh storage, with a level script stand-in for the items' events.
korvane_fuzz_target(fuzz_equipment
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_equipment.cpp
    ${src}/equipment/base_equipment.cpp ${src}/equipment/storage.cpp ${src}/equipment/script_access.cpp
    ${src}/equipment/kind_table.cpp ${src}/equipment/weapon.cpp ${src}/equipment/weapon_template.cpp
    ${src}/equipment/template_layer.cpp ${src}/equipment/key_entries.cpp ${src}/equipment/game_item.cpp
    ${src}/script/stack_object.cpp ${src}/script/operand_stack.cpp ${src}/script/script.cpp ${src}/script/script_loader.cpp
    ${src}/script/script_interpreter.cpp ${src}/script/fused_runs.cpp ${src}/script/script_async.cpp
    ${src}/script/world_lock.cpp ${src}/script/script_objects.cpp
    ${src}/core/pointer_storage.cpp ${src}/core/thread_pool.cpp ${src}/core/byte_stream.cpp
    ${src}/core/scrambled_store.cpp ${src}/core/game_thread.cpp
    ${src}/core/bytestring.cpp ${src}/core/fstream.cpp ${src}/core/log_dispatch.cpp ${src}/core/log_level.cpp
    ${src}/core/assert.cpp
  LIBS korvane_winapi
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_equipment_seeds.cpp)
