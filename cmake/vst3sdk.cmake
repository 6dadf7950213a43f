# The VST 3 SDK files Debian ships, compiled once into a static library: hidden visibility
# (the module must export only its entry points), SYSTEM headers and no warnings of ours.
set(VST3_SDK_SOURCES
  pluginterfaces/base/conststringtable.cpp
  pluginterfaces/base/coreiids.cpp
  pluginterfaces/base/funknown.cpp
  pluginterfaces/base/ustring.cpp
  base/source/baseiids.cpp
  base/source/fbuffer.cpp
  base/source/fdebug.cpp
  base/source/fobject.cpp
  base/source/fstreamer.cpp
  base/source/fstring.cpp
  base/source/updatehandler.cpp
  base/thread/source/flock.cpp
  public.sdk/source/common/memorystream.cpp
  public.sdk/source/common/pluginview.cpp
  public.sdk/source/vst/vstbus.cpp
  public.sdk/source/vst/vstcomponent.cpp
  public.sdk/source/vst/vstcomponentbase.cpp
  public.sdk/source/vst/vsteditcontroller.cpp
  public.sdk/source/vst/vstinitiids.cpp
  public.sdk/source/vst/vstparameters.cpp
  public.sdk/source/vst/vstpresetfile.cpp
  public.sdk/source/vst/hosting/hostclasses.cpp
  public.sdk/source/vst/hosting/pluginterfacesupport.cpp
)
list(TRANSFORM VST3_SDK_SOURCES PREPEND "${VST3_SDK_ROOT}/")

# Interface ids this SDK copy declares but never defines go into the same library, so every
# user of the SDK objects finds them.
add_library(vst3sdk STATIC ${VST3_SDK_SOURCES} sdkgap/sdk_iids.cpp)
target_include_directories(vst3sdk SYSTEM PUBLIC "${VST3_SDK_ROOT}")
target_compile_definitions(vst3sdk PUBLIC RELEASE=1)
target_compile_options(vst3sdk PRIVATE -w)
target_link_libraries(vst3sdk PRIVATE tolvane_build_options)
set_target_properties(vst3sdk PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(NOT WIN32)
  target_link_libraries(vst3sdk PUBLIC pthread ${CMAKE_DL_LIBS})
endif()

# What the SDK copy lacks (audio-effect base, class factory), written by us. The module entry
# points (sdkgap/moduleentry.cpp) are compiled into the module itself, so they are exported.
add_library(tolvane_sdkgap STATIC
  sdkgap/audioeffect.cpp
  sdkgap/pluginfactory.cpp
)
target_include_directories(tolvane_sdkgap PUBLIC sdkgap)
target_link_libraries(tolvane_sdkgap PUBLIC vst3sdk)
target_compile_options(tolvane_sdkgap PRIVATE ${TOLVANE_WARNINGS})
target_link_libraries(tolvane_sdkgap PRIVATE tolvane_build_options)
