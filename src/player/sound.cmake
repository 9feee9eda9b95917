# Game sounds on SDL2_mixer: the sound list, the mute flag and the sound cache.
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
add_library(velnor_sound STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_mixer.cpp)
target_include_directories(velnor_sound PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velnor_sound PUBLIC velnor_shell PRIVATE PkgConfig::SDL2_MIXER)
