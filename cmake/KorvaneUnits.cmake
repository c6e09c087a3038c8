# The engine's build units and which files of sources/ belong to each. Read by the build
# (sources/CMakeLists.txt, tests/CMakeLists.txt) and by the layering check (cmake/check_layering.cmake),
# so the two can never disagree. Only tables and functions here: it runs in script mode too.

# korvane_unit(<name> [USES <unit>...]): units are declared bottom to top; a unit may use (link and
# include) the units it names and, through them, everything below those.
set(KORVANE_UNITS "")
macro(korvane_unit name)
  cmake_parse_arguments(_U "" "" "USES" ${ARGN})
  list(APPEND KORVANE_UNITS ${name})
  set(KORVANE_UNIT_USES_${name} ${_U_USES})
  set(_below ${_U_USES})
  foreach(_u ${_U_USES})
    if(NOT _u IN_LIST KORVANE_UNITS)
      message(FATAL_ERROR "unit ${name} uses ${_u}, which is not declared below it")
    endif()
    list(APPEND _below ${KORVANE_UNIT_BELOW_${_u}})
  endforeach()
  list(REMOVE_DUPLICATES _below)
  set(KORVANE_UNIT_BELOW_${name} ${_below})
endmacro()

korvane_unit(korvane_base)
korvane_unit(korvane_crypto      USES korvane_base)
korvane_unit(korvane_lobby_protocol USES korvane_base)
korvane_unit(korvane_script      USES korvane_base)
korvane_unit(korvane_settings    USES korvane_crypto korvane_script)
korvane_unit(korvane_input       USES korvane_settings)
korvane_unit(korvane_render      USES korvane_input korvane_settings)
korvane_unit(korvane_vid         USES korvane_render)
korvane_unit(korvane_sound       USES korvane_settings)
korvane_unit(korvane_equipment   USES korvane_settings korvane_script)
korvane_unit(korvane_services    USES korvane_settings korvane_script)
korvane_unit(korvane_multiplayer USES korvane_settings korvane_script)
korvane_unit(korvane_lobby       USES korvane_multiplayer korvane_lobby_protocol)
korvane_unit(korvane_world       USES korvane_vid korvane_render korvane_input korvane_sound
                                      korvane_equipment korvane_services korvane_multiplayer)
korvane_unit(korvane_builtins    USES korvane_world)
korvane_unit(korvane_app         USES korvane_builtins korvane_lobby)

# Paths relative to sources/ (regular expressions); the first matching row decides. Flat files of
# sources/ and unknown folders belong to the world, so new world files need no row.
set(KORVANE_UNIT_RULES
  "^win/core/"                                              korvane_settings
  "^win/score_system/"                                      korvane_services
  "^win/sound/"                                             korvane_sound
  "^win/"                                                   korvane_app
  "^core/application(\\.|_components)"                      korvane_app
  "^core/crypto/"                                           korvane_crypto
  "^core/(registry|scrambled_store|value_trigger|transition_trigger|cacheable|memory_registry)" korvane_settings
  "^core/pointer_storage"                                   korvane_script
  "^core/(web_client|web_actors|time_service)/"             korvane_services
  "^core/platform_components"                               korvane_services
  "^core/"                                                  korvane_base
  "^(script|state_machine)/"                                korvane_script
  "^script_exec[^/]*$"                                      korvane_world
  "^script[^/]*$"                                           korvane_script
  "^input/"                                                 korvane_input
  "^(graph|opengles|images|text_engine)/"                   korvane_render
  "^graph[^/]*$"                                            korvane_render
  "^vid/"                                                   korvane_vid
  "^sound/"                                                 korvane_sound
  "^(equipment|rpg)/"                                       korvane_equipment
  "^(score_system|social|iap|ad|analytics|web_backend)/"    korvane_services
  "^multiplayer/lobby/protocol/"                            korvane_lobby_protocol
  "^multiplayer/lobby/"                                     korvane_lobby
  "^multiplayer/"                                           korvane_multiplayer
  ".*"                                                      korvane_world
)

# korvane_first_match(<list of pattern/value pairs> <path> <out var>): the value of the first
# pattern the path matches, or empty.
function(korvane_first_match rules path out)
  set(${out} "" PARENT_SCOPE)
  list(LENGTH rules n)
  if(n EQUAL 0)
    return()
  endif()
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    list(GET rules ${i} pattern)
    if(path MATCHES "${pattern}")
      math(EXPR j "${i} + 1")
      list(GET rules ${j} value)
      set(${out} ${value} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# korvane_unit_of(<path relative to sources/> <out var>)
function(korvane_unit_of path out)
  korvane_first_match("${KORVANE_UNIT_RULES}" ${path} unit)
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

# korvane_unit_may_use(<unit> <other> <out var>): true when unit is other or lies above it.
function(korvane_unit_may_use unit other out)
  if(unit STREQUAL other OR other IN_LIST KORVANE_UNIT_BELOW_${unit})
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
