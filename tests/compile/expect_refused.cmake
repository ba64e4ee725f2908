# Compiles misuse.cpp once per case (cmake -P, given COMPILER, SOURCE, INCLUDE and CASES): the
# case "sound" must compile and every other one must be refused.
foreach(case IN LISTS CASES)
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${INCLUDE} -DCASE_${case} ${SOURCE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(case STREQUAL "sound" AND NOT status EQUAL 0)
    message(FATAL_ERROR "the sound use failed to compile:\n${out}")
  elseif(NOT case STREQUAL "sound" AND status EQUAL 0)
    message(FATAL_ERROR "case ${case} compiled, but must be refused")
  endif()
  message(STATUS "${case}: as expected")
endforeach()
