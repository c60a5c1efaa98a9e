# System libraries behind our platform layers.
if(TARGET korbo_platform)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libswscale libswresample libavdevice libavfilter)
  target_link_libraries(korbo_platform PUBLIC PkgConfig::FFMPEG rt pthread dl)
endif()
