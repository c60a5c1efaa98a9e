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

# Registers the QtTest executable target as the CTest test of the same name,
# run through cmake/run_qtest.sh: a run that skipped any test function is
# reported as Skipped, never as Passed, and a failure still wins over a skip.
# Each run has an X server of its own there, so tests that need the display's
# focus, pointer or clipboard run beside the others and need no RUN_SERIAL or
# RESOURCE_LOCK for it.
function(korbo_add_qtest target)
  add_test(NAME ${target} COMMAND ${CMAKE_SOURCE_DIR}/cmake/run_qtest.sh $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${target} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# korbo_folder(<name> [PEER_OF <folder>] DEPENDS <folders>...): the folder's
# library, on the level above the folder declared before it, or on the level
# of PEER_OF's folder: peers on one level may not use each other.
function(korbo_folder name)
  cmake_parse_arguments(K "" "PEER_OF" "DEPENDS" ${ARGN})
  get_property(order GLOBAL PROPERTY KORBO_LAYER_ORDER)
  if(K_PEER_OF)
    get_property(level GLOBAL PROPERTY KORBO_LAYER_LEVEL_${K_PEER_OF})
    if(level STREQUAL "")
      message(FATAL_ERROR "korbo_folder(${name}): PEER_OF ${K_PEER_OF} is not a folder declared before it")
    endif()
  elseif(order)
    list(GET order -1 previous)
    get_property(level GLOBAL PROPERTY KORBO_LAYER_LEVEL_${previous})
    math(EXPR level "${level} + 1")
  else()
    set(level 0)
  endif()
  set_property(GLOBAL APPEND PROPERTY KORBO_LAYER_ORDER ${name})
  set_property(GLOBAL PROPERTY KORBO_LAYER_LEVEL_${name} ${level})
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
  set_target_properties(korbo_${name} PROPERTIES KORBO_LAYER ${name})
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

# Fails the configure step when a layer's library links a library of a layer
# on its own level or above it (peers such as network and services included),
# or holds a file of another folder, or when a layer's source file includes a
# header of such a folder (cmake/CheckLayerIncludes.cmake, also run as the
# test layer_includes). The levels are those of the korbo_folder() calls; a
# layer's part of the shared Qt Core code (korbo_<layer>_core,
# korbo_agentstream) counts as that layer, and only the layer's own folder
# library may link it. A library outside the layers (the compiled resources)
# may be linked by any layer but must not link one. Links are read whatever
# generator expression wraps them. Called deferred, at the end of the top
# directory (cmake_language(DEFER)), so that links added after the folders
# were declared, in any directory, are seen too.
function(korbo_check_layers)
  get_property(order GLOBAL PROPERTY KORBO_LAYER_ORDER)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  set(errors "")
  foreach(t IN LISTS targets)
    get_target_property(layer ${t} KORBO_LAYER)
    if(NOT layer)
      continue()
    endif()
    get_property(own GLOBAL PROPERTY KORBO_LAYER_LEVEL_${layer})
    get_target_property(is_core ${t} KORBO_LAYER_CORE)
    korbo_linked_targets(${t} deps)
    foreach(d IN LISTS deps)
      get_target_property(dlayer ${d} KORBO_LAYER)
      if(NOT dlayer)
        korbo_linked_targets(${d} below)
        foreach(b IN LISTS below)
          get_target_property(blayer ${b} KORBO_LAYER)
          if(blayer)
            string(APPEND errors "  ${t} links ${d}, which sits outside the layers but links ${b}\n")
          endif()
        endforeach()
        continue()
      endif()
      get_property(other GLOBAL PROPERTY KORBO_LAYER_LEVEL_${dlayer})
      get_target_property(dcore ${d} KORBO_LAYER_CORE)
      if(other LESS own)
        continue()
      endif()
      if(dlayer STREQUAL layer AND dcore AND NOT is_core)
        continue()
      endif()
      string(APPEND errors "  ${t} (${layer}) links ${d} (${dlayer})\n")
    endforeach()
    get_target_property(sources ${t} SOURCES)
    foreach(s IN LISTS sources)
      if(NOT IS_ABSOLUTE "${s}")
        set(s ${CMAKE_SOURCE_DIR}/${s})
      endif()
      string(FIND "${s}" "${CMAKE_BINARY_DIR}/" in_build)
      string(FIND "${s}" "${CMAKE_SOURCE_DIR}/${layer}/" in_layer)
      if(NOT in_build EQUAL 0 AND NOT in_layer EQUAL 0)
        string(APPEND errors "  ${t} (${layer}) holds ${s}\n")
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Layer libraries must link only the layers below them:\n${errors}")
  endif()
  korbo_layer_levels(levels)
  execute_process(COMMAND ${CMAKE_COMMAND} -DKORBO_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DKORBO_LAYER_LEVELS=${levels}
                          -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Layer folders must include only the layers below them (see above)")
  endif()
endfunction()

# "name:level,..." for every folder declared with korbo_folder().
function(korbo_layer_levels out)
  get_property(order GLOBAL PROPERTY KORBO_LAYER_ORDER)
  set(result "")
  foreach(name IN LISTS order)
    get_property(level GLOBAL PROPERTY KORBO_LAYER_LEVEL_${name})
    list(APPEND result "${name}:${level}")
  endforeach()
  string(REPLACE ";" "," result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The targets of this project that target links directly, through either of
# its link lists, whatever generator expressions wrap them
# ($<LINK_ONLY:x>, $<$<CONFIG:Debug>:x>, $<TARGET_NAME_IF_EXISTS:x>, ...):
# every name inside an item that is one of our targets counts.
function(korbo_linked_targets target out)
  set(result "")
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${prop})
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      # Keep "::" of imported names (Qt5::Core) while splitting at the
      # punctuation of generator expressions.
      string(REPLACE "::" "@@" pieces "${item}")
      string(REGEX REPLACE "[$<>:,]" ";" pieces "${pieces}")
      string(REPLACE "@@" "::" pieces "${pieces}")
      foreach(piece IN LISTS pieces)
        if(piece AND TARGET "${piece}")
          get_target_property(imported ${piece} IMPORTED)
          if(NOT imported)
            list(APPEND result ${piece})
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
