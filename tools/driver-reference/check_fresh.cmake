# Fails when the committed driver reference differs from what the generator writes now.
execute_process(COMMAND ${GENERATOR} ${FRESH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "driver_reference failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FRESH} ${COMMITTED} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/driver-reference.md is stale: the library or the generator changed. Regenerate it with "
                      "`cmake --build build/default --target driver-reference` and commit the result "
                      "(the fresh version is ${FRESH}).")
endif()
