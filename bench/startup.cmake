# Start-up to the first painted window of the real program.
if(TARGET loadpanel)
  add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
  target_compile_definitions(startup_bench PRIVATE LOADPANEL_PROGRAM="$<TARGET_FILE:loadpanel>")
  set_target_properties(startup_bench PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  add_dependencies(startup_bench loadpanel)
endif()
