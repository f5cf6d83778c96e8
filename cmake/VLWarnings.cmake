# Warnings for the project's own targets; third-party headers come in as system includes.
function(vl_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Collects the sources of a folder tree, so that adding a file needs no edit of a list.
function(vl_glob_sources out dir)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.c ${dir}/*.h)
  set(${out} ${_files} PARENT_SCOPE)
endfunction()
