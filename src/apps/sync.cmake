# korvel-sync: the sync agent's command (pull, push or both).
add_executable(korvel-sync ${CMAKE_CURRENT_LIST_DIR}/sync_main.cpp)
target_link_libraries(korvel-sync PRIVATE korvel_sync korvel_refresh)
