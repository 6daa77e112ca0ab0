# cmake -DIN=<UTF-8 text> -DOUT=<DOS text> -DICONV=<iconv> -P dos_text.cmake
# Turns a text kept in the tree as UTF-8 with LF line ends into what a DOS reader expects: code
# page 437, every line ended by CR LF. iconv fails on a character code page 437 lacks.
foreach(var IN ITEMS IN OUT ICONV)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dos_text.cmake: ${var} is not set")
  endif()
endforeach()

set(cp437 "${OUT}.cp437")
execute_process(
  COMMAND "${ICONV}" -f UTF-8 -t CP437 "${IN}"
  OUTPUT_FILE "${cp437}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${cp437}")
  message(FATAL_ERROR "${IN}: not convertible to code page 437")
endif()

file(READ "${cp437}" text)
file(REMOVE "${cp437}")
string(FIND "${text}" "\r" cr)
if(NOT cr EQUAL -1)
  message(FATAL_ERROR "${IN}: keep LF line ends in the tree; CR LF is made here")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
