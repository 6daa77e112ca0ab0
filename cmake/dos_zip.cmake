# The MS-DOS distribution, build/KESTREL.ZIP (`cmake --build build --target dos-zip`):
# KESTREL.COM, its manual KESTREL.TXT and the archive's FILE_ID.DIZ, under their 8.3 names.
# The manual is kept in the tree as UTF-8 with LF line ends and becomes code page 437 with
# CR LF here.
set(KESTREL_DOS_DIST_DIR ${CMAKE_BINARY_DIR}/dos-dist)
set(KESTREL_DOS_ZIP ${CMAKE_BINARY_DIR}/KESTREL.ZIP)
find_program(KESTREL_ZIP_PROGRAM zip)
find_program(KESTREL_ICONV_PROGRAM iconv)

if(NOT KESTREL_ZIP_PROGRAM OR NOT KESTREL_ICONV_PROGRAM)
  add_custom_target(dos-zip
    COMMAND ${CMAKE_COMMAND} -E echo "dos-zip needs zip and iconv: bash scripts/install-deps.sh --tests"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()

configure_file(docs/kestrel.txt.in ${CMAKE_BINARY_DIR}/kestrel.txt @ONLY)
configure_file(docs/file_id.diz.in ${KESTREL_DOS_DIST_DIR}/FILE_ID.DIZ @ONLY NEWLINE_STYLE CRLF)

get_target_property(_kestrel_com kestrel_dos KESTREL_COM_FILE)
add_custom_command(
  OUTPUT ${KESTREL_DOS_DIST_DIR}/KESTREL.TXT
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_BINARY_DIR}/kestrel.txt
          -DOUT=${KESTREL_DOS_DIST_DIR}/KESTREL.TXT -DICONV=${KESTREL_ICONV_PROGRAM}
          -P ${PROJECT_SOURCE_DIR}/cmake/dos_text.cmake
  DEPENDS ${CMAKE_BINARY_DIR}/kestrel.txt ${PROJECT_SOURCE_DIR}/cmake/dos_text.cmake
  COMMENT "Converting KESTREL.TXT to code page 437 with CR LF"
  VERBATIM)
add_custom_command(
  OUTPUT ${KESTREL_DOS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E copy ${_kestrel_com} ${KESTREL_DOS_DIST_DIR}/KESTREL.COM
  # zip adds to an archive that is there: start afresh so nothing stale stays in it.
  COMMAND ${CMAKE_COMMAND} -E rm -f ${KESTREL_DOS_ZIP}
  # -j: no folders in the names; -D: no folder entries; -X: no Unix owners or times.
  COMMAND ${KESTREL_ZIP_PROGRAM} -q -j -D -X ${KESTREL_DOS_ZIP}
          ${KESTREL_DOS_DIST_DIR}/KESTREL.COM ${KESTREL_DOS_DIST_DIR}/KESTREL.TXT
          ${KESTREL_DOS_DIST_DIR}/FILE_ID.DIZ
  DEPENDS kestrel_dos ${_kestrel_com} ${KESTREL_DOS_DIST_DIR}/KESTREL.TXT
          ${KESTREL_DOS_DIST_DIR}/FILE_ID.DIZ
  COMMENT "Packing KESTREL.ZIP"
  VERBATIM)
add_custom_target(dos-zip DEPENDS ${KESTREL_DOS_ZIP})
