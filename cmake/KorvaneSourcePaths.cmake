# The compiler cache, and source paths in error records, assertions and debug information relative
# to the repository wherever the build folder lies (inside the checkout, beside it or elsewhere).
# Included by the top CMakeLists.txt and by the check of every build folder layout
# (tests/build_paths/check_source_paths.cmake), which builds a small project with it.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# The first mapping takes the checkout's absolute path out. The compiler cache (scripts/build) passes
# paths under the checkout relative to the build folder, hence the second mapping (clang names a file
# found in the folder of a relative path "./<relative path>", hence the third); it leaves the first,
# absolute one out of its hash: that option only removes the checkout's own path, so another clone of
# the project hits the same entries. The batches (cmake/KorvaneTargets.cmake) include their members
# through the checkout's path, not through the batch's own folder, so the same mappings cover them.
file(RELATIVE_PATH KORVANE_REL_SOURCE ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" KORVANE_REL_SOURCE "${KORVANE_REL_SOURCE}")
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
if(KORVANE_REL_SOURCE)
  add_compile_options(-ffile-prefix-map=${KORVANE_REL_SOURCE}/= -ffile-prefix-map=./${KORVANE_REL_SOURCE}/=)
endif()
