# tolvane_add_test_program(<name> SOURCES <file>...
#                          [INCLUDES <dir>...] [LIBS <library>...] [DEFINITIONS <definition>...]
#                          [DEPENDS <target>...] [PROPERTIES <test property> <value>...]
#                          [WINDOWS <test name> [WINE_ARGS <argument>...]])
#
# One GoogleTest program, declared once for the native build and the Windows cross build. It
# links GoogleTest, tolvane_build_options and LIBS, and compiles with our warnings.
#
# Natively each of its tests is listed with ctest (gtest_discover_tests, with PROPERTIES on each).
# The Windows build builds only the programs given a WINDOWS name, and runs each whole under
# Wine as that one test, with WINE_ARGS: listing the tests would start Wine at build time. The
# emulator that runs it is set up beforehand (tests/windows/googletest_and_wine.cmake).
function(tolvane_add_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WINDOWS" "SOURCES;INCLUDES;LIBS;DEFINITIONS;DEPENDS;PROPERTIES;WINE_ARGS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "tolvane_add_test_program(${name}): unknown arguments '${arg_UNPARSED_ARGUMENTS}' "
                        "or no SOURCES")
  endif()
  if(WIN32 AND NOT arg_WINDOWS)
    return()
  endif()

  add_executable(${name} ${arg_SOURCES})
  if(arg_INCLUDES)
    target_include_directories(${name} PRIVATE ${arg_INCLUDES})
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main tolvane_build_options)
  target_compile_options(${name} PRIVATE ${TOLVANE_WARNINGS})
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()

  if(WIN32)
    add_test(NAME ${arg_WINDOWS} COMMAND ${name} ${arg_WINE_ARGS} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
    # wine-run.sh answers 77 where Wine is not installed.
    set_tests_properties(${arg_WINDOWS} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  elseif(arg_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
