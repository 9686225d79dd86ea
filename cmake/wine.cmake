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

# Makes every test of the calling folder need the Wine server, so that the test that stops it runs
# after them: call it deferred, at the top of the folder's CMakeLists.txt.
function(require_wine_server)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine_server)
  endif()
endfunction()
