# The built library exports PLC_Init alone (the Windows DLL: tests/win32).
if(NOT WIN32)
  add_test(NAME entry.ExportsPlcInitAlone
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/exports_test.sh $<TARGET_FILE:mbrtu>)
endif()
