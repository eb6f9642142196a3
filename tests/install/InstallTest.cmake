# cmake -DBUILD_DIR=... -DWORK=... -DC_COMPILER=... [-DC_FLAGS=...]
#       -DVERSION=... -DENGINE_PROGRAM=engine.c -P InstallTest.cmake
# Installs the build into WORK/root (DESTDIR, prefix /usr/local) and runs
# what was installed there, nothing of the build tree.
cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; fails with its output unless it exits 0. OUT gets its
# standard output.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT code EQUAL 0)
    string(JOIN " " line ${ARGN})
    fail("${line}\n exited with ${code}\n${stdout}${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(root ${WORK}/root)
set(prefix ${root}/usr/local)
set(data ${prefix}/share/tavrin-studio)

set(ENV{DESTDIR} ${root})
run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr/local)
unset(ENV{DESTDIR})

foreach(file
    bin/studio lib/libmixer.so lib/libmixer.so.0 lib/libmixer.so.${VERSION}
    include/mixer/mixer.h lib/pkgconfig/mixer.pc
    share/tavrin-studio/drivers/tavrin.mdf share/tavrin-studio/drivers/tavrin16.mdf
    share/tavrin-studio/drivers/tavrin24.mdf share/tavrin-studio/Mixes/Demo.mix
    share/tavrin-studio/Tracks/Demo/Kick.trk share/tavrin-studio/Tracks/Wav/DrumLoop120.wav
    share/tavrin-studio/manual/README.md share/tavrin-studio/manual/docs/screens/mixing.png
    share/applications/org.tavrin.studio.desktop share/metainfo/org.tavrin.studio.metainfo.xml
    share/mime/packages/org.tavrin.studio.xml share/man/man1/studio.1
    share/icons/hicolor/scalable/apps/tavrin-studio.svg
    share/icons/hicolor/16x16/apps/tavrin-studio.png share/icons/hicolor/256x256/apps/tavrin-studio.png)
  if(NOT EXISTS ${prefix}/${file})
    fail("not installed: /usr/local/${file}")
  endif()
endforeach()
file(READ_SYMLINK ${prefix}/lib/libmixer.so.0 soname)
if(NOT soname STREQUAL "libmixer.so.${VERSION}")
  fail("libmixer.so.0 points at ${soname}")
endif()

set(studio ${prefix}/bin/studio)
run(version ${studio} --version)
if(NOT version STREQUAL "studio ${VERSION}\n")
  fail("--version printed \"${version}\"")
endif()

# A fresh home where a new user's lies, seeded from the installed data.
set(ENV{HOME} ${WORK}/user)
unset(ENV{TAVRIN_HOME})
unset(ENV{XDG_DATA_HOME})
set(home ${WORK}/user/.local/share/tavrin-studio)
run(where ${studio} --where-home)
if(NOT where STREQUAL "${home}\n")
  fail("--where-home printed \"${where}\", not ${home}")
endif()
foreach(file Mixes/Demo.mix Tracks/Demo/Kick.trk drivers/tavrin24.mdf drivers/Default.prf .seeded)
  if(NOT EXISTS ${home}/${file})
    fail("the fresh home has no ${file}")
  endif()
endforeach()
if(EXISTS ${home}/manual)
  fail("the manual was copied into the home")
endif()

# The installed demo exports to the bytes the build's own demo does.
run(ignored ${studio} --export ${data}/Mixes/Demo.mix ${WORK}/installed.wav)
run(ignored ${BUILD_DIR}/bin/studio --home ${WORK}/build-home --export ${BUILD_DIR}/home/Mixes/Demo.mix
    ${WORK}/built.wav)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/installed.wav ${WORK}/built.wav
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  fail("the installed demo's export differs from the build's")
endif()

# A C program against the installed engine, found through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
run(flags pkg-config --cflags --libs mixer)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${C_FLAGS}")
run(ignored ${C_COMPILER} ${extra} ${ENGINE_PROGRAM} ${flags} -o ${WORK}/engine)
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
run(engine ${WORK}/engine)
if(NOT engine MATCHES "^engine: voice [1-9][0-9]*, 1 playing, peak [1-9]")
  fail("the engine program printed \"${engine}\"")
endif()
unset(ENV{LD_LIBRARY_PATH})

# The desktop's files pass their validators (scripts/install-deps installs
# them).
run(ignored desktop-file-validate ${prefix}/share/applications/org.tavrin.studio.desktop)
run(said appstreamcli validate --no-net --pedantic ${prefix}/share/metainfo/org.tavrin.studio.metainfo.xml)
if(NOT said MATCHES "Validation was successful\\.\n*$" OR said MATCHES "pedantic|info")
  fail("appstreamcli validate: ${said}")
endif()
run(ignored update-mime-database ${prefix}/share/mime)
foreach(type x-tavrin-mix x-tavrin-track x-tavrin-song)
  if(NOT EXISTS ${prefix}/share/mime/application/${type}.xml)
    fail("the file types do not name application/${type}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
