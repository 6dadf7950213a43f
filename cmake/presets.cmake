# Factory presets: presets/factory-presets.txt, one [Category - Name] block per preset, becomes
# one .vstpreset per preset at build time, written by the built `tolvane preset save`. They
# go where VST 3 hosts on Linux look for a vendor's presets, flat (hosts do not look into
# subfolders): <prefix>/share/vst3/presets/<vendor>/<plug-in>/, mirrored in the build folder
# so that build/tolvane and the tests find them.
set(TOLVANE_PRESET_SUBDIR "share/vst3/presets/Ostrell Studios/Tolvane FX")
set(TOLVANE_PRESET_DIR "${CMAKE_BINARY_DIR}/${TOLVANE_PRESET_SUBDIR}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TOLVANE_PRESET_TABLE}")

# A cross build runs the program it builds only through an emulator.
if(TOLVANE_RUNS_BUILT_PROGRAMS)
  file(STRINGS "${TOLVANE_PRESET_TABLE}" TOLVANE_PRESET_HEADERS REGEX "^[ \t]*\\[.*\\][ \t]*$")
  set(TOLVANE_PRESET_FILES "")
  foreach(header IN LISTS TOLVANE_PRESET_HEADERS)
    string(REGEX REPLACE "^[ \t]*\\[[ \t]*(.*[^ \t])[ \t]*\\][ \t]*$" "\\1" name "${header}")
    set(file "${TOLVANE_PRESET_DIR}/${name}.vstpreset")
    # The program checks the whole row and names its line when the plug-in refuses a setting.
    add_custom_command(OUTPUT "${file}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${TOLVANE_PRESET_DIR}"
      COMMAND tolvane preset save "${file}" --table "${TOLVANE_PRESET_TABLE}" --plugin "${TOLVANE_BUNDLE_DIR}" --quiet
      DEPENDS tolvane TolvaneFX "${TOLVANE_PRESET_TABLE}"
      COMMENT "Factory preset ${name}"
      VERBATIM)
    list(APPEND TOLVANE_PRESET_FILES "${file}")
  endforeach()
  add_custom_target(tolvane_factory_presets ALL DEPENDS ${TOLVANE_PRESET_FILES})
  install(FILES ${TOLVANE_PRESET_FILES} DESTINATION "${TOLVANE_PRESET_SUBDIR}")
endif()
