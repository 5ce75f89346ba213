# The real POSIX backend: serial lines on pseudo-terminals, the debugger output, the tick.
if(NOT WIN32)
  add_executable(test_platform_posix ${CMAKE_CURRENT_LIST_DIR}/serial_posix.cpp ${CMAKE_CURRENT_LIST_DIR}/debug_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/time_posix.cpp)
  target_link_libraries(test_platform_posix PRIVATE mbrtu_core mbrtu_platform_posix GTest::gtest_main)
  gtest_discover_tests(test_platform_posix TEST_PREFIX "platform.posix." DISCOVERY_TIMEOUT 60)
endif()
