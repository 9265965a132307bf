# Installation and the Debian package.
include(GNUInstallDirs)
install(TARGETS qpst qpstcfg qpstin qpstdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages and the changelog go in compressed, as Debian keeps them.
set(changelog ${CMAKE_BINARY_DIR}/compressed/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/dist/changelog -DOUT=${changelog} -P ${CMAKE_CURRENT_LIST_DIR}/gzipfile.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/dist/changelog ${CMAKE_CURRENT_LIST_DIR}/gzipfile.cmake
  COMMENT "Compressing changelog")
add_custom_target(compressed ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The code that sets var, when the installation runs, to dir (one of
# GNUInstallDirs' directories) under the prefix it installs into: known
# only then (/usr in the package, /usr/local for a plain cmake --install,
# or what --prefix gives).
function(qpst_installdir var dir code)
  set(${code} "
    if(IS_ABSOLUTE \"${dir}\")
      set(${var} \"${dir}\")
    else()
      set(${var} \"\${CMAKE_INSTALL_PREFIX}/${dir}\")
    endif()" PARENT_SCOPE)
endfunction()

# The pages name the examples where the documentation is installed, so
# they are written and compressed when the installation runs.
qpst_installdir(QPST_DOCDIR "${CMAKE_INSTALL_DOCDIR}" docdircode)
foreach(page IN ITEMS qpst.1 qpstcfg.1 qpstdump.1 qpstin.1)
  install(CODE "${docdircode}
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -DIN=${PROJECT_SOURCE_DIR}/docs/${page}
      -DOUT=${CMAKE_BINARY_DIR}/installed/${page}.gz \"-DDOCDIR=\${QPST_DOCDIR}\" -P ${CMAKE_CURRENT_LIST_DIR}/manpage.cmake
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"${page} could not be written for the installation\")
    endif()")
  install(FILES ${CMAKE_BINARY_DIR}/installed/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES README.md docs/crashmail.prefs.example docs/qpst.areas DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A systemd service and timer that run qpstin, then qpst, every 15 minutes
# as user ftn in the board's directory that /etc/default/quillpost names.
# The package does not enable them: the sysop does, once qpst.cfg is made.
# The logs of both are rotated with binkd's and CrashMail's.
# The service and its defaults name the programs where they are installed,
# so they are written when the installation runs.
set(unitdir lib/systemd/system)
qpst_installdir(QPST_BINDIR "${CMAKE_INSTALL_BINDIR}" bindircode)
foreach(name IN ITEMS quillpost.service quillpost.default)
  install(CODE "${bindircode}
    set(QPST_UNITDIR \"\${CMAKE_INSTALL_PREFIX}/${unitdir}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/dist/${name}.in\" \"${CMAKE_BINARY_DIR}/installed/${name}\" @ONLY)")
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/installed/quillpost.service dist/quillpost.timer DESTINATION ${unitdir})
install(FILES ${CMAKE_BINARY_DIR}/installed/quillpost.default DESTINATION /etc/default RENAME quillpost)
install(FILES dist/quillpost.logrotate DESTINATION /etc/logrotate.d RENAME quillpost)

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
# Whoever builds the package for others puts in their own address.
set(QPST_MAINTAINER "Quillpost developers <quillpost@example.org>" CACHE STRING
    "The Maintainer field of the Debian package: a name and a mail address")
set(CPACK_PACKAGE_CONTACT "${QPST_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "netmail between a Hudson message base and a *.msg netmail directory")
set(CPACK_PACKAGE_DESCRIPTION "qpst exports the netmail that users of a bulletin-board system wrote in its
Hudson message base into a FidoNet netmail directory as FTS-0001 stored
messages, for a mailer or tosser to send; qpstin takes the replies that
come back into the board; qpstcfg sets both up; qpstdump shows netmail
files and the messages of a message base.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "crashmail, binkd")
# The logs of the service are rotated by logrotate (/etc/logrotate.d/quillpost).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "logrotate")
# The files in /etc are the sysop's: an upgrade keeps their changes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/conffiles)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The package carries the programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)
include(CPack)
