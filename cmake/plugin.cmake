# The plug-in module and its bundle: TolvaneFX.vst3/Contents/<arch>-<os>/TolvaneFX.<ext>.
add_library(tolvane_shell STATIC
  source/processor.cpp
  source/processor_state.cpp
  source/params/parameter.cpp
  source/params/controller.cpp
)
target_include_directories(tolvane_shell PUBLIC source)
target_link_libraries(tolvane_shell PUBLIC tolvane_engine tolvane_sdkgap)
target_compile_options(tolvane_shell PRIVATE ${TOLVANE_WARNINGS})

add_library(TolvaneFX MODULE source/factory.cpp sdkgap/moduleentry.cpp)
target_link_libraries(TolvaneFX PRIVATE tolvane_shell)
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
target_compile_options(tolvane_host PRIVATE ${TOLVANE_WARNINGS})

# The command-line host, placed beside the bundle so it finds it without --plugin. Windows
# builds have no libsndfile: they read and write WAV files with the built-in codec.
add_executable(tolvane
  cli/main.cpp
  cli/audio_file.cpp
  cli/demo.cpp
  cli/render.cpp
  cli/session.cpp
)
if(WIN32)
  target_sources(tolvane PRIVATE cli/wav_file.cpp)
  target_compile_definitions(tolvane PRIVATE TOLVANE_WAV_ONLY)
  target_link_libraries(tolvane PRIVATE tolvane_host)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  target_link_libraries(tolvane PRIVATE tolvane_host PkgConfig::SNDFILE)
endif()
target_compile_options(tolvane PRIVATE ${TOLVANE_WARNINGS})
set_target_properties(tolvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_dependencies(tolvane TolvaneFX)
install(TARGETS tolvane RUNTIME DESTINATION bin)

# Contents/Resources/moduleinfo.json, written from the built module's own factory so hosts can
# list the module without loading it. A cross build cannot load its module, so it has none.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 REQUIRED)
  add_executable(tolvane-moduleinfo cli/moduleinfo.cpp)
  target_link_libraries(tolvane-moduleinfo PRIVATE tolvane_host nlohmann_json::nlohmann_json)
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
