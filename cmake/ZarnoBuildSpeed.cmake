# Build time. Most of a build is the compiler reading the same heavy headers again for every file
# (nlohmann/json, fmt, the standard library, GoogleTest) and the linker writing large binaries, so:
#  - ZARNO_PCH (clang builds): the core, the test suites and the fuzz targets compile against a
#    precompiled header of those headers (target_precompile_headers). Files still include what
#    they use; the precompiled header only makes reading it cheap. GTK/WebKit stay out of it: few
#    files use them, and their macros should not reach every file. GCC builds go without: GCC's
#    precompiled header of these headers is 135 MB, loading it costs a light file more than
#    parsing the headers did, and code read from it loses the standard library's system-header
#    status, so GCC 12's false -Warray-bounds alarms inside libstdc++ become -Werror failures.
#  - ZARNO_LINKER: lld when installed (a large debug-info link takes a fraction of ld.bfd's time).
#  - ccache when installed (ZARNO_USE_CCACHE), told that precompiled headers are safe to cache.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(pch_default ON)
else()
  set(pch_default OFF)
endif()
option(ZARNO_PCH "Compile against precompiled headers of the heaviest library headers" ${pch_default})

set(ZARNO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstring>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view>
  <system_error> <thread> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)
set(ZARNO_TEST_PCH_HEADERS ${ZARNO_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# zarno_precompile(TARGET HEADERS...) gives TARGET its own precompiled header;
# zarno_precompile_reuse(TARGET FROM) lets TARGET use FROM's (their compile flags must match).
function(zarno_precompile target)
  if(ZARNO_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
function(zarno_precompile_reuse target from)
  if(ZARNO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

set(ZARNO_LINKER "lld" CACHE STRING "Linker for -fuse-ld= (lld, gold, bfd); falls back to the default when missing")
if(ZARNO_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${ZARNO_LINKER}" ZARNO_HAVE_LINKER_${ZARNO_LINKER})
  if(ZARNO_HAVE_LINKER_${ZARNO_LINKER})
    add_link_options(-fuse-ld=${ZARNO_LINKER})
  endif()
endif()

# ccache, when installed, makes rebuilds after a branch switch or rebase cheap. It hashes a
# precompiled header's bytes; it only needs to be told to trust its defines, time macros and the
# fresh modification time it gets in each build folder.
option(ZARNO_USE_CCACHE "Compile through ccache when it is installed" ON)
find_program(ZARNO_CCACHE ccache)
if(ZARNO_USE_CCACHE AND ZARNO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher ${ZARNO_CCACHE})
  if(ZARNO_PCH)
    set(launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${ZARNO_CCACHE})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
