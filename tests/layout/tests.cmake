# Every include in src/ runs down the layers src/README.md lists.
find_program(LAYOUT_PYTHON python3 REQUIRED)
add_test(NAME layout.IncludeOrder
         COMMAND ${LAYOUT_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/include_order.py ${PROJECT_SOURCE_DIR})
set_tests_properties(layout.IncludeOrder PROPERTIES LABELS layout)
