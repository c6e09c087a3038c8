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
korvane_unit(korvane_app         USES korvane_world korvane_lobby)

# Folders of sources/ and the unit each belongs to, one row per folder that holds files; a folder's
# sub-folders need rows of their own. A file in a folder without a row stops the configure.
set(KORVANE_UNIT_FOLDERS
  core                      korvane_base
  core/method               korvane_base
  core/crypto               korvane_crypto
  multiplayer/lobby/protocol korvane_lobby_protocol
  script                    korvane_script
  state_machine             korvane_script
  settings                  korvane_settings
  win/core                  korvane_settings
  input                     korvane_input
  graph                     korvane_render
  opengles                  korvane_render
  images                    korvane_render
  text_engine               korvane_render
  text_engine/detail        korvane_render
  vid                       korvane_vid
  sound                     korvane_sound
  win/sound                 korvane_sound
  equipment                 korvane_equipment
  rpg                       korvane_equipment
  services                  korvane_services
  core/web_client           korvane_services
  core/web_actors           korvane_services
  core/time_service         korvane_services
  score_system              korvane_services
  win/score_system          korvane_services
  social                    korvane_services
  iap                       korvane_services
  ad                        korvane_services
  analytics                 korvane_services
  web_backend               korvane_services
  multiplayer               korvane_multiplayer
  multiplayer/webrtc        korvane_multiplayer
  multiplayer/lobby         korvane_lobby
  world/map                 korvane_world
  world/sprite              korvane_world
  world/unit                korvane_world
  world/man                 korvane_world
  world/menu                korvane_world
  world/gui                 korvane_world
  world/player              korvane_world
  world/builtins            korvane_world
  app                       korvane_app
  win                       korvane_app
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

# korvane_folder_unit(<folder relative to sources/> <out var>): the unit of the folder's row, or empty
# when the folder has none.
function(korvane_folder_unit folder out)
  set(${out} "" PARENT_SCOPE)
  list(FIND KORVANE_UNIT_FOLDERS "${folder}" at)
  math(EXPR parity "${at} % 2")
  if(at EQUAL -1 OR NOT parity EQUAL 0)
    return()
  endif()
  math(EXPR at "${at} + 1")
  list(GET KORVANE_UNIT_FOLDERS ${at} unit)
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

# korvane_unit_of(<path relative to sources/> <out var>): the unit of the file's folder; a folder
# without a row is a fault, reported with the file's name.
function(korvane_unit_of path out)
  get_filename_component(folder "${path}" DIRECTORY)
  korvane_folder_unit("${folder}" unit)
  if(NOT unit)
    message(FATAL_ERROR "sources/${path}: the folder '${folder}' belongs to no unit; "
                        "give it a row in KORVANE_UNIT_FOLDERS (cmake/KorvaneUnits.cmake)")
  endif()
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
