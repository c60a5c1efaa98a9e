# `cmake --install build [--prefix DIR]`: one application folder that is laid
# out as the build folder is, because the program finds its neighbours
# through its own folder:
#   <app>/Korbo2Vuze           the program
#   <app>/ffgl/Korbo2_x64.so   the host plug-in, where the program registers it
#   <app>/ffgl64/Korbo2_x64.so the same for 64-bit hosts (HostRegistration)
# plus <prefix>/bin/Korbo2Vuze, a link to the program for the PATH. The plug-in
# finds the program two folders above its own file. The program's shaders,
# images (the About window's too), fonts and QML are compiled in; the user
# manual that Help looks for in <app>/Documentation is not part of the sources.
include(GNUInstallDirs)
set(KORBO_INSTALL_APPDIR "lib/Korbo2Vuze" CACHE STRING
    "The application folder under the install prefix (program, plug-in folders)")

install(TARGETS Korbo2Vuze RUNTIME DESTINATION ${KORBO_INSTALL_APPDIR})
if(TARGET Korbo2_x64)
  install(TARGETS Korbo2_x64 LIBRARY DESTINATION ${KORBO_INSTALL_APPDIR}/ffgl)
  install(FILES $<TARGET_FILE:Korbo2_x64> DESTINATION ${KORBO_INSTALL_APPDIR}/ffgl64)
endif()

file(RELATIVE_PATH korbo_bin_to_app /${CMAKE_INSTALL_BINDIR} /${KORBO_INSTALL_APPDIR})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"${korbo_bin_to_app}/Korbo2Vuze\" \"\${bin}/Korbo2Vuze\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/Korbo2Vuze -> ${korbo_bin_to_app}/Korbo2Vuze\")
")
