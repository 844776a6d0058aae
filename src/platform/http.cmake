# HTTP clients: the shared interface with its URL rules, and the platform's implementation
# (WinHTTP on Windows, libcurl elsewhere).
add_library(korvel_http ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp)
target_link_libraries(korvel_http PUBLIC korvel_core)
if(KORVEL_WINDOWS)
  target_sources(korvel_http PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win32/winhttp_client.cpp)
  target_link_libraries(korvel_http PRIVATE winhttp)
else()
  find_package(CURL REQUIRED)
  target_sources(korvel_http PRIVATE ${CMAKE_CURRENT_LIST_DIR}/curl/curl_http_client.cpp)
  target_link_libraries(korvel_http PRIVATE CURL::libcurl)
endif()
