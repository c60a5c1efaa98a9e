# The Qt Core-only code that the program and the host plug-in (Korbo2_x64)
# share: the agent channel and scene message codec, the agents-table layout,
# the log category and the process query they use. It is built once, as
# korbo_agentstream, and kept out of the folder libraries so that the plug-in
# can link it without QtGui; korbo_app links it for everything above.

set(KORBO_AGENTSTREAM_FILES
  app/LogCategory.cpp app/LogCategory.h
  platform/ProcessAlive.h platform/linux/ProcessAliveLinux.cpp
  platform/CrossProcessWake.h platform/linux/CrossProcessWakeLinux.cpp
  model/EdgeBlendCurves.cpp model/EdgeBlendCurves.h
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
  render/agent/MaskSupersampling.h model/MeshIndices.h)

# Files used by the plug-in alone; kept out of the program's folder libraries.
set(KORBO_PLUGIN_ONLY_FILES
  platform/GLProcAddress.h platform/linux/GLProcAddressLinux.cpp
  platform/FfglAbi.h platform/FfglPlugin.h platform/FfglPlugin.cpp
  platform/SharedGLContext.h platform/linux/SharedGLContextGlx.cpp
  platform/ChildHandle.h platform/linux/ChildHandleLinux.cpp)

set(KORBO_SHARED_CORE_SOURCES "")
foreach(f IN LISTS KORBO_AGENTSTREAM_FILES KORBO_PLUGIN_ONLY_FILES)
  list(APPEND KORBO_SHARED_CORE_SOURCES ${CMAKE_SOURCE_DIR}/${f})
endforeach()

set(agentstream_sources "")
foreach(f IN LISTS KORBO_AGENTSTREAM_FILES)
  list(APPEND agentstream_sources ${CMAKE_SOURCE_DIR}/${f})
endforeach()
add_library(korbo_agentstream STATIC ${agentstream_sources})
target_include_directories(korbo_agentstream PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(korbo_agentstream PUBLIC Qt5::Core)
target_compile_definitions(korbo_agentstream PRIVATE QT_MESSAGELOGCONTEXT)
