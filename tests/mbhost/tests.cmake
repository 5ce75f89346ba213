# Its peers here are POSIX (socket pairs, ptys, dlopen'd stand-ins): the
# Windows mbhost has its own end-to-end test under Wine (tests/win32).
if(WIN32)
  return()
endif()

# mbhost: its core against a stand-in driver and a library without PLC_Init.
add_library(mbhost_no_init MODULE ${CMAKE_CURRENT_LIST_DIR}/no_init_library.c)
add_library(mbhost_fake_driver MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_driver.cpp)
target_include_directories(mbhost_fake_driver PRIVATE ${CMAKE_SOURCE_DIR}/include)

file(GLOB mbhost_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
list(REMOVE_ITEM mbhost_test_sources ${CMAKE_CURRENT_LIST_DIR}/protocol_agreement_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/area_agreement_test.cpp)
add_executable(test_mbhost ${mbhost_test_sources})
target_include_directories(test_mbhost PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_mbhost PRIVATE mbhost_core GTest::gtest_main)
target_compile_definitions(test_mbhost PRIVATE
  MBHOST_NO_INIT_LIB="$<TARGET_FILE:mbhost_no_init>"
  MBHOST_FAKE_DRIVER="$<TARGET_FILE:mbhost_fake_driver>"
  MBHOST_EXAMPLES="${CMAKE_SOURCE_DIR}/examples")
add_dependencies(test_mbhost mbhost_no_init mbhost_fake_driver)
gtest_discover_tests(test_mbhost TEST_PREFIX "mbhost." DISCOVERY_TIMEOUT 60)

# mbhost's tables of protocol names and served areas against the driver's, in one test program.
add_executable(test_mbhost_protocol ${CMAKE_CURRENT_LIST_DIR}/protocol_agreement_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/area_agreement_test.cpp)
target_link_libraries(test_mbhost_protocol PRIVATE mbhost_core mbrtu_test_support GTest::gtest_main)
gtest_discover_tests(test_mbhost_protocol TEST_PREFIX "mbhost." DISCOVERY_TIMEOUT 60)

# End to end: mbhost against mbsim with the real driver.
if(TARGET mbsim)
  foreach(case read_functions write_functions variants user_command dead_station backoff silent_backoff
          faults tcp bad_input late_answers exception_at_once skipped reasons not_connected
          input_register_write lock streams formats columns watch fail_exit lost_device
          tcp_reconnect rs485 echo help simulated_bus bit_write station_stats typed log quiet readme
          chain_checked areas closed_output line_restored sim_hangup lonely_options example_pairings
          device_server scan sim_values control version limits broadcast interrupted failed_output
          keepalive words report)
    add_test(NAME mbhost.e2e.${case}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/e2e.sh $<TARGET_FILE:mbhost> $<TARGET_FILE:mbsim>
                     $<TARGET_FILE:mbrtu> ${case})
    set_tests_properties(mbhost.e2e.${case} PROPERTIES TIMEOUT 60)
  endforeach()
  # Two kinds of link through ser2net, each restarted once.
  set_tests_properties(mbhost.e2e.device_server PROPERTIES TIMEOUT 150)
  # Two kinds of TCP link, each waiting for its keepalive to end a dead connection.
  set_tests_properties(mbhost.e2e.keepalive PROPERTIES TIMEOUT 120)
endif()
