# The nightly pipeline as a process against a real korvel-cloud (native builds only).
if(TARGET korvel-pipeline AND TARGET korvel-cloud AND NOT KORVEL_WINDOWS)
  korvel_add_test(korvel_pipeline_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_e2e_test.cpp
    LIBS korvel_store korvel_core korvel_cloud_child_process korvel_test_http_server)
  target_include_directories(korvel_pipeline_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud)
  target_compile_definitions(korvel_pipeline_e2e PRIVATE
    KORVEL_PIPELINE_EXE="$<TARGET_FILE:korvel-pipeline>"
    KORVEL_GATE_EXE="$<TARGET_FILE:korvel-gate>"
    KORVEL_CLOUD_EXE="$<TARGET_FILE:korvel-cloud>")
  add_dependencies(korvel_pipeline_e2e korvel-pipeline korvel-gate korvel-cloud)
endif()
