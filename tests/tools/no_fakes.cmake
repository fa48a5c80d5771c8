# cmake -DPROGRAM=<path to zarno> -P no_fakes.cmake
# Fails when the program's symbols name a test double (zarno::Fake..., zarno::...::MemoryAutostart),
# or when nm lists no symbol at all (a stripped or missing program proves nothing).
if(NOT PROGRAM)
  message(FATAL_ERROR "no_fakes.cmake needs -DPROGRAM=<program>")
endif()
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "nm listed no symbols of ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*zarno::([A-Za-z_0-9]+::)*(Fake|MemoryAutostart)[^\n]*" fakes "${symbols}")
if(fakes)
  list(LENGTH fakes count)
  list(SUBLIST fakes 0 5 shown)
  list(JOIN shown "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} holds ${count} symbols of test doubles, among them:\n  ${shown}")
endif()
message(STATUS "${PROGRAM}: no test doubles among its symbols")
