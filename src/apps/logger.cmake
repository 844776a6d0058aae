# The tray logger, the stand-alone deep-dive entry and the desktop probe.
add_executable(korvel-logger ${CMAKE_CURRENT_LIST_DIR}/logger_main.cpp)
target_link_libraries(korvel-logger PRIVATE korvel_logger)
if(KORVEL_WINDOWS)
  # A windowed program: no console window at logon.
  set_target_properties(korvel-logger PROPERTIES WIN32_EXECUTABLE ON)
endif()

add_executable(korvel-deepdive ${CMAKE_CURRENT_LIST_DIR}/deepdive_main.cpp)
target_link_libraries(korvel-deepdive PRIVATE korvel_deepdive_modules korvel_config)

add_executable(korvel-probe ${CMAKE_CURRENT_LIST_DIR}/probe_main.cpp)
target_link_libraries(korvel-probe PRIVATE korvel_desktop)

if(KORVEL_WINDOWS)
  # A Windows build runs as an installed one: its assets lie beside the executable.
  add_custom_command(TARGET korvel-logger POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:korvel-logger>/assets/tray
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/assets/tray/owl_32.png
            ${CMAKE_SOURCE_DIR}/assets/tray/owl_black_32.png
            $<TARGET_FILE_DIR:korvel-logger>/assets/tray/)
endif()
