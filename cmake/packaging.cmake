# Installation and the Debian package.
include(GNUInstallDirs)
install(TARGETS qpst qpstcfg qpstin qpstdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/qpst.1 docs/qpstcfg.1 docs/qpstdump.1 docs/qpstin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/crashmail.prefs.example DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence as Debian keeps it: /usr/share/doc/quillpost/copyright in the
# machine-readable format, the text of LICENSE as its licence paragraph.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quillpost

Files: *
Copyright: 2026 the Quillpost developers
License: Expat
 ${licence}
")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillpost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillpost developers <quillpost@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "netmail between a Hudson message base and a *.msg netmail directory")
set(CPACK_PACKAGE_DESCRIPTION "qpst exports the netmail that users of a bulletin-board system wrote in its
Hudson message base into a FidoNet netmail directory as FTS-0001 stored
messages, for a mailer or tosser to send; qpstin takes the replies that
come back into the board; qpstcfg sets both up.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS crashmail)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The package carries the programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)
include(CPack)
