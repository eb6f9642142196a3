# Fails when a file of the program includes a header of a layer above its
# own. The layers, lowest first: platform, core, midi, tracks, song, panel,
# shell; the engine (mixer/) includes nothing of the program; inside the
# song, the folders keep the floors of songRules below. A layer's tests/
# folder counts as that layer. The platform includes no SDL, and only
# tests include the test doubles. Run: cmake -DROOT=<source> -P this.
set(layers platform core midi tracks song panel shell)
set(failures "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE files ${ROOT}/studio/${layer}/*.h ${ROOT}/studio/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z]+)/.*" "\\1" used "${line}")
      list(FIND layers ${used} usedRank)
      if(usedRank GREATER rank)
        file(RELATIVE_PATH shown ${ROOT} ${file})
        list(APPEND failures "${shown} (${layer}) includes ${used}: ${line}")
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
message(STATUS "Every include points down the layers.")
