# korvane_glob_sources(<var> <dir>): every .cpp/.c under dir (new files are picked up on the next build).
function(korvane_glob_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# korvane_add_test(<name> LABEL <label> SOURCES ... LIBS ... [ENV ...])
# One test program per test folder; every gtest case becomes its own CTest test.
function(korvane_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(env SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1 ${T_ENV})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
