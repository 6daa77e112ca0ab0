# cmake -DIN=<file> -DOUT=<file.gz> -DGZIP=<gzip> -P gzip.cmake
# Compresses as Debian's policy asks for manual pages and changelogs: at the highest level, with
# no name or time stamp in the header, so the same input always gives the same bytes.
foreach(var IN ITEMS IN OUT GZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "gzip.cmake: ${var} is not set")
  endif()
endforeach()
execute_process(
  COMMAND "${GZIP}" -9 -n -c "${IN}"
  OUTPUT_FILE "${OUT}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip.cmake: ${IN} could not be compressed")
endif()
