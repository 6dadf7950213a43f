# Every target of ours that compiles or links must link tolvane_build_options: one that does not
# would be built without the rounding flags (changing the audio) or without the sanitizers. Run
# once every target is declared; code from outside the source tree (GoogleTest's in the cross
# build) is left to its own rules.
function(tolvane_check_build_options directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(NOT "tolvane_build_options" IN_LIST libraries)
        message(FATAL_ERROR "${target} (${directory}) does not link tolvane_build_options: "
                            "add target_link_libraries(${target} PRIVATE tolvane_build_options)")
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE ours)
    if(ours)
      tolvane_check_build_options("${subdirectory}")
    endif()
  endforeach()
endfunction()
