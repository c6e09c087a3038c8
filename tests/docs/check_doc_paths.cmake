# Every path a doc names exists: cmake -DROOT=<checkout> [-DDOCS=<folder>] -P check_doc_paths.cmake
# Reads docs/**/*.md and README.md under DOCS (the checkout unless given) and fails, naming doc, line
# and path, where a name does not resolve in ROOT. The rules:
# - a name that starts with a folder of the checkout (sources/, tests/, tools/, ...) must exist there;
#   "*" matches as a glob, and a placeholder ("<name>", "{a,b}") leaves the folder before it to check;
# - another lower-case name with a folder and a source ending (world/map/map.h, vidwriter/vid_writer.h),
#   or ending in "/" (world/gui/), is an include name: it must exist under sources/,
#   tools/<tool>/include/, platform/<layer>/include/ or the checkout, unless it starts with a folder the
#   build or the game makes (the rows "/<folder>/" of .gitignore: build/, demo/);
# - a file name without a folder and with a source ending (map_tact.cpp) must be the name of a file of
#   the checkout;
# - addresses (scheme://...), absolute paths and double-quoted texts (the game's own file names, such as
#   "logs/Korvane.log") are not checkout paths.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<checkout> [-DDOCS=<folder>] -P check_doc_paths.cmake")
endif()
if(NOT DOCS)
  set(DOCS ${ROOT})
endif()

set(top_folders sources tests tools bench scripts cmake platform docs .ci)
set(source_ending "(h|hpp|c|cc|cpp|proto|cmake|md|mjs|py)")

set(made_folders "")
if(EXISTS ${ROOT}/.gitignore)
  file(STRINGS ${ROOT}/.gitignore ignored REGEX "^/[^/]+/$")
  foreach(row ${ignored})
    string(REGEX REPLACE "^/([^/]+)/$" "\\1" row "${row}")
    list(APPEND made_folders ${row})
  endforeach()
endif()

set(include_roots ${ROOT}/sources ${ROOT})
file(GLOB extra LIST_DIRECTORIES true ${ROOT}/tools/*/include ${ROOT}/platform/*/include)
list(APPEND include_roots ${extra})

set(file_names "")
foreach(folder ${top_folders})
  file(GLOB_RECURSE found ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.c
       ${ROOT}/${folder}/*.cc ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.proto ${ROOT}/${folder}/*.cmake
       ${ROOT}/${folder}/*.md ${ROOT}/${folder}/*.mjs ${ROOT}/${folder}/*.py)
  list(FILTER found EXCLUDE REGEX "/node_modules/")
  list(APPEND file_names ${found})
endforeach()
list(TRANSFORM file_names REPLACE "^.*/" "")
list(APPEND file_names README.md CMakeLists.txt)
list(REMOVE_DUPLICATES file_names)

# path_found(<path> <base>... <out var>): true when the path (a glob where it holds "*") exists under
# one of the bases.
function(path_found path out)
  foreach(base ${ARGN})
    if(path MATCHES "\\*")
      file(GLOB hits LIST_DIRECTORIES true "${base}/${path}")
      if(hits)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(EXISTS "${base}/${path}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE docs RELATIVE ${DOCS} ${DOCS}/docs/*.md)
list(SORT docs)
if(EXISTS ${DOCS}/README.md)
  list(PREPEND docs README.md)
endif()
set(faults 0)
set(names 0)
foreach(doc ${docs})
  file(READ ${DOCS}/${doc} text)
  # List separators and brackets would split or join lines; they never belong to a path.
  string(REGEX REPLACE "[][;\\\\]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "[a-z]+://[^ \t)>`]*" " " line "${line}")
    string(REGEX REPLACE "\"[^\"]*\"" " " line "${line}")
    string(REGEX MATCHALL "[A-Za-z0-9_./*<>{},+$-]*[/.][A-Za-z0-9_./*<>{},+$-]*" tokens "${line}")
    foreach(token ${tokens})
      string(REGEX REPLACE "[.,:]+$" "" token "${token}")
      set(ok TRUE)
      if(token MATCHES "^[A-Za-z0-9_]+\\.${source_ending}$")
        if(NOT token IN_LIST file_names)
          set(ok FALSE)
        endif()
      elseif(token MATCHES "^([A-Za-z0-9_.-]+)/")
        set(first ${CMAKE_MATCH_1})
        # A placeholder: only the folder before it is a path.
        set(path "${token}")
        if(path MATCHES "^([^<{$]*/)[^/]*[<{$]")
          set(path "${CMAKE_MATCH_1}")
        endif()
        if(first IN_LIST top_folders)
          path_found("${path}" found ${ROOT})
          set(ok ${found})
        elseif(first IN_LIST made_folders)
          continue()
        elseif(token MATCHES "^[a-z][^<{$]*\\.${source_ending}$" OR token MATCHES "^[a-z][^<{$]*\\.\\*$"
               OR token MATCHES "^[a-z][^<{$*]*/$")
          path_found("${token}" found ${include_roots})
          set(ok ${found})
        else()
          continue()
        endif()
      else()
        continue()
      endif()
      math(EXPR names "${names} + 1")
      if(NOT ok)
        message("${doc}:${number}: '${token}' does not exist in the checkout")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH docs count)
if(faults GREATER 0)
  message(FATAL_ERROR "doc paths: ${faults} name(s) in ${count} docs name nothing in the checkout")
endif()
message("doc paths: ${names} names in ${count} docs, every one in the checkout")
