# The layering check fails on a planted include of a higher unit, naming file and line:
# cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -P plant_include.cmake
# Each row plants one include into a copy of the tree and runs the check on the copy.
cmake_minimum_required(VERSION 3.25)
set(cases
  # file that includes             planted header            unit that must not see it
  "core/bytestring.cpp"            "app/application.h"       korvane_app
  "opengles/texture.cpp"           "world/map/map.h"         korvane_world
  "script/script.cpp"              "settings/registry.h"     korvane_settings
  "sound/engine.h"                 "graph/graph.h"           korvane_render
)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${SOURCE}/cmake ${SOURCE}/sources DESTINATION ${WORK})
list(LENGTH cases n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET cases ${i} file)
  list(GET cases ${j} header)
  list(GET cases ${k} unit)
  set(path ${WORK}/sources/${file})
  file(READ ${path} original)
  # After the first line, so the expected line number is 2.
  string(FIND "${original}" "\n" eol)
  string(SUBSTRING "${original}" 0 ${eol} first)
  math(EXPR eol "${eol} + 1")
  string(SUBSTRING "${original}" ${eol} -1 rest)
  file(WRITE ${path} "${first}\n#include \"${header}\"\n${rest}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${WORK}/cmake/check_layering.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(WRITE ${path} "${original}")
  set(expected "sources/${file}:2: ")
  if(result EQUAL 0)
    message(FATAL_ERROR "${file} including ${header}: the check passed\n${out}${err}")
  endif()
  string(FIND "${err}" "${expected}" at)
  string(FIND "${err}" "of ${unit}," named)
  if(at EQUAL -1 OR named EQUAL -1)
    message(FATAL_ERROR "${file} including ${header}: expected '${expected}' naming ${unit}, got\n${err}")
  endif()
  string(REGEX MATCHALL "includes \"" reports "${err}")
  list(LENGTH reports count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${file} including ${header}: ${count} reports instead of one\n${err}")
  endif()
  message("planted ${header} in ${file}: found")
endforeach()
# The untouched copy passes.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${WORK}/cmake/check_layering.cmake
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the restored copy fails the check\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
