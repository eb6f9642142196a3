# The Debian package (cpack -G DEB): everything the install puts under the
# prefix, under /usr. Its library dependencies come from dpkg-shlibdeps
# over the program and the engine; the sound-file plug-ins (FLAC, Ogg
# Vorbis and more) are recommended, as the program says so itself when a
# format is missing.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin-studio)
set(CPACK_PACKAGE_VENDOR "Tavrin Studio")
set(CPACK_PACKAGE_CONTACT "Tavrin Studio developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music-remix program: sixteen tracks played live, recorded and exported")
# The long description's paragraphs; CPack puts the summary before them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A mix holds sixteen tracks and a basic track; while it plays they are
switched on and off, held, muted and transposed from the keyboard. The
performance is recorded with the mix, replayed and exported as a sound
file. Sounds are recorded from the sound card or imported and made into
tracks fitted to the mix's tempo and key. A demo mix comes with it.

The package also holds the engine library libmixer, a 32-voice integer
sample mixer with a C interface, with its header and pkg-config file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The MIDI library comes with the shared-library dependencies; alsa-utils
# brings aconnect, which connects a controller to the program's port.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsox-fmt-all, alsa-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pavucontrol")
include(CPack)
