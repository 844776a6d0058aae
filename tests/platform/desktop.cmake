set(_dir ${CMAKE_CURRENT_LIST_DIR})
korvel_add_test(platform_text_test
  SOURCES ${_dir}/utf16_test.cpp ${_dir}/md5_test.cpp ${_dir}/sha256_test.cpp
  LIBS korvel_desktop)
korvel_add_test(platform_replay_test
  SOURCES ${_dir}/replay_script_test.cpp ${_dir}/replay_desktop_test.cpp ${_dir}/headless_tray_test.cpp
          ${_dir}/desktop_seam_test.cpp
  LIBS korvel_desktop korvel_desktop_fake)
if(KORVEL_WINDOWS)
  include(${CMAKE_SOURCE_DIR}/tests/windows/windows.cmake)
endif()
