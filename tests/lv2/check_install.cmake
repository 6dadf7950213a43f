# cmake --install puts the LV2 bundle in <prefix>/lib/lv2/tolvane-fx.lv2, whole:
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch folder> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
set(bundle "${PREFIX}/lib/lv2/tolvane-fx.lv2")
file(GLOB installed RELATIVE "${bundle}" "${bundle}/*")
list(SORT installed)
if(NOT installed STREQUAL "manifest.ttl;presets.ttl;tolvane-fx.so;tolvane-fx.ttl")
  message(FATAL_ERROR "${bundle} holds '${installed}', not manifest.ttl, presets.ttl, tolvane-fx.so and tolvane-fx.ttl")
endif()
file(REMOVE_RECURSE "${PREFIX}")
