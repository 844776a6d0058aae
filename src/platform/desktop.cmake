# The desktop seam: interfaces, the replay desktop (every build), the Windows adapters
# (Windows builds) and the test fake.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(korvel_desktop
  ${_dir}/console.cpp
  ${_dir}/interrupt.cpp
  ${_dir}/utf16.cpp
  ${_dir}/replay/script.cpp
  ${_dir}/replay/desktop_state.cpp
  ${_dir}/replay/headless_tray.cpp
  ${_dir}/replay/replay_desktop.cpp
  ${_dir}/replay/make_replay.cpp
)
target_link_libraries(korvel_desktop PUBLIC korvel_core)
if(KORVEL_WINDOWS)
  target_sources(korvel_desktop PRIVATE
    ${_dir}/win32/desktop_select_win32.cpp
    ${_dir}/win32/win32_desktop.cpp
    ${_dir}/win32/focus_win32.cpp
    ${_dir}/win32/clipboard_win32.cpp
    ${_dir}/win32/hooks_win32.cpp
    ${_dir}/win32/tray_win32.cpp
    ${_dir}/win32/com_win32.cpp
    ${_dir}/win32/dialog_win32.cpp
    ${_dir}/win32/background_process_win32.cpp
    ${_dir}/win32/md5_win32.cpp
    ${_dir}/win32/sha256_win32.cpp
    ${_dir}/win32/thread_name_win32.cpp
  )
  target_compile_definitions(korvel_desktop PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(korvel_desktop PUBLIC user32 shell32 gdi32 ole32 oleaut32 uuid bcrypt)
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  target_sources(korvel_desktop PRIVATE
    ${_dir}/posix/desktop_select_posix.cpp
    ${_dir}/posix/background_process_posix.cpp
    ${_dir}/posix/md5_openssl.cpp
    ${_dir}/posix/sha256_openssl.cpp
    ${_dir}/posix/thread_name_posix.cpp
  )
  target_link_libraries(korvel_desktop PUBLIC OpenSSL::Crypto)
endif()

if(KORVEL_BUILD_TESTS)
  add_library(korvel_desktop_fake ${_dir}/fake/fake_desktop.cpp)
  target_link_libraries(korvel_desktop_fake PUBLIC korvel_desktop)
endif()
