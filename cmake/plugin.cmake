# The plug-in module and its bundle: TolvaneFX.vst3/Contents/<arch>-<os>/TolvaneFX.<ext>.
add_library(tolvane_shell STATIC
  source/processor.cpp
  source/processor_state.cpp
  source/parameter.cpp
  source/controller.cpp
)
target_include_directories(tolvane_shell PUBLIC source)
# The VST 3 interfaces the plug-in offers beyond the SDK's (interfaces/), which our host asks for.
add_library(tolvane_interfaces INTERFACE)
target_include_directories(tolvane_interfaces INTERFACE interfaces)
target_link_libraries(tolvane_shell PUBLIC tolvane_interfaces)
target_link_libraries(tolvane_shell PUBLIC tolvane_engine tolvane_sdkgap)
target_link_libraries(tolvane_shell PRIVATE tolvane_build_options)
target_compile_options(tolvane_shell PRIVATE ${TOLVANE_WARNINGS})

add_library(TolvaneFX MODULE source/factory.cpp sdkgap/moduleentry.cpp)
target_link_libraries(TolvaneFX PRIVATE tolvane_shell)
target_link_libraries(TolvaneFX PRIVATE tolvane_build_options)
target_compile_options(TolvaneFX PRIVATE ${TOLVANE_WARNINGS})

set(TOLVANE_BUNDLE_DIR "${CMAKE_BINARY_DIR}/TolvaneFX.vst3")
if(WIN32)
  set(TOLVANE_BUNDLE_ARCH "x86_64-win")
  set_target_properties(TolvaneFX PROPERTIES PREFIX "" SUFFIX ".vst3")
  target_link_options(TolvaneFX PRIVATE -static-libgcc -static-libstdc++ -static -Wl,--no-undefined)
  target_link_libraries(TolvaneFX PRIVATE ole32)
