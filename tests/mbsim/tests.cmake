# The bus simulator: its core logic, and the executable on a pty and TCP.
file(GLOB mbsim_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(test_mbsim ${mbsim_test_sources})
target_link_libraries(test_mbsim PRIVATE mbsim_core GTest::gtest_main)
target_compile_definitions(test_mbsim PRIVATE MBSIM_PATH="$<TARGET_FILE:mbsim>"
  MBSIM_EXAMPLE="${CMAKE_SOURCE_DIR}/examples/bus.scenario")
add_dependencies(test_mbsim mbsim)
gtest_discover_tests(test_mbsim TEST_PREFIX "mbsim." DISCOVERY_TIMEOUT 60)
