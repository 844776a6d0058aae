# Third-party pieces, all from Debian's packages; nothing is downloaded at build time.
if(WIN32)
  set(KORVEL_WINDOWS ON)
else()
  set(KORVEL_WINDOWS OFF)
endif()

# Header-only libraries are exposed through a private folder so that, in the cross build,
# /usr/include never shadows the MinGW headers.
set(KORVEL_HEADER_STAGE ${CMAKE_BINARY_DIR}/third_party_include)
file(MAKE_DIRECTORY ${KORVEL_HEADER_STAGE})
set(korvel_staged_headers nlohmann stb)
if(NOT KORVEL_WINDOWS)
  list(APPEND korvel_staged_headers httplib.h)
endif()
foreach(item IN LISTS korvel_staged_headers)
  if(EXISTS /usr/include/${item} AND NOT EXISTS ${KORVEL_HEADER_STAGE}/${item})
    file(CREATE_LINK /usr/include/${item} ${KORVEL_HEADER_STAGE}/${item} SYMBOLIC)
  endif()
endforeach()
add_library(korvel_third_party INTERFACE)
target_include_directories(korvel_third_party SYSTEM INTERFACE ${KORVEL_HEADER_STAGE})

find_package(Threads REQUIRED)

if(NOT DEFINED KORVEL_CACHE_DIR)
  if(DEFINED ENV{KORVEL_CACHE_DIR})
    set(KORVEL_CACHE_DIR $ENV{KORVEL_CACHE_DIR})
  else()
    set(KORVEL_CACHE_DIR $ENV{HOME}/.cache/korvel)
  endif()
endif()

# korvel_httplib: the HTTP server/client library for korvel-cloud and the test servers.
# Debian splits httplib.h into declarations plus a compiled Linux library, whose build flags
# (TLS, compression) change the declared classes, so natively we take both from pkg-config.
# The cross build uses the complete header-only httplib.h from the same source package.
add_library(korvel_httplib INTERFACE)
if(KORVEL_WINDOWS)
  file(REMOVE ${KORVEL_HEADER_STAGE}/httplib.h)
  set(KORVEL_HTTPLIB_DIR ${KORVEL_CACHE_DIR}/cpp-httplib)
  if(NOT EXISTS ${KORVEL_HTTPLIB_DIR}/httplib.h)
    message(STATUS "Fetching the header-only httplib.h into ${KORVEL_HTTPLIB_DIR}")
    execute_process(
      COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/httplib-header ${KORVEL_HTTPLIB_DIR}
      RESULT_VARIABLE httplib_rc)
    if(NOT httplib_rc EQUAL 0)
      message(FATAL_ERROR "scripts/httplib-header failed (${httplib_rc})")
    endif()
  endif()
  target_include_directories(korvel_httplib SYSTEM INTERFACE ${KORVEL_HTTPLIB_DIR})
  target_link_libraries(korvel_httplib INTERFACE korvel_third_party ws2_32 Threads::Threads)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVEL_CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(korvel_httplib INTERFACE korvel_third_party PkgConfig::KORVEL_CPP_HTTPLIB
                        Threads::Threads)
endif()

if(KORVEL_WINDOWS)
  # No SQLite binary exists for the cross build: compile the amalgamation generated from
  # Debian's source package, cached outside the source tree.
  # The script returns at once when the cache's version stamp matches the machine's SQLite.
  set(KORVEL_SQLITE_DIR ${KORVEL_CACHE_DIR}/sqlite-amalgamation)
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/sqlite-amalgamation ${KORVEL_SQLITE_DIR}
    RESULT_VARIABLE sqlite_rc)
  if(NOT sqlite_rc EQUAL 0)
    message(FATAL_ERROR "scripts/sqlite-amalgamation failed (${sqlite_rc})")
  endif()
  add_library(korvel_sqlite3 STATIC ${KORVEL_SQLITE_DIR}/sqlite3.c)
  target_include_directories(korvel_sqlite3 SYSTEM PUBLIC ${KORVEL_SQLITE_DIR})
  target_compile_definitions(korvel_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
  target_compile_options(korvel_sqlite3 PRIVATE -w)
  add_library(SQLite::SQLite3 ALIAS korvel_sqlite3)
else()
  find_package(SQLite3 REQUIRED)
endif()
