# The Qt Core-only code that the program and the host plug-in (Korbo2_x64)
# share: the agent channel and scene message codec, the agents-table layout,
# the log category and the process query they use. It is kept out of the
# folder libraries so that the plug-in can link it without QtGui, and it is
# built as one small library per layer it belongs to, so that each links only
# downward like the folder libraries do:
#   korbo_platform_core  process query and cross-process wake (Qt and system only)
#   korbo_app_core       the log category
#   korbo_model_core     edge blend curves and mesh indices
#   korbo_agentstream    the agent channel and scene messages (render layer)
# Each folder library links its own layer's part; the plug-in links
# korbo_agentstream, which brings the parts below it.

set(KORBO_PLATFORM_CORE_FILES
  platform/ProcessAlive.h platform/linux/ProcessAliveLinux.cpp
  platform/CrossProcessWake.h platform/linux/CrossProcessWakeLinux.cpp)
set(KORBO_APP_CORE_FILES
  app/LogCategory.cpp app/LogCategory.h)
set(KORBO_MODEL_CORE_FILES
  model/EdgeBlendCurves.cpp model/EdgeBlendCurves.h model/MeshIndices.h)
set(KORBO_AGENTSTREAM_FILES
  render/agent/AgentKey.cpp render/agent/AgentKey.h
  render/agent/AgentDescription.h
  render/agent/AgentDescriptionClient.cpp render/agent/AgentDescriptionClient.h
  render/agent/DataChunkHeader.h
  render/agent/DataStreamSupport.cpp render/agent/DataStreamSupport.h
  render/agent/RecieverThread.cpp render/agent/RecieverThread.h
  render/agent/SenderThread.cpp render/agent/SenderThread.h
  render/agent/SyncSupport.cpp render/agent/SyncSupport.h
  render/agent/SceneMessage.cpp render/agent/SceneMessage.h
  render/agent/SceneRecords.h
  render/agent/MaskSupersampling.h)

# Files used by the plug-in alone; kept out of the program's folder libraries.
set(KORBO_PLUGIN_ONLY_FILES
  platform/GLProcAddress.h platform/linux/GLProcAddressLinux.cpp
  platform/FfglAbi.h platform/FfglPlugin.h platform/FfglPlugin.cpp
  platform/SharedGLContext.h platform/linux/SharedGLContextGlx.cpp
  platform/ChildHandle.h platform/linux/ChildHandleLinux.cpp)

# Every shared file, as full paths: the folder libraries leave these out, and
# builds that compile the shared code from source (the plug-in's sanitizer
# test) take agentstream_sources whole.
set(KORBO_SHARED_CORE_SOURCES "")
set(agentstream_sources "")
foreach(part PLATFORM_CORE APP_CORE MODEL_CORE AGENTSTREAM)
  foreach(f IN LISTS KORBO_${part}_FILES)
    list(APPEND KORBO_SHARED_CORE_SOURCES ${CMAKE_SOURCE_DIR}/${f})
    list(APPEND agentstream_sources ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
endforeach()
foreach(f IN LISTS KORBO_PLUGIN_ONLY_FILES)
  list(APPEND KORBO_SHARED_CORE_SOURCES ${CMAKE_SOURCE_DIR}/${f})
endforeach()

# korbo_shared_core(<target> <layer> <files var> [DEPENDS <targets>...])
function(korbo_shared_core target layer files_var)
  cmake_parse_arguments(K "" "" "DEPENDS" ${ARGN})
  set(sources "")
  foreach(f IN LISTS ${files_var})
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC Qt5::Core ${K_DEPENDS})
  target_compile_definitions(${target} PRIVATE QT_MESSAGELOGCONTEXT)
  set_target_properties(${target} PROPERTIES KORBO_LAYER ${layer} KORBO_LAYER_CORE ON)
endfunction()

korbo_shared_core(korbo_platform_core platform KORBO_PLATFORM_CORE_FILES)
korbo_shared_core(korbo_app_core app KORBO_APP_CORE_FILES)
korbo_shared_core(korbo_model_core model KORBO_MODEL_CORE_FILES)
korbo_shared_core(korbo_agentstream render KORBO_AGENTSTREAM_FILES
  DEPENDS korbo_model_core korbo_app_core korbo_platform_core)
