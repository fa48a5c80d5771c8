# Build time. Most of a build is code generation (nlohmann/json's and GoogleTest's templates,
# debug information, sanitizer instrumentation) and the linker writing large binaries; parsing the
# headers is a small part. Measured per file, precompiled headers of the heavy library headers
# saved nothing with either compiler (GCC's is 135 MB and made light files slower; clang's changed
# a file's time by under 7 % either way), so the build has none. What pays: lld, line-table debug
# information (scripts/build), and clang at -O1 with line tables for the instrumented builds
# (scripts/sanitizers/configure).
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
