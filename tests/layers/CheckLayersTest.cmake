# Runs the layer check on small trees, one a case, and fails when it lets
# through an include against the rooms or refuses a good one. Run: cmake
# -DCHECK=<CheckLayers.cmake> -DSCRATCH=<folder> -P this.
# Each case: a name, then file=include pairs of its tree (several includes
# of one file joined by '+'), then the file the check must name ("" for a
# tree it must pass).
cmake_minimum_required(VERSION 3.25)
set(cases
  "rooms in order|studio/shell/window/W.cpp=\"shell/cli/C.h\"+<imgui.h>|studio/shell/cli/C.cpp=\"shell/app/A.h\"|studio/shell/main.cpp=\"shell/window/W.h\"|studio/song/S.cpp=\"core/K.h\"|"
  "a room includes one it does not use|studio/shell/cli/C.cpp=\"shell/dialogs/D.h\"|studio/shell/cli/C.cpp"
  "the headless verbs include ImGui|studio/shell/cli/C.cpp=<imgui.h>|studio/shell/cli/C.cpp"
  "a lower layer includes an ImGui backend|studio/panel/P.cpp=<backends/imgui_impl_sdl.h>|studio/panel/P.cpp"
  "a header outside the rooms|studio/shell/dialogs/D.cpp=\"shell/Old.h\"|studio/shell/dialogs/D.cpp"
  "a folder the table does not know|studio/shell/extra/E.cpp=\"core/K.h\"|studio/shell/extra/E.cpp"
  "a room's tests include a room above it|studio/shell/dialogs/tests/T.cpp=\"shell/window/W.h\"|studio/shell/dialogs/tests/T.cpp"
  "a lower layer includes a room|studio/song/S.cpp=\"shell/app/A.h\"|studio/song/S.cpp"
  "the controller room includes a room above it|studio/shell/controller/M.cpp=\"shell/app/A.h\"|studio/shell/controller/M.cpp"
  "the controller's translation includes the MIDI library|studio/shell/controller/MidiTranslator.cpp=<RtMidi.h>|studio/shell/controller/MidiTranslator.cpp"
  "the controller's input ports include the MIDI library|studio/shell/controller/MidiInput.cpp=<RtMidi.h>|")
set(failed "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(POP_FRONT parts name)
  list(POP_BACK parts expected)
  set(root ${SCRATCH}/case${index})
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS parts)
    string(REGEX REPLACE "=.*" "" path "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" included "${entry}")
    string(REPLACE "+" ";" included "${included}")
    set(text "")
    foreach(one IN LISTS included)
      string(APPEND text "#include ${one}\n")
    endforeach()
    file(APPEND ${root}/${path} "${text}")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT code EQUAL 0)
      list(APPEND failed "${name}: refused a good tree:\n${out}")
    endif()
  elseif(code EQUAL 0)
    list(APPEND failed "${name}: passed, should have named ${expected}")
  else()
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failed "${name}: refused without naming ${expected}:\n${out}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "The layer check refuses every include against the rooms and passes the good tree.")
