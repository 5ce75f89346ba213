# Interoperability: the driver against Modbus peers written by others
# (libmodbus, pymodbus), and mbsim against a libmodbus master. The peers are
# Debian packages that scripts/setup installs; each test starts and stops its
# own, on pseudo-terminals and loopback only.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(STATUS "interop: mbhost, mbsim, pseudo-terminals and the Debian peers are Linux's; "
                 "not added for ${CMAKE_SYSTEM_NAME}")
  return()
endif()

set(interop_dir ${CMAKE_CURRENT_LIST_DIR})
set(interop_bin ${CMAKE_CURRENT_BINARY_DIR}/interop)
file(MAKE_DIRECTORY ${interop_bin})

# Debian's python3 with its pymodbus; a pyenv python first on PATH lacks them.
find_program(INTEROP_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# The libmodbus station is another process on the wire: built natively
# against libmodbus-dev, outside the i386 toolchain and its flags.
find_program(INTEROP_NATIVE_CC NAMES cc gcc REQUIRED)
find_path(INTEROP_LIBMODBUS_INCLUDE modbus.h PATHS /usr/include/modbus NO_DEFAULT_PATH)
set(libmodbus_slave ${interop_bin}/libmodbus_slave)
if(INTEROP_LIBMODBUS_INCLUDE)
  add_custom_command(OUTPUT ${libmodbus_slave}
    COMMAND ${INTEROP_NATIVE_CC} -std=c11 -O2 -Wall -Wextra -Werror
            -I${INTEROP_LIBMODBUS_INCLUDE} -o ${libmodbus_slave}
            ${interop_dir}/libmodbus_slave.c -lmodbus
    DEPENDS ${interop_dir}/libmodbus_slave.c
    COMMENT "Building the native libmodbus station")
  add_custom_target(interop_libmodbus_slave ALL DEPENDS ${libmodbus_slave})
else()
  message(WARNING "interop: libmodbus-dev is missing (scripts/setup installs it); "
                  "interop.LibmodbusSlave will fail")
endif()

add_test(NAME interop.LibmodbusSlave
         COMMAND ${INTEROP_PYTHON} ${interop_dir}/libmodbus_slave_test.py
                 $<TARGET_FILE:mbhost> ${libmodbus_slave})
add_test(NAME interop.LibmodbusLateRefusal
         COMMAND ${INTEROP_PYTHON} ${interop_dir}/libmodbus_late_refusal_test.py
                 ${libmodbus_slave} $<TARGET_FILE:mbhost>)
add_test(NAME interop.PymodbusEthernet
         COMMAND ${INTEROP_PYTHON} ${interop_dir}/pymodbus_eth_test.py $<TARGET_FILE:mbhost>
                 ${interop_dir}/pymodbus_slave.py)
add_test(NAME interop.MbsimUnderLibmodbusMaster
         COMMAND ${INTEROP_PYTHON} ${interop_dir}/mbsim_master_test.py $<TARGET_FILE:mbsim>)
add_test(NAME interop.MbsimAnswersAsLibmodbus
         COMMAND ${INTEROP_PYTHON} ${interop_dir}/mbsim_as_libmodbus_test.py
                 $<TARGET_FILE:mbhost> $<TARGET_FILE:mbsim> ${libmodbus_slave})
# Each script keeps its own deadline below these and stops its peers itself.
set_tests_properties(interop.LibmodbusSlave interop.LibmodbusLateRefusal interop.PymodbusEthernet
                     interop.MbsimUnderLibmodbusMaster interop.MbsimAnswersAsLibmodbus
                     PROPERTIES TIMEOUT 150 LABELS interop)
