# Build time. Most of a build is code generation (nlohmann/json's and GoogleTest's templates,
# debug information, sanitizer instrumentation) and the linker writing large binaries; parsing the
# headers is a small part. Measured per file, precompiled headers of the heavy library headers
# saved nothing with either compiler (GCC's is 135 MB and made light files slower; clang's changed
# a file's time by under 7 % either way), so the build has none. What pays: lld, line-table debug
# information (scripts/build), and clang at -O1 with line tables for the instrumented builds
# (scripts/sanitizers/configure).

# Unity builds (CMAKE_UNITY_BUILD=ON, which scripts/test and the instrumented builds pass) compile a
# few sources as one: each header and each template the files share (nlohmann/json, GoogleTest,
# the fixtures) is then parsed and generated once per group instead of once per file. Sources that
# include Xlib stay on their own: its macros (Status, None, Bool, True) would leak into the other
# files of their group.
function(zarno_unity_exclusions)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} xlib REGEX "^#include <X11/" LIMIT_COUNT 1)
    if(xlib)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
set(ZARNO_LINKER "lld" CACHE STRING
    "Linker for -fuse-ld= (lld, gold, bfd; empty or missing: the compiler's default)")
if(ZARNO_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${ZARNO_LINKER}" ZARNO_HAVE_LINKER_${ZARNO_LINKER})
  if(ZARNO_HAVE_LINKER_${ZARNO_LINKER})
    add_link_options(-fuse-ld=${ZARNO_LINKER})
  endif()
endif()

# ccache, when installed, makes rebuilds after a branch switch or rebase cheap.
option(ZARNO_USE_CCACHE "Compile through ccache when it is installed" ON)
find_program(ZARNO_CCACHE ccache)
if(ZARNO_USE_CCACHE AND ZARNO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZARNO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZARNO_CCACHE})
endif()
