# System libraries behind our platform layers.
if(TARGET korbo_platform)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libswscale libswresample libavdevice libavfilter)
  target_link_libraries(korbo_platform PUBLIC PkgConfig::FFMPEG rt pthread dl)
  # The desktop's inhibit interfaces (keeping the display awake during a show).
  # Only the one file that calls them sees Qt D-Bus: the library's compile
  # flags stay those of the precompiled header every folder shares.
  target_link_libraries(korbo_platform PRIVATE $<LINK_ONLY:Qt5::DBus>)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/linux/KeepAwakeDbus.cpp PROPERTIES
    INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:Qt5::DBus,INTERFACE_INCLUDE_DIRECTORIES>"
    SKIP_PRECOMPILE_HEADERS ON)
endif()

# MIDI ports: RtMidi over the ALSA sequencer. Only the one file of the layer
# sees RtMidi's header; everything linking the layer links the library.
if(TARGET korbo_platform)
  pkg_check_modules(RTMIDI REQUIRED rtmidi)
  target_link_libraries(korbo_platform PUBLIC ${RTMIDI_LINK_LIBRARIES})
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/linux/MidiPortsLinux.cpp
    PROPERTIES INCLUDE_DIRECTORIES "${RTMIDI_INCLUDE_DIRS}")
endif()

# The FBX layer: Assimp reads the scene files. Only the layer's own file sees
# Assimp's headers; the bounded FBX record reader inflates arrays with zlib.
if(TARGET korbo_platform)
  pkg_check_modules(ASSIMP REQUIRED assimp)
  pkg_check_modules(ZLIB REQUIRED zlib)
  target_link_libraries(korbo_platform PUBLIC ${ASSIMP_LINK_LIBRARIES} ${ZLIB_LINK_LIBRARIES})
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/linux/FbxSceneAssimp.cpp
    PROPERTIES INCLUDE_DIRECTORIES "${ASSIMP_INCLUDE_DIRS}")
endif()

# Raising another process's window (the program's --raise-window mode, which
# the host plug-in runs) speaks to the X server through xcb.
if(TARGET korbo_platform)
  target_link_libraries(korbo_platform PUBLIC xcb)
endif()

# The display's loss (platform/linux/DisplayLossX11.cpp): Xlib's I/O error
# handlers on the application's display, which only that file reaches through
# Qt's platform interface (a private header of Qt GUI). Its exit() stands in
# for the C library's: exported, so that the plug-ins and libraries loaded
# later (Qt's xcb plug-in, Xlib) call it too.
if(TARGET korbo_platform)
  target_link_libraries(korbo_platform PUBLIC X11)
  target_link_options(korbo_platform INTERFACE "LINKER:--export-dynamic-symbol=exit")
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/linux/DisplayLossX11.cpp PROPERTIES
    INCLUDE_DIRECTORIES "${Qt5Gui_PRIVATE_INCLUDE_DIRS}"
    SKIP_PRECOMPILE_HEADERS ON)
endif()
