# Makes one man page (cmake -P): scdoc reads the source SOURCE on its standard
# input and writes the page to OUTPUT, which appears only once complete.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${OUTPUT}.part
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
