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

