# The Windows package: a ZIP of the programs, the README and the manual
# pages as plain text, to unpack anywhere (quillpost-<version>-win64.zip).
file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.1)
find_program(QPST_GROFF groff)
set(texts "")
foreach(page IN LISTS pages)
  get_filename_component(name ${page} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/man/${name}.txt)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -DOUT=${out} "-DGROFF=${QPST_GROFF}" -P ${CMAKE_CURRENT_LIST_DIR}/mantext.cmake
    DEPENDS ${page} ${CMAKE_CURRENT_LIST_DIR}/mantext.cmake
    COMMENT "Rendering ${name}(1) as text")
  list(APPEND texts ${out})
endforeach()
add_custom_target(mantext ALL DEPENDS ${texts})

# Every program of the tree goes in.
foreach(program IN ITEMS qpst qpstcfg qpstin qpstdump)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()
install(FILES ${texts} DESTINATION .)
install(FILES README.md docs/crashmail.prefs.example DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quillpost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quillpost-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
