# korvel-cloud load check: 1,000 daily aggregate rows in one push, then 100 concurrent small
# requests on loopback; reports throughput and fails when any row or request was lost.
add_executable(cloud_load cloud_load.cpp)
target_link_libraries(cloud_load PRIVATE korvel_cloud_http korvel_httplib)
if(KORVEL_BUILD_TESTS)
  add_test(NAME cloud_load COMMAND cloud_load)
  set_tests_properties(cloud_load PROPERTIES LABELS bench TIMEOUT 300)
endif()