else()
  set(TOLVANE_BUNDLE_ARCH "${CMAKE_SYSTEM_PROCESSOR}-linux")
  set_target_properties(TolvaneFX PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_options(TolvaneFX PRIVATE -Wl,--no-undefined -Wl,-z,noexecstack -Wl,--exclude-libs,ALL)
endif()
set_target_properties(TolvaneFX PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${TOLVANE_BUNDLE_DIR}/Contents/${TOLVANE_BUNDLE_ARCH}"
  RUNTIME_OUTPUT_DIRECTORY "${TOLVANE_BUNDLE_DIR}/Contents/${TOLVANE_BUNDLE_ARCH}")


# Our host library: loads VST 3 modules (ours or anyone's) and drives them as a DAW does.
add_library(tolvane_host STATIC
  host/module.cpp
  host/parameter_changes.cpp
  host/plugin.cpp
)
target_include_directories(tolvane_host PUBLIC host)
target_link_libraries(tolvane_host PUBLIC vst3sdk)
target_link_libraries(tolvane_host PRIVATE tolvane_build_options)
target_compile_options(tolvane_host PRIVATE ${TOLVANE_WARNINGS})

# CLI11 (the command line) and nlohmann-json (JSON output): header-only libraries, taken from
# Debian's libcli11-dev and nlohmann-json3-dev in every build. Each library's own folder is
# linked into build/third-party-include, so that the Windows cross build sees those headers
# and nothing else of /usr/include (whose system headers are Linux's).
set(TOLVANE_CLI11_DIR "/usr/include/CLI" CACHE PATH "CLI11's header folder (Debian's libcli11-dev)")
set(TOLVANE_JSON_DIR "/usr/include/nlohmann" CACHE PATH "nlohmann-json's header folder (Debian's nlohmann-json3-dev)")
if(NOT EXISTS "${TOLVANE_CLI11_DIR}/CLI.hpp")
  message(FATAL_ERROR "CLI11 not found in ${TOLVANE_CLI11_DIR}: install Debian's libcli11-dev "
                      "(or set TOLVANE_CLI11_DIR to the folder holding CLI.hpp)")
endif()
if(NOT EXISTS "${TOLVANE_JSON_DIR}/json.hpp")
  message(FATAL_ERROR "nlohmann-json not found in ${TOLVANE_JSON_DIR}: install Debian's nlohmann-json3-dev "
                      "(or set TOLVANE_JSON_DIR to the folder holding json.hpp)")
endif()
set(TOLVANE_THIRD_PARTY_INCLUDE "${CMAKE_BINARY_DIR}/third-party-include")
file(MAKE_DIRECTORY "${TOLVANE_THIRD_PARTY_INCLUDE}")
foreach(link IN ITEMS "CLI=${TOLVANE_CLI11_DIR}" "nlohmann=${TOLVANE_JSON_DIR}")
  string(REPLACE "=" ";" link "${link}")
  list(GET link 0 name)
  list(GET link 1 target)
  file(REMOVE "${TOLVANE_THIRD_PARTY_INCLUDE}/${name}")
  file(CREATE_LINK "${target}" "${TOLVANE_THIRD_PARTY_INCLUDE}/${name}" SYMBOLIC)
endforeach()
add_library(tolvane_third_party INTERFACE)
target_include_directories(tolvane_third_party SYSTEM INTERFACE "${TOLVANE_THIRD_PARTY_INCLUDE}")

# The command line's hold on a plug-in (module, settings, settling, presets by name or path, the
# factory preset table) and its safe writing of files, shared by tolvane and the tests that load
# presets through it.
add_library(tolvane_cli_session STATIC
  cli/factory_presets.cpp
  cli/idle_settings.cpp
  cli/output_file.cpp
  cli/session.cpp
)
target_include_directories(tolvane_cli_session PUBLIC cli)
target_link_libraries(tolvane_cli_session PUBLIC tolvane_host tolvane_preset_table tolvane_interfaces)
target_link_libraries(tolvane_cli_session PRIVATE tolvane_build_options)
target_compile_options(tolvane_cli_session PRIVATE ${TOLVANE_WARNINGS})

# The render of a file as `tolvane render` does it (the render loop, audio files, loudness,
# analysis), shared by tolvane and the Python module so that both write the same bits. Windows
# builds have no libsndfile: they read and write WAV files with the built-in codec.
add_library(tolvane_cli_render STATIC
  cli/audio_file.cpp
  cli/render.cpp
  cli/render_file.cpp
)
target_include_directories(tolvane_cli_render PUBLIC cli)
target_link_libraries(tolvane_cli_render PUBLIC tolvane_cli_session)
# Loudness in the render summary, --match-loudness and analyze.
target_sources(tolvane_cli_render PRIVATE cli/analyze.cpp)
target_link_libraries(tolvane_cli_render PUBLIC tolvane_metering)
target_link_libraries(tolvane_cli_render PRIVATE tolvane_build_options)
target_compile_options(tolvane_cli_render PRIVATE ${TOLVANE_WARNINGS})
if(WIN32)
  target_sources(tolvane_cli_render PRIVATE cli/wav_file.cpp)
  target_compile_definitions(tolvane_cli_render PUBLIC TOLVANE_WAV_ONLY)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  target_link_libraries(tolvane_cli_render PUBLIC PkgConfig::SNDFILE)
endif()

# The command-line host, placed beside the bundle so it finds it without --plugin. Each command
# is one file of cli/commands/, its options beside what it does; plot is always there and
# answers with a message in builds without Cairo and FFTW.
add_executable(tolvane
  cli/main.cpp
  cli/demo.cpp
  cli/commands/command_support.cpp
  cli/commands/analyze.cpp
  cli/commands/demo.cpp
  cli/commands/params.cpp
  cli/commands/plot.cpp
  cli/commands/preset.cpp
  cli/commands/render.cpp
)
target_link_libraries(tolvane PRIVATE tolvane_cli_render)
target_link_libraries(tolvane PRIVATE tolvane_cli_session tolvane_third_party)
target_link_libraries(tolvane PRIVATE tolvane_build_options)
target_compile_definitions(tolvane PRIVATE TOLVANE_VERSION="${PROJECT_VERSION}")
target_compile_options(tolvane PRIVATE ${TOLVANE_WARNINGS})
set_target_properties(tolvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_dependencies(tolvane TolvaneFX)
install(TARGETS tolvane RUNTIME DESTINATION bin)

# Contents/Resources/moduleinfo.json, written from the built module's own factory so hosts can
# list the module without loading it. A cross build loads its module only through an emulator;
# without one it has none.
if(TOLVANE_RUNS_BUILT_PROGRAMS)
  add_executable(tolvane-moduleinfo cli/moduleinfo.cpp)
  target_link_libraries(tolvane-moduleinfo PRIVATE tolvane_host tolvane_third_party)
target_link_libraries(tolvane-moduleinfo PRIVATE tolvane_build_options)
  target_compile_options(tolvane-moduleinfo PRIVATE ${TOLVANE_WARNINGS})
  set(TOLVANE_MODULEINFO "${TOLVANE_BUNDLE_DIR}/Contents/Resources/moduleinfo.json")
  add_custom_command(OUTPUT "${TOLVANE_MODULEINFO}"
    COMMAND tolvane-moduleinfo "${TOLVANE_BUNDLE_DIR}" "${TOLVANE_MODULEINFO}"
    DEPENDS TolvaneFX tolvane-moduleinfo
    COMMENT "Writing TolvaneFX.vst3/Contents/Resources/moduleinfo.json")
  add_custom_target(tolvane_moduleinfo_json ALL DEPENDS "${TOLVANE_MODULEINFO}")
  add_dependencies(tolvane tolvane_moduleinfo_json)
endif()

# Hosts look in ~/.vst3 (a user) or <prefix>/lib/vst3 (system-wide); tolvane looks in
# <prefix>/lib/vst3 beside its own <prefix>/bin first.
if(NOT WIN32)
  install(DIRECTORY "${TOLVANE_BUNDLE_DIR}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
endif()

# The manual page, written from the help texts with help2man once tolvane is built (a cross
# build cannot run its tolvane.exe), and the bash completion; both installed with the program.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(TOLVANE_HELP2MAN help2man)
  if(TOLVANE_HELP2MAN AND EXISTS "${TOLVANE_HELP2MAN}")
    set(TOLVANE_MAN_PAGE "${CMAKE_BINARY_DIR}/man/tolvane.1")
    add_custom_command(OUTPUT "${TOLVANE_MAN_PAGE}"
      COMMAND ${CMAKE_COMMAND} "-DTOLVANE=$<TARGET_FILE:tolvane>" "-DHELP2MAN=${TOLVANE_HELP2MAN}"
              "-DWORK_DIR=${CMAKE_BINARY_DIR}/man" "-DOUTPUT=${TOLVANE_MAN_PAGE}"
              -P "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
      DEPENDS tolvane "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
      COMMENT "Writing the manual page tolvane.1 from the help texts (help2man)")
    add_custom_target(tolvane_man_page ALL DEPENDS "${TOLVANE_MAN_PAGE}")
    install(FILES "${TOLVANE_MAN_PAGE}" DESTINATION share/man/man1)
  else()
    message(STATUS "help2man not found: tolvane is built without its manual page (install Debian's help2man)")
  endif()
  install(FILES cli/tolvane.bash-completion DESTINATION share/bash-completion/completions RENAME tolvane)
endif()
