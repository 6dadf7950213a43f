# Included by tests/CMakeLists.txt in the Windows cross build, before the test programs are
# declared: GoogleTest compiled with the cross compiler, and Wine to run what it builds.

# GoogleTest from Debian's source package (googletest).
set(TOLVANE_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources for the Windows tests")
if(NOT EXISTS "${TOLVANE_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(WARNING "No GoogleTest sources at ${TOLVANE_GTEST_SOURCE_DIR} (Debian's googletest): "
                  "the Windows build has no test programs.")
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${TOLVANE_GTEST_SOURCE_DIR}" googletest EXCLUDE_FROM_ALL)
# Compiled as the code it tests is (the rounding flags).
target_link_libraries(gtest PRIVATE tolvane_build_options)
target_link_libraries(gtest_main PRIVATE tolvane_build_options)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# Test programs run under Wine in a prefix of the build's own; wine-run.sh answers 77 (a
# skipped test) where Wine is not installed. Every program declared after this runs through it.
set(TOLVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix for the Windows tests")
configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run.sh" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
set(TOLVANE_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR "${TOLVANE_WINE_RUN}")
