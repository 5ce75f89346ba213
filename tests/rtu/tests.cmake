# The engine against the station model on random schedules of the fake clock
# (tests/rtu/model): a million calls must leave no wrong value with result 1,
# no call past its bound and no station that does not answer once the faults
# stop. Under the sanitizers a shorter run. The station that answers twice is
# outside the model: its run reports the wrong values it leads to.
file(GLOB model_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/model/*.cpp)
add_executable(rtu_model ${model_sources})
target_link_libraries(rtu_model PRIVATE mbrtu_test_support)
if(MBRTU_SANITIZE)
  set(model_calls 100000)
else()
  set(model_calls 1000000)
endif()
add_test(NAME rtu.model COMMAND rtu_model --calls ${model_calls})
set_tests_properties(rtu.model PROPERTIES TIMEOUT 600)
add_test(NAME rtu.model_answers_twice COMMAND rtu_model --calls 20000 --duplicates)
