# The tray logger, the stand-alone deep-dive entry and the desktop probe.
add_executable(korvel-logger ${CMAKE_CURRENT_LIST_DIR}/logger_main.cpp)
target_link_libraries(korvel-logger PRIVATE korvel_logger)
if(KORVEL_WINDOWS)
  # A windowed program: no console window at logon.
  set_target_properties(korvel-logger PROPERTIES WIN32_EXECUTABLE ON)
endif()

add_executable(korvel-deepdive ${CMAKE_CURRENT_LIST_DIR}/deepdive_main.cpp)
target_link_libraries(korvel-deepdive PRIVATE korvel_deepdive korvel_config)

add_executable(korvel-probe ${CMAKE_CURRENT_LIST_DIR}/probe_main.cpp)
target_link_libraries(korvel-probe PRIVATE korvel_desktop)
