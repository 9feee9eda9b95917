# Sync table, library thread, game timer, page values, page protocol and method dispatcher.
# They share the library velnor_bridge with the callbacks, grouped content, save slots and
# the presentation, whichever of them is configured first creates it.
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)
if(NOT TARGET velnor_bridge)
  add_library(velnor_bridge STATIC)
endif()
target_sources(velnor_bridge PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pagevalue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synctable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libthread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pagewatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/methods.cpp)
target_include_directories(velnor_bridge PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velnor_bridge PUBLIC zltengine nlohmann_json::nlohmann_json Threads::Threads)
foreach(dependency velnor_shell velnor_sound)
  if(TARGET ${dependency})
    target_link_libraries(velnor_bridge PUBLIC ${dependency})
  endif()
endforeach()
