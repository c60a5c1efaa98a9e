# One static library per source folder. A folder gets its library as soon as it
# holds a .cpp file; the files are globbed so that adding a class never needs a
# CMake edit.

set(KORBO_QT_LIBS Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Xml Qt5::Svg
    Qt5::Multimedia Qt5::Qml Qt5::Quick Qt5::OpenGL Qt5::Concurrent)

# Links every korbo_<name> library that exists to target.
function(korbo_link_existing target)
  foreach(dep IN LISTS ARGN)
    if(TARGET korbo_${dep})
      target_link_libraries(${target} PUBLIC korbo_${dep})
    endif()
  endforeach()
endfunction()

function(korbo_folder name)
  cmake_parse_arguments(K "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.h)
  list(FILTER sources EXCLUDE REGEX "/(tests|bench)/")
  if(KORBO_SHARED_CORE_SOURCES)
    list(REMOVE_ITEM sources ${KORBO_SHARED_CORE_SOURCES})
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(korbo_${name} STATIC ${sources})
  target_include_directories(korbo_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(korbo_${name} PUBLIC ${KORBO_QT_LIBS})
  target_compile_definitions(korbo_${name} PRIVATE QT_MESSAGELOGCONTEXT)
  korbo_link_existing(korbo_${name} ${K_DEPENDS})
  # One precompiled header for all folders (they compile with the same flags):
  # each copy is a few hundred megabytes.
  get_property(pch_owner GLOBAL PROPERTY KORBO_PCH_OWNER)
  if(pch_owner)
    target_precompile_headers(korbo_${name} REUSE_FROM ${pch_owner})
  else()
    target_precompile_headers(korbo_${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
    set_property(GLOBAL PROPERTY KORBO_PCH_OWNER korbo_${name})
  endif()
  korbo_refresh_autogen(korbo_${name} "${sources}")
endfunction()

# The Ninja autogen step reruns only when a file it already knew changes, so a
# Q_OBJECT header added after the first build would never reach moc. The glob
# reconfigures on new files; then drop the stamp so that moc scans again.
function(korbo_refresh_autogen target files)
  set(list_file ${CMAKE_BINARY_DIR}/autogen_lists/${target}.txt)
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${files}")
    file(WRITE ${list_file} "${files}")
    file(REMOVE ${CMAKE_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
