add_executable(korvel-dashboard ${CMAKE_CURRENT_LIST_DIR}/dashboard_main.cpp)
target_link_libraries(korvel-dashboard PRIVATE korvel_dashboard)
