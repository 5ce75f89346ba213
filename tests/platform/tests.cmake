# The real POSIX backend: serial lines on pseudo-terminals, the debugger output, the tick.
if(NOT WIN32)
  file(GLOB posix_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/posix/*_test.cpp)
  add_executable(test_platform_posix ${posix_test_sources})
  target_link_libraries(test_platform_posix PRIVATE mbrtu_core mbrtu_platform_posix GTest::gtest_main)
  gtest_discover_tests(test_platform_posix TEST_PREFIX "platform.posix." DISCOVERY_TIMEOUT 60)
endif()
