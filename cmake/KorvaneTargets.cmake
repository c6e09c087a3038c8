# korvane_glob_sources(<var> <dir>): every .cpp/.c under dir (new files are picked up on the next build).
function(korvane_glob_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# korvane_add_test(<name> LABEL <labels> SOURCES ... LIBS ... [ENV ...] [SHARDS n] [PER_CASE] [THREADS])
# One test program per test folder. CTest runs the whole program (split into n gtest shards):
# one process per case would pay start-up (sanitizers, GL drivers) hundreds of times.
# PER_CASE runs every case in a process of its own, for programs whose cases share a display.
# THREADS marks code running on several threads: label `threads`, listed for the ThreadSanitizer build.
# DISPLAY marks programs that open windows or SDL devices on the shared X server: they take turns,
# since a burst of programs connecting and mapping windows at once has made window creation fail.
function(korvane_add_test name)
  cmake_parse_arguments(T "PER_CASE;THREADS;DISPLAY" "SHARDS;CASE_TIMEOUT" "LABEL;SOURCES;LIBS;ENV" ${ARGN})
  if(T_THREADS)
    list(APPEND T_LABEL threads)
    set_property(GLOBAL APPEND PROPERTY KORVANE_THREADED_PROGRAMS ${name})
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(env SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1 ${T_ENV})
  if(NOT T_CASE_TIMEOUT)
    set(T_CASE_TIMEOUT 300)
  endif()
  if(T_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${env}" TIMEOUT ${T_CASE_TIMEOUT})
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    if(T_SHARDS EQUAL 1)
      set(test_name ${name})
    else()
      set(test_name ${name}_${i})
    endif()
    add_test(NAME ${test_name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${test_name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 600
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
    if(T_DISPLAY)
      set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK x_display)
    endif()
  endforeach()
endfunction()
