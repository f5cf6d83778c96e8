# Fails when an include crosses the rules between folders that the compiler cannot see (they are
# all one library):
#   - a folder of core includes only folders listed before it in VL_CORE_ORDER, so Utils and
#     Library include nothing above them, Databases and Core include no feature, and no two
#     folders can include each other (no include cycle);
#   - (only core/CloudApp includes the file-sync engine's header vl_cs.h: a build wall, since only
#     vlcloud links the engine, and tests/engine/check_engine_header.cmake;)
#   - app includes app, core and platform; core includes core and platform; platform only itself;
#   - of app, a feature's folder (every folder but Base, Utils and the composers in
#     VL_APP_COMPOSERS) includes only app/Base and app/Utils, so no feature reaches into another;
#     app/Utils includes only app/Base; app/Base includes no other folder of app; the composers
#     (app/MainPage, which puts the features together in the browser) may include every folder;
#     and no folder includes the files at the top of app (the program's start, which composes
#     everything), so the folders of app include each other in no cycle.
# Files at the root of core (the library's start, VLCoreClasses) may include every folder.
# An include is judged by the file it finds, however it is spelled: from the root ("core/X/Y.h"),
# in angle brackets, or walking up from the including file ("../X/Y.h").
#   cmake -DROOT=<source folder> -P check_layering.cmake

cmake_minimum_required(VERSION 3.25)
set(VL_CORE_ORDER
  # foundations
  Utils Library Databases Gesture Core Settings Security Account
  # features, each after what it uses
  History Bookmark QuickAccess Address UIUEStatistics Exception ReadMode Download CloudApp Sync Guest
  # the classes built on the web engine (library vlweb)
  Web)
set(VL_APP_COMPOSERS MainPage)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_layering.cmake")
endif()

set(problems "")
function(vl_rank folder out)
  list(FIND VL_CORE_ORDER "${folder}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# What an include line of file names, as a path from the source root, the way the compiler finds
# it: "x" next to the including file first (so "../Account/X.h" is the folder beside), then from
# the root, where <x> goes at once. Empty for a file outside the tree (a system header).
function(vl_included file line out)
  set(${out} "" PARENT_SCOPE)
  if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
    return()
  endif()
  set(name "${CMAKE_MATCH_2}")
  set(path "${name}")
  if(CMAKE_MATCH_1 STREQUAL "\"")
    get_filename_component(folder "${file}" DIRECTORY)
    if(name MATCHES "^\\.\\.?/" OR EXISTS "${ROOT}/${folder}/${name}")
      set(path "${folder}/${name}")
    endif()
  endif()
  cmake_path(NORMAL_PATH path)
  if(path MATCHES "^(app|core|platform)/")
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# The libraries each may include: app -> core -> platform (the compiler's include roots hold the
# same direction, but a path that walks up from the including file goes around them).
set(VL_LIBRARIES_FROM_app app core platform)
set(VL_LIBRARIES_FROM_core core platform)
set(VL_LIBRARIES_FROM_platform platform)

set(include_line "^[ \t]*#[ \t]*include[ \t]*[\"<]")
file(GLOB_RECURSE core_files RELATIVE ${ROOT} ${ROOT}/core/*)
file(GLOB_RECURSE app_files RELATIVE ${ROOT} ${ROOT}/app/*)
file(GLOB_RECURSE platform_files RELATIVE ${ROOT} ${ROOT}/platform/*)
set(cpp_file "\\.(c|cc|cpp|cxx|c\\+\\+|cp|h|hh|hpp|hxx|h\\+\\+|ipp|tpp|txx|inl|inc|ixx|cppm)$")
list(FILTER core_files INCLUDE REGEX "${cpp_file}")
list(FILTER app_files INCLUDE REGEX "${cpp_file}")
list(FILTER platform_files INCLUDE REGEX "${cpp_file}")

foreach(file ${core_files} ${app_files} ${platform_files})
  file(STRINGS ${ROOT}/${file} lines REGEX "${include_line}")
  string(REGEX MATCH "^[^/]+" library "${file}")
  foreach(line ${lines})
    vl_included(${file} "${line}" target)
    string(REGEX MATCH "^[^/]+" target_library "${target}")
    if(target AND NOT target_library IN_LIST VL_LIBRARIES_FROM_${library})
      string(APPEND problems "\n  ${file}: ${library} may not include ${target_library} (${line})")
    endif()
  endforeach()
endforeach()

foreach(file ${core_files})
  string(REGEX MATCH "^core/([^/]+)/" is_in_folder "${file}")
  if(NOT is_in_folder)
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  file(STRINGS ${ROOT}/${file} lines REGEX "${include_line}")
  vl_rank(${folder} rank)
  if(rank EQUAL -1)
    if(lines)
      string(APPEND problems "\n  ${file}: the folder core/${folder} has no place in VL_CORE_ORDER")
    endif()
    continue()
  endif()
  foreach(line ${lines})
    vl_included(${file} "${line}" target)
    if(NOT target MATCHES "^core/([^/]+)/")
      continue()
    endif()
    set(target ${CMAKE_MATCH_1})
    if(target STREQUAL folder)
      continue()
    endif()
    vl_rank(${target} target_rank)
    if(target_rank EQUAL -1 OR NOT target_rank LESS rank)
      string(APPEND problems "\n  ${file}: core/${folder} may not include core/${target} (${line})")
    endif()
  endforeach()
endforeach()

foreach(file ${app_files})
  if(NOT file MATCHES "^app/([^/]+)/")
    continue() # a file at the top of app composes everything
  endif()
  set(folder ${CMAKE_MATCH_1})
  if(folder STREQUAL "Base")
    set(allowed Base)
  elseif(folder STREQUAL "Utils")
    set(allowed Base Utils)
  elseif(folder IN_LIST VL_APP_COMPOSERS)
    set(allowed ALL)
  else()
    set(allowed Base Utils ${folder})
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "${include_line}")
  foreach(line ${lines})
    vl_included(${file} "${line}" target)
    if(NOT target MATCHES "^app/")
      continue()
    endif()
    if(NOT target MATCHES "^app/([^/]+)/")
      string(APPEND problems "\n  ${file}: no folder of app includes the files at its top (${line})")
    elseif(NOT allowed STREQUAL "ALL" AND NOT CMAKE_MATCH_1 IN_LIST allowed)
      set(others ${allowed})
      list(REMOVE_ITEM others ${folder})
      list(TRANSFORM others PREPEND "app/")
      list(JOIN others " and " others)
      if(others)
        string(APPEND problems "\n  ${file}: of app's other folders, app/${folder} includes only ${others} (${line})")
      else()
        string(APPEND problems "\n  ${file}: app/${folder} includes no other folder of app (${line})")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "includes against the layering:${problems}")
endif()
list(LENGTH core_files core_count)
list(LENGTH app_files app_count)
message(STATUS "layering: ${core_count} core files follow the folder order, ${app_count} app files the walls")
