# What `cmake --install` puts in place for the Linux program, and the Debian package and tarball
# that CPack makes of it (`cmake --build build --target package`). The tests and the MS-DOS
# program are not installed; the DOS program ships in KESTREL.ZIP (cmake/dos_zip.cmake).
include(GNUInstallDirs)

# The manual pages and the changelog go out compressed, as Debian's policy asks.
find_program(KESTREL_GZIP_PROGRAM gzip REQUIRED)
configure_file(docs/kestrel.1.in ${CMAKE_BINARY_DIR}/kestrel.1 @ONLY)
configure_file(docs/kestrel-plot.1.in ${CMAKE_BINARY_DIR}/kestrel-plot.1 @ONLY)
set(_kestrel_gzipped)
foreach(_plain IN ITEMS ${CMAKE_BINARY_DIR}/kestrel.1 ${CMAKE_BINARY_DIR}/kestrel-plot.1
                        ${PROJECT_SOURCE_DIR}/docs/changelog)
  get_filename_component(_name ${_plain} NAME)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${_name}.gz
    COMMAND ${CMAKE_COMMAND} -DIN=${_plain} -DOUT=${CMAKE_BINARY_DIR}/${_name}.gz
            -DGZIP=${KESTREL_GZIP_PROGRAM} -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${_plain} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    COMMENT "Compressing ${_name}"
    VERBATIM)
  list(APPEND _kestrel_gzipped ${CMAKE_BINARY_DIR}/${_name}.gz)
endforeach()
add_custom_target(kestrel_compressed_docs ALL DEPENDS ${_kestrel_gzipped})

# The copyright file in Debian's machine-readable form, its licence text taken from LICENSE:
# everything after the copyright line, each line indented and each empty line a lone dot.
file(READ LICENSE _license)
string(REGEX MATCH "\nCopyright ([^\n]*)\n" _ "${_license}")
set(KESTREL_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${_license}" "Permission is hereby granted" _terms_at)
if(KESTREL_COPYRIGHT STREQUAL "" OR _terms_at EQUAL -1)
  message(FATAL_ERROR "LICENSE: no copyright line or no MIT licence terms")
endif()
string(SUBSTRING "${_license}" ${_terms_at} -1 _terms)
string(STRIP "${_terms}" _terms)
string(REPLACE "\n\n" "\n.\n" _terms "${_terms}")
string(REPLACE "\n" "\n " KESTREL_LICENSE_TERMS " ${_terms}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Kestrel

Files: *
Copyright: @KESTREL_COPYRIGHT@
License: Expat
Comment: The MIT licence; the text is LICENSE at the top of the source tree.

License: Expat
@KESTREL_LICENSE_TERMS@
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)

install(TARGETS kestrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS plot/kestrel-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/kestrel.1.gz ${CMAKE_BINARY_DIR}/kestrel-plot.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The manual beside the README, and the images their links look for.
install(FILES docs/README.md docs/running.md docs/latency.md docs/accuracy.md docs/linux.md
        docs/dos.md docs/install.md docs/layout.md docs/contributing.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES bench/results/sweep_linux.svg DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench/results)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VENDOR "Kestrel")
set(CPACK_PACKAGE_CONTACT "Kestrel maintainers <kestrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RAM read and write speed benchmark with its own tick clock")
set(CPACK_SYSTEM_NAME "Linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)  # with CMAKE_STRIP, the cross build's own strip in a cross build

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary is the package's one-line synopsis, this its long description.
set(CPACK_PACKAGE_DESCRIPTION "Kestrel measures how fast the machine reads and writes RAM with 32-bit
accesses and reports kilobytes per second, microseconds per kilobyte and a
confidence figure. It times its loops with a clock of its own: a raised-rate
timer tick, with fractions of a tick resolved by a polling loop. This is the
Linux build of a benchmark for 386 and later PCs under MS-DOS. kestrel-plot
draws the reports of size sweeps as SVG plots, or writes them as CSV.")
if(KESTREL_ARCH STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# kestrel-plot is a Python 3 program; dpkg-shlibdeps adds the libraries the program links.
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows only the libraries of the host's own architecture.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, python3")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
