# The Debian package of the player and the zlt tool, made by CPack's DEB generator from the
# install rules of the build (tools/package). Its version is the project's; the libraries it
# depends on are found by dpkg-shlibdeps from the programs it holds.
include(GNUInstallDirs)

# The package's documents: the copyright, a changelog and the user-facing docs.
set(VELNOR_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/velnor)
set(VELNOR_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${VELNOR_CHANGELOG}
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PROJECT_BINARY_DIR}/packaging/changelog ${VELNOR_CHANGELOG}
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(velnor_changelog ALL DEPENDS ${VELNOR_CHANGELOG})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${VELNOR_CHANGELOG} DESTINATION ${VELNOR_PACKAGE_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/desktop-player.md
  ${PROJECT_SOURCE_DIR}/docs/player-page.md
  ${PROJECT_SOURCE_DIR}/docs/sound.md
  ${PROJECT_SOURCE_DIR}/docs/terminal-player.md
  ${PROJECT_SOURCE_DIR}/docs/game-source-format.md
  ${PROJECT_SOURCE_DIR}/docs/testing.md
  DESTINATION ${VELNOR_PACKAGE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velnor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velnor developers")
set(CPACK_PACKAGE_CONTACT "Velnor developers <dev@velnor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for text adventures written in the ZLT script language")
set(CPACK_PACKAGE_DESCRIPTION
  "Velnor plays text adventures written in the ZLT script language in a
window of its own, with the game's page, pictures, music and sounds. A
game reads only its own folder and saves into a folder of its own.

The package also holds zlt, the command-line tool of game authors: it
builds a game file from its source, writes the source of a game file,
runs a game without a window and plays one in the terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velnor.github.io/")
# The player loads SDL2_mixer with dlopen when it opens the audio device, so its own NEEDED
# entries do not name it; the dependency on libsdl2-mixer-2.0-0 comes from the decoder
# program (libexec/velnor/velnor-sound-decoder), which links it (tests/packaging checks it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Directories 0755 and files 0644 or 0755 whatever the builder's umask, as Debian wants.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
include(CPack)
