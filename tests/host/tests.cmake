# The built library exports PLC_Init alone.
add_test(NAME host.ExportsPlcInitAlone
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/exports_test.sh $<TARGET_FILE:mbrtu>)
