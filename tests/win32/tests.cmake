# The Windows DLL and the Win32 backend, under Wine.
if(NOT WIN32)
  return()
endif()

# Every Wine test needs the prefix: made once, before the first of them.
add_test(NAME win32.WinePrefix COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh)
set_tests_properties(win32.WinePrefix PROPERTIES FIXTURES_SETUP emulator)

add_test(NAME win32.ExportsPlcInitAlone
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/exports_test.sh $<TARGET_FILE:mbrtu> ${CMAKE_OBJDUMP})

# The real Win32 backend against the system's (Wine's) services.
add_executable(test_platform_win32 ${CMAKE_CURRENT_LIST_DIR}/winsock_test.cpp ${CMAKE_CURRENT_LIST_DIR}/serial_test.cpp)
target_link_libraries(test_platform_win32 PRIVATE mbrtu_core mbrtu_platform_win32 GTest::gtest_main)
add_test(NAME platform.win32.all
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/com_port.sh 21 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:test_platform_win32>)
set_tests_properties(platform.win32.all PROPERTIES FIXTURES_REQUIRED emulator)

# The DLL loaded by path, as the host loads it; these programs link no driver code.
add_executable(test_win32_dll ${CMAKE_CURRENT_LIST_DIR}/dll_test.cpp)
target_include_directories(test_win32_dll PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(test_win32_dll PRIVATE GTest::gtest_main ws2_32)
add_dependencies(test_win32_dll mbrtu)
add_test(NAME win32.dll.all
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/com_port.sh 22 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:test_win32_dll>)
set_tests_properties(win32.dll.all PROPERTIES
  FIXTURES_REQUIRED emulator ENVIRONMENT MBRTU_DLL=$<TARGET_FILE:mbrtu>)

# The Windows mbhost loading mbrtu.dll beside it and polling simulated
# stations: over a COM port on mbsim's pty, and over TCP on loopback. mbsim is
# a Linux program: the i386 preset builds it (scripts/test does that first).
set(MBRTU_MBSIM ${PROJECT_SOURCE_DIR}/build/i386/tools/mbsim/mbsim CACHE FILEPATH
    "the Linux mbsim that the Windows mbhost polls")
add_test(NAME win32.mbhost.serial
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/mbsim_com.sh ${MBRTU_MBSIM} 23 --station 1 --set 1:hr:100=0x1234,0xABCD
                 -- ${CMAKE_CURRENT_LIST_DIR}/mbhost_e2e.sh serial ${MBRTU_MBSIM}
                    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mbhost>)
add_test(NAME win32.mbhost.tcp
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/mbhost_e2e.sh tcp ${MBRTU_MBSIM}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mbhost>)
add_test(NAME win32.mbhost.scan
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/mbsim_com.sh ${MBRTU_MBSIM} 24 --station 2 --baud 19200 --parity O --strict-line
                 -- ${CMAKE_CURRENT_LIST_DIR}/mbhost_e2e.sh scan ${MBRTU_MBSIM}
                    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mbhost>)
set_tests_properties(win32.mbhost.serial win32.mbhost.tcp win32.mbhost.scan PROPERTIES
  FIXTURES_REQUIRED emulator TIMEOUT 120)

# A late refusal from libmodbus's own slave (tests/interop), through the
# Windows mbhost and DLL over a Wine COM port: the slave, a Linux program
# the i386 preset builds, on the pty's other end.
set(MBRTU_LIBMODBUS_SLAVE ${PROJECT_SOURCE_DIR}/build/i386/tests/interop/libmodbus_slave CACHE FILEPATH
    "the Linux libmodbus station that the Windows mbhost polls")
find_program(MBRTU_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME win32.interop.libmodbus_late_refusal
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/com_port.sh 25 ${MBRTU_PYTHON}
                 ${PROJECT_SOURCE_DIR}/tests/interop/libmodbus_late_refusal_test.py ${MBRTU_LIBMODBUS_SLAVE}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mbhost>)
set_tests_properties(win32.interop.libmodbus_late_refusal PROPERTIES
  FIXTURES_REQUIRED emulator TIMEOUT 150 LABELS interop)
