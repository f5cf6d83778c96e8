# Include roots that enforce the direction of dependencies: app -> web -> core -> platform;
# the engine stands alone. Each library exports a folder of its own below the build tree that
# holds nothing but a link named after its source folder, so "platform/VLDispatch.h" resolves for
# whoever links vlplatform while "core/..." from platform code finds no such file.
function(vl_export_include_root target folder)
  set(_root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  file(MAKE_DIRECTORY ${_root})
  if(NOT EXISTS ${_root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${_root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${_root})
endfunction()
