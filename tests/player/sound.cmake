# Sound tests: the module against real mixed output from SDL's disk audio driver. Every test
# runs in a process of its own, since the audio device is opened once per process.
pkg_check_modules(SDL2_MIXER_TESTS REQUIRED IMPORTED_TARGET SDL2_mixer)
add_library(sound_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/sound_test_support.cpp)
target_include_directories(sound_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(sound_test_support PUBLIC velnor_sound velnor_shell GTest::gtest)

add_executable(sound_tests ${CMAKE_CURRENT_LIST_DIR}/sound_test.cpp)
target_link_libraries(sound_tests PRIVATE sound_test_support PkgConfig::SDL2_MIXER_TESTS
  GTest::gtest_main)
gtest_discover_tests(sound_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

add_executable(sound_no_device_tests ${CMAKE_CURRENT_LIST_DIR}/sound_no_device_test.cpp)
target_link_libraries(sound_no_device_tests PRIVATE sound_test_support GTest::gtest_main)
gtest_discover_tests(sound_no_device_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

add_executable(sound_hanging_device_tests ${CMAKE_CURRENT_LIST_DIR}/sound_hanging_device_test.cpp)
target_link_libraries(sound_hanging_device_tests PRIVATE sound_test_support GTest::gtest_main)
gtest_discover_tests(sound_hanging_device_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

# Links no SDL: the sound library is loaded by the module, and here it cannot be.
add_executable(sound_no_library_tests ${CMAKE_CURRENT_LIST_DIR}/sound_no_library_test.cpp)
target_include_directories(sound_no_library_tests SYSTEM PRIVATE ${SDL2_MIXER_TESTS_INCLUDE_DIRS})
target_compile_options(sound_no_library_tests PRIVATE ${SDL2_MIXER_TESTS_CFLAGS_OTHER})
target_link_libraries(sound_no_library_tests PRIVATE sound_test_support GTest::gtest_main)
gtest_discover_tests(sound_no_library_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
