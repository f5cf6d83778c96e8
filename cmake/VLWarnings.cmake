# Warnings for the project's own targets; third-party headers come in as system includes.
# VL_WERROR turns them into errors (on by default, so the build the tests make stays clean).
option(VL_WERROR "Treat warnings in the project's own code as errors" ON)

# VL_SANITIZE=address,undefined (or any -fsanitize list) builds everything with those sanitizers
# and keeps the debug assertions compiled in (VL_ENABLE_ASSERTS). Undefined-behaviour reports stay
# recoverable in the binary so that scripts/ubsan.supp can silence the few that come from Qt's own
# headers; UBSAN_OPTIONS=halt_on_error=1 (scripts/test) still stops at the first one of ours.
set(VL_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize=")
if(VL_SANITIZE)
  # -O1, as the sanitizers' own documentation suggests: at -O2 the instrumented sources take twice
  # as long to compile.
  add_compile_options(-fsanitize=${VL_SANITIZE} -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=${VL_SANITIZE})
  add_compile_definitions(VL_ENABLE_ASSERTS)
endif()

function(vl_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Collects the sources of a folder tree, so that adding a file needs no edit of a list.
function(vl_glob_sources out dir)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.c ${dir}/*.h)
  set(${out} ${_files} PARENT_SCOPE)
endfunction()
