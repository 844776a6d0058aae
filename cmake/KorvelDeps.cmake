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
foreach(item nlohmann stb httplib.h)
  if(EXISTS /usr/include/${item} AND NOT EXISTS ${KORVEL_HEADER_STAGE}/${item})
    file(CREATE_LINK /usr/include/${item} ${KORVEL_HEADER_STAGE}/${item} SYMBOLIC)
  endif()
endforeach()
add_library(korvel_third_party INTERFACE)
target_include_directories(korvel_third_party SYSTEM INTERFACE ${KORVEL_HEADER_STAGE})

find_package(Threads REQUIRED)

if(KORVEL_WINDOWS)
  # No SQLite binary exists for the cross build: compile the amalgamation generated from
  # Debian's source package, cached outside the source tree.
  if(NOT DEFINED KORVEL_CACHE_DIR)
    if(DEFINED ENV{KORVEL_CACHE_DIR})
      set(KORVEL_CACHE_DIR $ENV{KORVEL_CACHE_DIR})
    else()
      set(KORVEL_CACHE_DIR $ENV{HOME}/.cache/korvel)
    endif()
  endif()
  set(KORVEL_SQLITE_DIR ${KORVEL_CACHE_DIR}/sqlite-amalgamation)
  if(NOT EXISTS ${KORVEL_SQLITE_DIR}/sqlite3.c)
    message(STATUS "Generating the SQLite amalgamation into ${KORVEL_SQLITE_DIR}")
    execute_process(
      COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/sqlite-amalgamation ${KORVEL_SQLITE_DIR}
      RESULT_VARIABLE sqlite_rc)
    if(NOT sqlite_rc EQUAL 0)
      message(FATAL_ERROR "scripts/sqlite-amalgamation failed (${sqlite_rc})")
    endif()
  endif()
  add_library(korvel_sqlite3 STATIC ${KORVEL_SQLITE_DIR}/sqlite3.c)
  target_include_directories(korvel_sqlite3 SYSTEM PUBLIC ${KORVEL_SQLITE_DIR})
  target_compile_definitions(korvel_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
  target_compile_options(korvel_sqlite3 PRIVATE -w)
  add_library(SQLite::SQLite3 ALIAS korvel_sqlite3)
else()
  find_package(SQLite3 REQUIRED)
endif()
