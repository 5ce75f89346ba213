# The Windows DLL and the Win32 backend, under Wine.
if(WIN32)
  # Every Wine test needs the prefix: made once, before the first of them.
  add_test(NAME win32.WinePrefix COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh)
  set_tests_properties(win32.WinePrefix PROPERTIES FIXTURES_SETUP emulator)

  add_test(NAME win32.ExportsPlcInitAlone
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/exports_test.sh $<TARGET_FILE:mbrtu> ${CMAKE_OBJDUMP})
endif()
