# A session refresh through korvel-cloud, korvel-sync and the replayed korvel-logger.
if(TARGET korvel-logger AND TARGET korvel-sync AND TARGET korvel-cloud AND NOT KORVEL_WINDOWS)
  korvel_add_test(refresh_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/refresh_e2e_test.cpp
    LIBS korvel_core korvel_http korvel_cloud_child_process)
  target_include_directories(refresh_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud)
  target_compile_definitions(refresh_e2e_test PRIVATE
    KORVEL_LOGGER_EXE="$<TARGET_FILE:korvel-logger>"
    KORVEL_SYNC_EXE="$<TARGET_FILE:korvel-sync>"
    KORVEL_CLOUD_EXE="$<TARGET_FILE:korvel-cloud>")
  add_dependencies(refresh_e2e_test korvel-logger korvel-sync korvel-cloud)
endif()
