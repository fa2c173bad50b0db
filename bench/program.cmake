# Discharge programs: the host-side regulation's CPU per reading, and writes per hour and accuracy on the model.
add_executable(program_bench ${CMAKE_CURRENT_LIST_DIR}/program_bench.cpp)
target_link_libraries(program_bench PRIVATE capacity loadsim_core benchmark::benchmark)
target_include_directories(program_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/capacity)
set_target_properties(program_bench PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
