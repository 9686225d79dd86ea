# Running the Windows build's programs under Wine: the emulator script that the toolchain names,
# and a last test that stops the Wine server the tests kept running.
# Debian keeps the programs themselves in /usr/lib/wine; /usr/bin/wineserver is a wrapper that
# passes -p0, which would stop the server as soon as each program ends.
find_program(WINE64 wine64 HINTS /usr/lib/wine REQUIRED)
find_program(WINESERVER wineserver HINTS /usr/lib/wine REQUIRED)
set(wine_prefix "${PROJECT_BINARY_DIR}/wine-prefix")
configure_file(cmake/wine-run.in "${PROJECT_BINARY_DIR}/wine-run" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)

# Every test runs under Wine; the server they kept running is stopped once they are done, by a
# last test that each of them names through PEOPLE_MENU_TEST_PROPERTIES. wineserver -k fails when
# the server has already stopped by itself, which is as good.
add_test(NAME wine_server_stop
  COMMAND sh -c "WINEPREFIX='${wine_prefix}' '${WINESERVER}' -k || true")
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
set(PEOPLE_MENU_TEST_PROPERTIES FIXTURES_REQUIRED wine_server)
