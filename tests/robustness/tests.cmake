# End to end against mbsim: the bad-input classes a master must survive, and
# a soak on a faulty bus (plain, and a shorter run under valgrind memcheck).
# The host side reuses mbhost's port and library loader.
if(TARGET mbhost_core AND TARGET mbsim)
  find_package(Threads REQUIRED)
  add_library(robust_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/bus_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sim_process.cpp)
  target_include_directories(robust_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(robust_support PUBLIC mbhost_core)

  # The soaks and the many-links run are programs of their own (below).
  file(GLOB robust_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(program soak late_soak many_links)
    list(REMOVE_ITEM robust_test_sources ${CMAKE_CURRENT_LIST_DIR}/${program}_test.cpp)
  endforeach()
  add_executable(test_robustness ${robust_test_sources} ${CMAKE_CURRENT_LIST_DIR}/wire_case.cpp)
  target_link_libraries(test_robustness PRIVATE robust_support mbsim_core GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_robustness PRIVATE
    MBSIM_PATH="$<TARGET_FILE:mbsim>" MBRTU_LIBRARY="$<TARGET_FILE:mbrtu>")
  add_dependencies(test_robustness mbsim mbrtu)
  gtest_discover_tests(test_robustness TEST_PREFIX "robustness." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 60)

  add_executable(robust_soak ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp)
  target_link_libraries(robust_soak PRIVATE robust_support)
  add_dependencies(robust_soak mbsim mbrtu)
  set(soak_command $<TARGET_FILE:robust_soak> --mbsim $<TARGET_FILE:mbsim> --lib $<TARGET_FILE:mbrtu>)
  add_test(NAME robustness.soak COMMAND ${soak_command} --transactions 4000)
  set_tests_properties(robustness.soak PROPERTIES TIMEOUT 120)

  # Late answers: no call may return a value or report a write that the
  # station does not show. The long run is scripts/soak late (the sweep of
  # 30 latenesses from 1.1 to 10 port timeouts beside the earlier engines and
  # libmodbus, and a stream of 10000 reads); this short one fits CI: this
  # engine alone at three latenesses, 1.5, 2.5 and 6 port timeouts, and 1000
  # reads. It decides from the values and writes alone, not from how many
  # calls succeed.
  add_executable(robust_late_soak
    ${CMAKE_CURRENT_LIST_DIR}/late_soak_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/late_sweep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/late_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/late_driver_master.cpp
    ${CMAKE_CURRENT_LIST_DIR}/late_libmodbus_master.cpp
    ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp)
  target_link_libraries(robust_late_soak PRIVATE robust_support)
  add_dependencies(robust_late_soak mbsim mbrtu)
  foreach(line pty tcp)
    add_test(NAME robustness.late_soak_${line}
             COMMAND $<TARGET_FILE:robust_late_soak> --mbsim $<TARGET_FILE:mbsim> --lib $<TARGET_FILE:mbrtu>
                     --lateness 1.5,2.5,6 --reads 1000 --period 40 --timeout 50 --line ${line})
    set_tests_properties(robustness.late_soak_${line} PROPERTIES TIMEOUT 90)
  endforeach()

  # The sweep's libmodbus master, another process on the wire: built
  # natively against libmodbus-dev, outside the i386 toolchain and its flags.
  find_program(ROBUST_NATIVE_CC NAMES cc gcc)
  find_path(ROBUST_LIBMODBUS_INCLUDE modbus.h PATHS /usr/include/modbus NO_DEFAULT_PATH)
  if(ROBUST_NATIVE_CC AND ROBUST_LIBMODBUS_INCLUDE)
    set(late_libmodbus ${CMAKE_CURRENT_BINARY_DIR}/late_libmodbus)
    add_custom_command(OUTPUT ${late_libmodbus}
      COMMAND ${ROBUST_NATIVE_CC} -std=c11 -O2 -Wall -Wextra -Werror
              -I${ROBUST_LIBMODBUS_INCLUDE} -o ${late_libmodbus}
              ${CMAKE_CURRENT_LIST_DIR}/late_libmodbus.c -lmodbus
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/late_libmodbus.c
      COMMENT "Building the late sweep's libmodbus master")
    add_custom_target(robust_late_libmodbus ALL DEPENDS ${late_libmodbus})
  endif()

  # memcheck cannot run sanitized binaries.
  find_program(VALGRIND valgrind)
  if(VALGRIND AND NOT MBRTU_SANITIZE)
    add_test(NAME robustness.soak_memcheck
             COMMAND ${VALGRIND} --quiet --error-exitcode=99 --leak-check=full
                     --errors-for-leak-kinds=definite,indirect --track-fds=no
                     ${soak_command} --transactions 1000 --period 12 --timeout 300 --memory-check off)
    set_tests_properties(robustness.soak_memcheck PROPERTIES TIMEOUT 180)
  elseif(NOT VALGRIND)
    message(WARNING "valgrind not found: robustness.soak_memcheck is not run (scripts/setup installs it)")
  endif()
endif()

# Many links on many threads, on the real POSIX platform: sixteen records,
# each with its own scripted port and simulated station, polled concurrently.
if(NOT WIN32)
  find_package(Threads REQUIRED)
  add_executable(test_many_links
    ${CMAKE_CURRENT_LIST_DIR}/many_links_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../support/fake_port.cpp)
  target_include_directories(test_many_links PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(test_many_links PRIVATE mbrtu_core mbrtu_platform_posix GTest::gtest Threads::Threads)
  add_test(NAME robustness.ManyLinks COMMAND test_many_links)

  # The same on a shorter run under valgrind's DRD, which reports data races
  # (ThreadSanitizer has no i386 runtime). Not with the sanitizers: valgrind
  # cannot run ASan binaries.
  find_program(VALGRIND valgrind)
  if(VALGRIND AND NOT MBRTU_SANITIZE)
    add_test(NAME robustness.ManyLinksUnderDrd
             COMMAND ${VALGRIND} --tool=drd --error-exitcode=1 -q $<TARGET_FILE:test_many_links> --cycles=4)
  endif()
endif()
