# Runs CMD (a ;-list) and fails unless it exits with CODE.
execute_process(COMMAND ${EMU} ${CMD} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc STREQUAL CODE)
  message(FATAL_ERROR "exit code ${rc}, expected ${CODE}: ${err}")
endif()
message(STATUS "exit code ${rc}: ${err}")
