# The doc path check names doc, line and path of every name that resolves nowhere, and only those:
# cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -P plant_path.cmake
# Each row is one line of a planted doc and the name the check must report on it ("-": none).
cmake_minimum_required(VERSION 3.25)
set(rows
  "The map is read by `sources/map_file.cpp`."                  "sources/map_file.cpp"
  "The map is read by `sources/world/map/map_file.cpp`."        "-"
  "Its writer is `tools/worldwriter`, its tests `tests/world/`." "-"
  "Sources of a folder: `sources/world/sprite/sprite_*.cpp`."   "-"
  "No such files: `sources/world/sprite/nothing_*.cpp`."        "sources/world/sprite/nothing_*.cpp"
  "Placeholders keep their folder: tests/fuzz/regressions/<target>/." "-"
  "A placeholder in a folder that went: tests/gone/<target>/."  "tests/gone/<target>/"
  "Include names: `world/map/map.h`, `vidwriter/vid_writer.h`." "-"
  "An include name that never existed: `core/world_hooks.h`."   "core/world_hooks.h"
  "Folders: `world/gui/`, `core/web_client/`, made ones: `demo/`, `build/asan/`." "-"
  "A folder that moved: `gui/`."                                "gui/"
  "A file name alone: `map_tact.cpp`."                          "-"
  "A file name alone that never existed: `unit_pending_ops.cpp`." "unit_pending_ops.cpp"
  "The program, not its source: bench/bench_script runs."       "bench/bench_script"
  "Texts of the game: \"logs/Korvane.log\", \"maps/level.lgd\"." "-"
  "Outside: https://example.invalid/sources/none.cpp, /proc/self/fd, build/asan, demo/stderr.txt." "-"
  "Test names and words: `Files/DamagedLevel.*`, and/or, 1/s, e.g. this." "-"
)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/docs/guides)
# The planted doc, and the same doc with only its sound rows.
set(doc "# Planted\n")
set(sound "${doc}")
set(expected "")
list(LENGTH rows n)
math(EXPR last "${n} - 1")
set(line 1)
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET rows ${i} text)
  list(GET rows ${j} name)
  math(EXPR line "${line} + 1")
  string(APPEND doc "${text}\n")
  if(name STREQUAL "-")
    string(APPEND sound "${text}\n")
  else()
    list(APPEND expected "docs/guides/planted.md:${line}: '${name}' does not exist")
  endif()
endforeach()
file(WRITE ${WORK}/docs/guides/planted.md "${doc}")
# The checkout's README is read too.
file(WRITE ${WORK}/README.md "Writers live in `tools/nowriter`.\n")
list(APPEND expected "README.md:1: 'tools/nowriter' does not exist")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${SOURCE} -DDOCS=${WORK} -P ${SOURCE}/tests/docs/check_doc_paths.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the planted doc passed the check\n${out}${err}")
endif()
foreach(report ${expected})
  string(FIND "${err}" "${report}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${report}', got\n${err}")
  endif()
endforeach()
string(REGEX MATCHALL "does not exist in the checkout" reports "${err}")
list(LENGTH reports count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "${count} reports instead of ${wanted}\n${err}")
endif()
message("planted doc and README: ${wanted} names reported with doc and line, the others passed")

# The same doc without its faults passes.
file(WRITE ${WORK}/docs/guides/planted.md "${sound}")
file(WRITE ${WORK}/README.md "Writers live in `tools/worldwriter`.\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${SOURCE} -DDOCS=${WORK} -P ${SOURCE}/tests/docs/check_doc_paths.cmake
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the doc without faults fails the check\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
