# The Windows build's tests run under Wine, in a prefix of the build's own, through the emulator
# that the toolchain names; a last test stops the Wine server they kept running, and each of them
# names it through PEOPLE_MENU_TEST_PROPERTIES.
add_test(NAME wine_server_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
set(PEOPLE_MENU_TEST_PROPERTIES FIXTURES_REQUIRED wine_server)
