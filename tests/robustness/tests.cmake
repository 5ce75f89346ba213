# Many links on many threads, on the real POSIX platform: each record with its
# own scripted port and simulated station, polled concurrently.
if(NOT WIN32)
  find_package(Threads REQUIRED)
  add_executable(test_robustness
    ${CMAKE_CURRENT_LIST_DIR}/many_links.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../support/fake_port.cpp)
  target_include_directories(test_robustness PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(test_robustness PRIVATE mbrtu_core mbrtu_platform_posix GTest::gtest Threads::Threads)
  add_test(NAME robustness.ManyLinks COMMAND test_robustness)

  # The same on a shorter run under valgrind's DRD, which reports data races
  # (ThreadSanitizer has no i386 runtime). Not with the sanitizers: valgrind
  # cannot run ASan binaries.
  find_program(MBRTU_VALGRIND valgrind)
  if(MBRTU_VALGRIND AND NOT MBRTU_SANITIZE)
    add_test(NAME robustness.ManyLinksUnderDrd
             COMMAND ${MBRTU_VALGRIND} --tool=drd --error-exitcode=1 -q $<TARGET_FILE:test_robustness> --cycles=4)
  endif()
endif()


# The bad inputs a master must survive, end to end: mbhost with the real
# driver against an mbsim station that misbehaves on one request.
if(TARGET mbsim AND TARGET mbhost)
  foreach(case noise_before_station garbage_after_frame bad_crc swapped_crc other_station late_answer
          byte_count_disagrees truncated exception_1 exception_2 exception_3 exception_4 exception_5
          exception_6 exception_8 exception_10 exception_11 wrong_function write_echo_differs
          silent_station slow_station inter_byte_gaps station_byte_only)
    add_test(NAME robustness.bad_input.${case}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/bad_input.sh $<TARGET_FILE:mbhost> $<TARGET_FILE:mbsim>
                     $<TARGET_FILE:mbrtu> ${case})
    set_tests_properties(robustness.bad_input.${case} PROPERTIES TIMEOUT 60)
  endforeach()
  # A TCP peer that hangs up mid-answer (the peer is socat).
  find_program(MBRTU_SOCAT socat)
  if(MBRTU_SOCAT)
    add_test(NAME robustness.bad_input.tcp_peer_closes_mid_frame
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/tcp_close.sh $<TARGET_FILE:mbhost> $<TARGET_FILE:mbsim>
                     $<TARGET_FILE:mbrtu>)
    set_tests_properties(robustness.bad_input.tcp_peer_closes_mid_frame PROPERTIES TIMEOUT 60)
  endif()
endif()

# A short soak (scripts/soak runs a long one): every failure counted, the
# host's memory flat; and a shorter one under valgrind's memcheck.
if(TARGET mbsim AND TARGET mbhost)
  set(soak_mode "")
  if(MBRTU_SANITIZE)
    set(soak_mode counts)
  endif()
  add_test(NAME robustness.soak
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/soak.sh $<TARGET_FILE:mbhost> $<TARGET_FILE:mbsim>
                   $<TARGET_FILE:mbrtu> 2000 ${soak_mode})
  set_tests_properties(robustness.soak PROPERTIES TIMEOUT 120)
  if(MBRTU_VALGRIND AND NOT MBRTU_SANITIZE)
    add_test(NAME robustness.soak_memcheck
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/soak.sh $<TARGET_FILE:mbhost> $<TARGET_FILE:mbsim>
                     $<TARGET_FILE:mbrtu> 300 memcheck)
    set_tests_properties(robustness.soak_memcheck PROPERTIES TIMEOUT 120)
  endif()
endif()
