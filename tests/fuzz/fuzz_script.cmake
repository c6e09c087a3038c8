# The level-script loader and interpreter with what they link against: strings, file streams,
# logging, handles and the worker pool. Seeds come from the script assembler.
if(KORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # As in the engine's build: clang optimizes the interpreter for minutes under the sanitizers.
  set_source_files_properties(${src}/script/script_interpreter.cpp PROPERTIES COMPILE_OPTIONS -O0)
endif()
korvane_fuzz_target(fuzz_script STUBS
  SOURCES fuzz_script.cpp
    ${src}/script/stack_object.cpp ${src}/script/operand_stack.cpp ${src}/script/script.cpp ${src}/script/script_loader.cpp
    ${src}/script/script_interpreter.cpp ${src}/script/fused_runs.cpp ${src}/script/script_async.cpp
    ${src}/script/world_lock.cpp ${src}/script/script_objects.cpp
    ${src}/script/pointer_storage.cpp ${src}/core/thread_pool.cpp
    ${src}/core/bytestring.cpp ${src}/core/byte_stream.cpp ${src}/core/fstream.cpp
    ${src}/core/log_dispatch.cpp ${src}/core/log_level.cpp ${src}/core/assert.cpp
  LIBS korvane_winapi
  SEEDS fuzz_script_seeds.cpp
  SEED_LIBS korvane_scriptasm)
