# cmake -DKORBO_SOURCE_DIR=<tree> -DKORBO_LAYER_LEVELS=<name>:<level>,... -P CheckLayerIncludes.cmake
#
# Fails, naming each file and line, when a source file of a layer folder
# includes a header of a folder on its own level or above (a peer such as
# network/ including services/ counts too), or of tests/ or bench/. Every
# library's include root is the whole tree, so the compiler would accept
# such an include; the layer order is kept here. Quoted and angled includes
# are both read ("model/X.h", <model/X.h>); a path starting with "." is
# taken from the including file's folder, and a bare file name is the
# including folder's own. Run at configure time (korbo_check_layers) and as
# the CTest test layer_includes, so that an include added to a file that
# already existed is caught without a new configure.

if(NOT KORBO_SOURCE_DIR OR NOT KORBO_LAYER_LEVELS)
  message(FATAL_ERROR "CheckLayerIncludes.cmake needs KORBO_SOURCE_DIR and KORBO_LAYER_LEVELS")
endif()

string(REPLACE "," ";" entries "${KORBO_LAYER_LEVELS}")
set(names "")
foreach(entry IN LISTS entries)
  string(REPLACE ":" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 level)
  set(level_${name} ${level})
  list(APPEND names ${name})
endforeach()

set(errors "")
foreach(folder IN LISTS names)
  file(GLOB_RECURSE files "${KORBO_SOURCE_DIR}/${folder}/*.h" "${KORBO_SOURCE_DIR}/${folder}/*.cpp"
       "${KORBO_SOURCE_DIR}/${folder}/*.hpp" "${KORBO_SOURCE_DIR}/${folder}/*.inc")
  list(FILTER files EXCLUDE REGEX "/(tests|bench)/")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    file(RELATIVE_PATH shown "${KORBO_SOURCE_DIR}" "${file}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
      if(path MATCHES "^\\.")
        get_filename_component(dir "${file}" DIRECTORY)
        get_filename_component(absolute "${dir}/${path}" ABSOLUTE)
        file(RELATIVE_PATH path "${KORBO_SOURCE_DIR}" "${absolute}")
      endif()
      if(NOT path MATCHES "/")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" top "${path}")
      if(top STREQUAL "tests" OR top STREQUAL "bench")
        string(APPEND errors "  ${shown} (${folder}) includes \"${path}\", which is not part of the program\n")
      elseif(DEFINED level_${top} AND NOT top STREQUAL folder
             AND level_${top} GREATER_EQUAL level_${folder})
        if(level_${top} EQUAL level_${folder})
          set(where "a peer on its own level")
        else()
          set(where "a layer above it")
        endif()
        string(APPEND errors "  ${shown} (${folder}) includes \"${path}\" (${top}, ${where})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "A layer may include only the layers below it "
                      "(a lower layer reaches an upper one through a hook the upper one installs):\n${errors}")
endif()
