# Game sounds on SDL2_mixer: the sound list, the mute flag and the sound cache; the decoder
# program that decodes each sound in a process of its own, under a cap on size and time.
include(GNUInstallDirs)
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)

# The decoder program, built next to the player and installed in the libexec folder. It limits
# its own address space, which a sanitizer's shadow memory cannot live with: it is always
# built without the sanitizers (it is a process apart; the player's side stays checked).
add_executable(velnor-sound-decoder ${CMAKE_CURRENT_LIST_DIR}/sound_decoder_main.cpp)
target_include_directories(velnor-sound-decoder PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velnor-sound-decoder PRIVATE PkgConfig::SDL2_MIXER)
set_target_properties(velnor-sound-decoder PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
  COMPILE_OPTIONS "-Wall;-Wextra"
  LINK_OPTIONS "")
install(TARGETS velnor-sound-decoder RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velnor)

add_library(velnor_sound STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_mixer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_decode.cpp)
target_include_directories(velnor_sound PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velnor_sound PUBLIC velnor_shell PRIVATE PkgConfig::SDL2_MIXER)
target_compile_definitions(velnor_sound PRIVATE
  VELNOR_LIBEXEC_DIR="${CMAKE_INSTALL_FULL_LIBEXECDIR}/velnor"
  VELNOR_BUILT_DECODER="$<TARGET_FILE:velnor-sound-decoder>"
  VELNOR_BUILD_FOLDER="${PROJECT_BINARY_DIR}")
add_dependencies(velnor_sound velnor-sound-decoder)
