# The engine against the station model on random schedules of the fake clock
# (tests/rtu/model): a million calls must leave no wrong value with result 1,
# no call past its bound and no station that does not answer once the faults
# stop. Under the sanitizers a shorter run. The station that answers twice is
# outside the model: its run reports the wrong values it leads to.
add_library(rtu_model_bus STATIC
  ${CMAKE_CURRENT_LIST_DIR}/model/bus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/station.cpp)
target_include_directories(rtu_model_bus PUBLIC ${CMAKE_CURRENT_LIST_DIR}/model)
target_link_libraries(rtu_model_bus PUBLIC mbrtu_test_support)
add_executable(rtu_model ${CMAKE_CURRENT_LIST_DIR}/model/model_run.cpp)
target_link_libraries(rtu_model PRIVATE rtu_model_bus)
# The late-answer cases script the same bus.
target_link_libraries(test_rtu PRIVATE rtu_model_bus)
if(MBRTU_SANITIZE)
  set(model_calls 100000)
else()
  set(model_calls 1000000)
endif()
add_test(NAME rtu.model COMMAND rtu_model --calls ${model_calls})
set_tests_properties(rtu.model PROPERTIES TIMEOUT 600)
add_test(NAME rtu.model_answers_twice COMMAND rtu_model --calls 20000 --duplicates)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set_tests_properties(rtu.model rtu.model_answers_twice PROPERTIES FIXTURES_REQUIRED emulator)
endif()

# The echo cases under valgrind's memcheck, which sees a comparison with bytes
# a Read never delivered (the sanitizers do not).
find_program(VALGRIND valgrind)
if(VALGRIND AND NOT MBRTU_SANITIZE AND NOT WIN32)
  add_test(NAME rtu.echo_memcheck
           COMMAND ${VALGRIND} --quiet --error-exitcode=99 $<TARGET_FILE:test_rtu> --gtest_filter=Echo.*)
endif()
