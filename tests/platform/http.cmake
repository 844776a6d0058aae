# HTTP client tests, and the in-test HTTP server other folders' tests use
# (korvel_test_http_server). The server is our own small socket server so that the same
# tests also run in the Windows build under wine, against the WinHTTP client.
add_library(korvel_test_http_server STATIC ${CMAKE_CURRENT_LIST_DIR}/support/test_http_server.cpp)
if(KORVEL_WINDOWS)
  target_sources(korvel_test_http_server PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/raw_socket_win32.cpp)
  target_link_libraries(korvel_test_http_server PUBLIC ws2_32)
else()
  target_sources(korvel_test_http_server PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/raw_socket_posix.cpp)
endif()
target_include_directories(korvel_test_http_server PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(korvel_test_http_server PUBLIC Threads::Threads)

korvel_add_test(http_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp
  LIBS korvel_http korvel_test_http_server)

if(NOT KORVEL_WINDOWS)
  # Certificate checks against a real TLS server (cpp-httplib's, as Debian builds it).
  find_package(PkgConfig REQUIRED)
  find_package(OpenSSL REQUIRED)
  pkg_check_modules(KORVEL_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  korvel_add_test(curl_tls_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/curl_tls_test.cpp
    LIBS korvel_http PkgConfig::KORVEL_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
endif()
