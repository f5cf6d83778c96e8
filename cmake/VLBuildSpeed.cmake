# What makes a cold build fast enough for a small machine: the fastest linker that is installed,
# and as much debug information as the build needs.

# mold, else lld, else the toolchain's own linker. The default linker spends most of a test
# executable's link writing debug information.
option(VL_FAST_LINKER "Link with mold or lld when one is installed" ON)
if(VL_FAST_LINKER)
  find_program(VL_MOLD_PROGRAM mold)
  find_program(VL_LLD_PROGRAM ld.lld)
  if(VL_MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
  elseif(VL_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# VL_DEBUG_INFO: "full" (-g, a developer's build), "lines" (-g1: function names and line tables,
# enough for a sanitizer's or a crash's stack trace; what CI builds) or "none" (-g0).
set(VL_DEBUG_INFO "full" CACHE STRING "Debug information: full, lines or none")
set_property(CACHE VL_DEBUG_INFO PROPERTY STRINGS full lines none)
if(VL_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
elseif(VL_DEBUG_INFO STREQUAL "none")
  add_compile_options(-g0)
elseif(NOT VL_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "VL_DEBUG_INFO must be full, lines or none, not \"${VL_DEBUG_INFO}\"")
endif()

# Unity builds: the Qt-heavy libraries and test areas compile their sources in batches of a few
# files, so the Qt and test headers are read once per batch instead of once per file. Batches stay
# small so that an error still points at a file one can find; VL_UNITY_BUILD=OFF compiles file by
# file. The plain C++ engine compiles quickly on its own and is left out.
option(VL_UNITY_BUILD "Compile the Qt-heavy targets in batches of sources" ON)
set(VL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
function(vl_unity_build target)
  if(VL_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VL_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A test fixture in an anonymous namespace is a file's own; in a batch gcc sees the file as
      # included and warns that the test classes derived from it have external linkage.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The tests' own code (cases, fixtures, the test support) compiles without optimization: it is most
# of a cold build's compile time, and at -O2 the compiler spends two thirds of it optimizing the
# expanded test macros, which run once. The code under test and the service fakes keep the build's
# own level. VL_OPTIMIZE_TESTS=ON compiles the tests like the rest.
option(VL_OPTIMIZE_TESTS "Optimize the tests' own code like the code under test" OFF)
function(vl_test_code target)
  if(NOT VL_OPTIMIZE_TESTS)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()
