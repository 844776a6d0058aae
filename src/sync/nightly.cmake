# The nightly pipeline, its gate and the update check, on top of the sync run.
add_library(korvel_nightly
  ${CMAKE_CURRENT_LIST_DIR}/version_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_notification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline.cpp
)
target_link_libraries(korvel_nightly PUBLIC korvel_sync korvel_patterns korvel_core)
