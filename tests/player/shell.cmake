# Tests of the player's shell: utilities, message boxes, resolver, configuration, start-up,
# and the velnor program itself started without a display.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(shell_unit_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/shell_test_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_utils.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_paths.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_config.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/no_display.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_startup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_settings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_i18n.cpp)
target_include_directories(shell_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The start-up tests open the built demo game with its config.xml.
target_compile_definitions(shell_unit_tests PRIVATE VELNOR_DEMO_GAME="${PROJECT_BINARY_DIR}/examples/demo.zlt")
add_dependencies(shell_unit_tests demo_game)
target_link_libraries(shell_unit_tests PRIVATE velnor_shell GTest::gtest GTest::gtest_main)
# The catalogs as the build compiles them (po/), for the interface language's tests.
target_compile_definitions(shell_unit_tests PRIVATE VELNOR_TEST_LOCALE_DIR="${PROJECT_BINARY_DIR}/share/locale")
add_dependencies(shell_unit_tests velnor_catalogs)
# The tests need nothing from their environment: no display (every message box is its line
# on standard error, which they read), and a home folder of their own where they need one.
gtest_discover_tests(shell_unit_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "shell.")

# The velnor program itself, started without a display.
find_program(PYTHON3 python3 REQUIRED)
add_test(NAME velnor_startup_messages
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/velnor_startup_test.py $<TARGET_FILE:velnor>)

# Message boxes as dialogs, on a virtual X server of the test's own. Without OpenGL: a dialog
# needs none, and Mesa's driver set-up hangs inside the address sanitizer's regexec.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_executable(messagebox_display_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/shell_test_support.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/test_messagebox_display.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/own_display.cpp)
  target_include_directories(messagebox_display_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(messagebox_display_tests PRIVATE velnor_desktop GTest::gtest GTest::gtest_main)
  # Each case in a process of its own: the first box decides which thread is GTK's.
  foreach(case MainThreadBoxBeforeAnyWindow HandOverWaitsWhileTheLoopTurns WindowThatNeverSaidGtkIsUp
               ABoxLeavesOtherWindowsClosableAndClosingEndsIt)
    add_test(NAME shell.MessageBoxDisplay.${case}
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:messagebox_display_tests>
        --gtest_filter=MessageBoxDisplay.${case})
    set_tests_properties(shell.MessageBoxDisplay.${case} PROPERTIES TIMEOUT 120
      ENVIRONMENT "NO_AT_BRIDGE=1;GTK_A11Y=none;GDK_GL=disable")
  endforeach()
endif()
