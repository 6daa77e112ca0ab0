# What `cmake --install` puts in place for the Linux program, and the Debian package and tarball
# that CPack makes of it (`cmake --build build --target package`). The tests and the MS-DOS
# program are not installed; the DOS program ships in KESTREL.ZIP (cmake/dos_zip.cmake).
include(GNUInstallDirs)

configure_file(docs/kestrel.1.in ${CMAKE_BINARY_DIR}/kestrel.1 @ONLY)

install(TARGETS kestrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/kestrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
Linux build of a benchmark for 386 and later PCs under MS-DOS.")
if(KESTREL_ARCH STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows only the libraries of the host's own architecture.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
