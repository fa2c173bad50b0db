# Crash-and-full-disk soak: kill -9 and a filling disk while the window records (a benchmark program, not a test).
add_executable(crash_soak ${CMAKE_CURRENT_LIST_DIR}/crash_soak.cpp)
target_link_libraries(crash_soak PRIVATE app_lifecycle console workbook_log loadsim_core Qt6::Test)
