# Recording: WorkbookLog against libxlsxwriter alone and openpyxl, row cost, peak memory.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LOG_BENCH_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
add_executable(log_bench ${CMAKE_CURRENT_LIST_DIR}/log_bench.cpp)
target_link_libraries(log_bench PRIVATE workbook_log PkgConfig::LOG_BENCH_XLSXWRITER)
target_compile_definitions(log_bench PRIVATE OPENPYXL_WRITE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/openpyxl_write.py")
set_target_properties(log_bench PROPERTIES AUTOMOC OFF)
