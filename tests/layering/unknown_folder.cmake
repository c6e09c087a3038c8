# A source file in a folder that belongs to no unit stops the configure, naming the file; every
# folder of the tree that holds sources belongs to a unit.
# cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -P unknown_folder.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/KorvaneUnits.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(path "scripted_door.cpp" "world/scripted_door.cpp" "world/map/extra/scripted_door.cpp")
  file(WRITE ${WORK}/probe.cmake
       "cmake_minimum_required(VERSION 3.25)\ninclude(${SOURCE}/cmake/KorvaneUnits.cmake)\nkorvane_unit_of(\"${path}\" unit)\nmessage(\"unit \${unit}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/probe.cmake RESULT_VARIABLE result ERROR_VARIABLE err)
  if(result EQUAL 0)
    message(FATAL_ERROR "${path}: given a unit instead of an error\n${err}")
  endif()
  string(FIND "${err}" "sources/${path}: the folder" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${path}: the error does not name the file\n${err}")
  endif()
  message("${path}: refused")
endforeach()

# Every source file of the tree has a unit.
file(GLOB_RECURSE files RELATIVE ${SOURCE}/sources ${SOURCE}/sources/*.cpp ${SOURCE}/sources/*.h ${SOURCE}/sources/*.c)
foreach(f ${files})
  korvane_unit_of(${f} unit)
endforeach()
file(REMOVE_RECURSE ${WORK})
