# The Windows package: a ZIP of the programs, the sample maker, the README
# and the manual pages as plain text, to unpack anywhere
# (quillpost-<version>-win64.zip).  Its files stand at its root, so that
# unpacking it into C:\QPST puts C:\QPST\qpst.exe where the README says,
# and every text in it has CR LF line ends and is plain ASCII.
file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.1)
find_program(QPST_GROFF groff)
set(texts "")
foreach(page IN LISTS pages)
  get_filename_component(name ${page} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/man/${name}.txt)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -DOUT=${out} "-DGROFF=${QPST_GROFF}" -P ${CMAKE_CURRENT_LIST_DIR}/mantext.cmake
    COMMAND ${CMAKE_COMMAND} -DIN=${out} -DOUT=${out} -P ${CMAKE_CURRENT_LIST_DIR}/dostext.cmake
    DEPENDS ${page} ${CMAKE_CURRENT_LIST_DIR}/mantext.cmake ${CMAKE_CURRENT_LIST_DIR}/dostext.cmake
    COMMENT "Rendering ${name}(1) as text")
  list(APPEND texts ${out})
endforeach()
# The README, the example configuration and the licence, the same way.
foreach(source IN ITEMS README.md docs/crashmail.prefs.example docs/qpst.areas LICENSE)
  get_filename_component(name ${source} NAME)
  set(out ${CMAKE_BINARY_DIR}/dostext/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${out} -P ${CMAKE_CURRENT_LIST_DIR}/dostext.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${CMAKE_CURRENT_LIST_DIR}/dostext.cmake
    COMMENT "Writing ${name} with CR LF line ends")
  list(APPEND texts ${out})
endforeach()
add_custom_target(mantext ALL DEPENDS ${texts})

# Every program of the tree goes in, and the maker of the sample board.
foreach(program IN ITEMS qpst qpstcfg qpstin qpstdump mksample)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()
install(FILES ${texts} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quillpost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quillpost-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
