# Fails when a file of the program includes a header it may not. The
# layers, lowest first: platform, core, midi, tracks, song, panel, shell; a
# file includes only headers of its own layer and the layers below; the
# engine (mixer/) includes nothing of the program; inside the song, the
# folders keep the floors of songRules below. The shell is rooms, one
# folder and one library each: a room includes the layers below the shell,
# its own headers and those of the rooms it uses (the table below); the
# program's own files beside the rooms (main.cpp) include any room. Only
# the rooms that draw dialogs include ImGui. The platform includes no SDL,
# and only tests include the test doubles. A folder's tests/ counts as that
# folder. Run: cmake -DROOT=<source> -P this.
cmake_minimum_required(VERSION 3.25)
set(layers platform core midi tracks song panel shell)
set(rooms recording controller app cli dialogs window)
set(recording_uses "")
set(controller_uses "")
set(app_uses controller)
set(cli_uses app controller)
set(dialogs_uses app controller)
set(window_uses recording controller app cli dialogs)
set(imgui_rooms dialogs window)

set(failures "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE files ${ROOT}/studio/${layer}/*.h ${ROOT}/studio/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${ROOT} ${file})
    # The room of a shell file: the folder below shell/; none for the
    # program's own files.
    set(room "")
    if(layer STREQUAL "shell")
      string(REGEX REPLACE "^studio/shell/" "" inside "${shown}")
      if(inside MATCHES "/")
        string(REGEX REPLACE "/.*" "" room "${inside}")
        if(NOT room IN_LIST rooms)
          list(APPEND failures "${shown} is in shell/${room}/, which is no room of the layer check")
          continue()
        endif()
      endif()
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "[\"<](backends/)?imgui[a-z_]*\\.h")
        if(NOT room IN_LIST imgui_rooms)
          list(APPEND failures "${shown} includes ImGui, which only ${imgui_rooms} may: ${line}")
        endif()
        continue()
      endif()
      if(NOT line MATCHES "\"([a-z]+)/")
        continue()
      endif()
      set(used ${CMAKE_MATCH_1})
      list(FIND layers ${used} usedRank)
      if(usedRank GREATER rank)
        list(APPEND failures "${shown} (${layer}) includes ${used}: ${line}")
      elseif(used STREQUAL "shell" AND layer STREQUAL "shell")
        if(NOT line MATCHES "\"shell/([a-z]+)/")
          list(APPEND failures "${shown} includes a shell header outside the rooms: ${line}")
        elseif(NOT room STREQUAL "" AND NOT CMAKE_MATCH_1 STREQUAL room
               AND NOT CMAKE_MATCH_1 IN_LIST ${room}_uses)
          list(APPEND failures "${shown} (shell/${room}) includes shell/${CMAKE_MATCH_1}: ${line}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
# Adds a failure for each include in files that matches pattern (after
# "#include "), named by what (the files' part) and why.
function(forbid_includes files pattern what why)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+${pattern}")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH shown ${ROOT} ${file})
      list(APPEND failures "${shown} (${what}) includes ${why}: ${line}")
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
file(GLOB_RECURSE files ${ROOT}/mixer/*.h ${ROOT}/mixer/*.cpp)
forbid_includes("${files}" "\"(platform|core|midi|tracks|song|panel|shell)/" engine "the program")
# The platform layer knows no window system: no SDL header in it.
file(GLOB_RECURSE files ${ROOT}/studio/platform/*.h ${ROOT}/studio/platform/*.cpp)
forbid_includes("${files}" "[<\"]SDL" platform "the window system")
# The controller's map and translation know neither the window system nor
# the MIDI library: only its input ports (MidiInput) include RtMidi.
file(GLOB_RECURSE files ${ROOT}/studio/shell/controller/*.h ${ROOT}/studio/shell/controller/*.cpp)
list(FILTER files EXCLUDE REGEX "/MidiInput\\.(h|cpp)$")
forbid_includes("${files}" "[<\"](SDL|RtMidi|rtmidi)" "the controller's map and translation" "SDL or the MIDI library")
# Test doubles (platform/testing/) serve the tests and the fuzz targets only.
file(GLOB_RECURSE files ${ROOT}/studio/*.h ${ROOT}/studio/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
list(FILTER files EXCLUDE REGEX "/tests/|/studio/platform/testing/")
forbid_includes("${files}" "\"platform/testing/" program "a test double")
# Inside the song the folders stand in floors, lowest first: the settings
# records and the display seam (each includes no other song folder), the
# mix document, the recorder, what plays, and on top the files that store
# a mix and the export, which include neither each other. A folder includes
# only folders below it, so the song's folders form no circle.
set(songRules
  "settings:(display|document|recording|play|files|export)"
  "display:(settings|document|recording|play|files|export)"
  "document:(recording|play|files|export)"
  "recording:(play|files|export)"
  "play:(files|export)"
  "files:(export)"
  "export:(files)")
foreach(rule IN LISTS songRules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 above)
  file(GLOB_RECURSE files ${ROOT}/studio/song/${folder}/*.h ${ROOT}/studio/song/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"song/${above}/")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH shown ${ROOT} ${file})
      list(APPEND failures "${shown} (song/${folder}) includes ${line}")
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Includes against the layers:\n${text}")
endif()
message(STATUS "Every include points down the layers and the shell's rooms.")
