# Fails when the program asks for a picture that resources/images does not ship: a missing
# picture draws nothing at run time (a blank button, an empty tip), which no other test notices.
#
# Every string literal in app/, core/ and platform/ (comment lines skipped) that has the shape of
# a picture's name counts as one:
#   - a name ending in ".png" or ".9.png" ("Right.png", "Favbar_Btn_normal.png");
#   - a capitalised word with a small letter, then parts joined by "_" (parts may hold "-"), as
#     every picture is named ("TopMenu_Icon_Favorites", "AddTo_Icon_Quick-Access_Pressed").
# Those shapes leave out localisation keys and column names (small first letter) and environment
# variables (capitals only). A name is shipped when resources/images holds <name>, <name>.png or
# <name>.9.png, or, for a background named by its stem ("Settings_Top_Cell"), both of its states
# <name>_Normal and <name>_Pressed. A name on a line that reads it through NinePatchImage must
# ship as <name>.9.png: that reader finds no other file.
#   cmake -DROOT=<source folder> -P check_image_names.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_image_names.cmake")
endif()

# Literals of a picture name's shape that name no picture. Each needs a reason.
set(VL_NOT_IMAGE_NAMES "")

set(literal_regex "\"[A-Za-z0-9_.-]+\"")
set(plain_name_regex "^[A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*(_[A-Za-z0-9-]+)+((\\.9)?\\.png)?$")
set(file_name_regex "^[A-Za-z0-9_-]+(\\.9)?\\.png$")

file(GLOB shipped_files RELATIVE ${ROOT}/resources/images ${ROOT}/resources/images/*)
set(shipped "")
foreach(file ${shipped_files})
  string(REGEX REPLACE "(\\.9)?\\.png$" "" base "${file}")
  list(APPEND shipped "${file}" "${base}")
endforeach()
if(NOT shipped)
  message(FATAL_ERROR "no pictures in ${ROOT}/resources/images")
endif()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/app/*.h ${ROOT}/app/*.cpp ${ROOT}/core/*.h ${ROOT}/core/*.cpp
  ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp)
list(SORT sources)

set(problems "")
set(seen "")
set(reported "")
set(count 0)
foreach(file ${sources})
  file(STRINGS ${ROOT}/${file} lines REGEX "${literal_regex}")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*(//|\\*|/\\*)")
      continue()
    endif()
    string(REGEX MATCHALL "${literal_regex}" literals "${line}")
    foreach(literal ${literals})
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" name "${literal}")
      if(NOT name MATCHES "${plain_name_regex}" AND NOT name MATCHES "${file_name_regex}")
        continue()
      endif()
      if(name IN_LIST VL_NOT_IMAGE_NAMES)
        continue()
      endif()
      string(REGEX REPLACE "(\\.9)?\\.png$" "" base "${name}")
      if(NOT base IN_LIST seen)
        list(APPEND seen "${base}")
        math(EXPR count "${count} + 1")
      endif()
      if(line MATCHES "NinePatchImage::")
        if("${base}.9.png" IN_LIST shipped)
          continue()
        endif()
        set(wanted "${base}.9.png")
      elseif(name IN_LIST shipped OR base IN_LIST shipped)
        continue()
      elseif("${base}_Normal" IN_LIST shipped AND "${base}_Pressed" IN_LIST shipped)
        continue()
      else()
        set(wanted "${base}")
      endif()
      if(NOT "${wanted} ${file}" IN_LIST reported)
        list(APPEND reported "${wanted} ${file}")
        string(APPEND problems "\n  ${wanted}  (asked for in ${file})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "pictures asked for in the sources but missing from resources/images:${problems}")
endif()
message(STATUS "all ${count} picture names in the sources ship in resources/images")
