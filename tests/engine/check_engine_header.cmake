# Fails when a source of the browser outside core/CloudApp includes the file-sync engine's header.
# The build already hides the header from every library but vlcloud; this also catches what the
# include paths do not: a relative path to the header, or a library that comes to link the engine.
# SOURCE_DIR: the project's source root.
set(allowed "core/CloudApp/")
set(offenders)
foreach(folder core app platform)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.c
    ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.inc)
  foreach(source ${sources})
    string(FIND "${source}" "${allowed}" at)
    if(at EQUAL 0)
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} lines
      REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^<>\"]*[/\\])?vl_cs\\.h[>\"]")
    if(lines)
      list(APPEND offenders "${source}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "only core/CloudApp may include vl_cs.h; it is included by:\n  ${text}")
endif()
message(STATUS "vl_cs.h is included in core/CloudApp only")
