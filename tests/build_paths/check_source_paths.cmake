# Source paths compiled into a program are relative to the checkout wherever its build folder lies:
# cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -DCOMPILER=<c++ compiler> -P check_source_paths.cmake
# Builds a small project with the checkout's path settings and batches (cmake/) from a clone in WORK,
# into a folder inside the clone, one beside it and one deep elsewhere, each with Ninja as a user
# runs it, with Ninja and the compiler cache settings of scripts/build, and with CMake's default
# generator; the program prints the __FILE__ of a batch member, a header it includes and a file
# compiled alone.
cmake_minimum_required(VERSION 3.25)
foreach(v SOURCE WORK COMPILER)
  if(NOT ${v})
    message(FATAL_ERROR "usage: cmake -DSOURCE=<checkout> -DWORK=<folder> -DCOMPILER=<c++> -P check_source_paths.cmake")
  endif()
endforeach()

set(clone ${WORK}/clone)
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/cmake DESTINATION ${clone})
file(WRITE ${clone}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(SourcePaths LANGUAGES CXX)
include(cmake/KorvaneSourcePaths.cmake)
include(cmake/KorvaneTargets.cmake)
add_subdirectory(tests)
]=])
file(WRITE ${clone}/tests/CMakeLists.txt [=[
korvane_unity_batches(paths batches ${CMAKE_SOURCE_DIR}/tests/core/member_test.cpp
                      ${CMAKE_SOURCE_DIR}/sources/core/member.cpp)
add_executable(paths ${batches} ${CMAKE_SOURCE_DIR}/tools/alone.cpp)
target_include_directories(paths PRIVATE ${CMAKE_SOURCE_DIR}/sources)
]=])
file(WRITE ${clone}/sources/core/where.h
     "#pragma once\ninline const char *headerPath() { return __FILE__; }\n")
file(WRITE ${clone}/sources/core/member.cpp "const char *memberPath() { return __FILE__; }\n")
file(WRITE ${clone}/tests/core/member_test.cpp
     "#include \"core/where.h\"\nconst char *memberTestPath() { return __FILE__; }\n")
file(WRITE ${clone}/tools/alone.cpp [=[
#include <cstdio>
#include "core/where.h"
const char *memberPath();
const char *memberTestPath();
int main() {
  std::printf("%s\n%s\n%s\n%s\n", memberTestPath(), memberPath(), headerPath(), __FILE__);
}
]=])
set(expected "tests/core/member_test.cpp\nsources/core/member.cpp\nsources/core/where.h\ntools/alone.cpp\n")

# The compiler cache settings of scripts/build, and none (a user's own build).
set(cached CCACHE_BASEDIR=${clone} CCACHE_NOHASHDIR=1 "CCACHE_IGNOREOPTIONS=-ffile-prefix-map=/*")
set(plain --unset=CCACHE_BASEDIR --unset=CCACHE_NOHASHDIR --unset=CCACHE_IGNOREOPTIONS)

set(faults "")
foreach(layout inside beside deep)
  if(layout STREQUAL inside)
    set(base ${clone}/build)
  elseif(layout STREQUAL beside)
    set(base ${WORK})
  else()
    set(base ${WORK}/elsewhere/a/b/c)
  endif()
  foreach(way ninja cached default)
    set(build ${base}/${layout}-${way})
    set(env ${plain})
    set(generator -G Ninja)
    if(way STREQUAL cached)
      set(env ${cached})
    elseif(way STREQUAL default)
      set(generator "")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env}
                            ${CMAKE_COMMAND} -S ${clone} -B ${build} ${generator} -DCMAKE_CXX_COMPILER=${COMPILER}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${layout}-${way}: configuring failed\n${out}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${CMAKE_COMMAND} --build ${build}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${layout}-${way}: building failed\n${out}")
    endif()
    execute_process(COMMAND ${build}/tests/paths RESULT_VARIABLE result OUTPUT_VARIABLE printed)
    if(NOT result EQUAL 0 OR NOT printed STREQUAL expected)
      string(APPEND faults "${layout}-${way} (${build}):\n${printed}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "source paths not relative to the checkout; expected\n${expected}got\n${faults}")
endif()
