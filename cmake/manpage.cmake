# Writes a manual page as an installation puts it in place: the directory
# the page names for the examples, /usr/share/doc/quillpost where the
# package keeps them, becomes the documentation directory of this
# installation, then the page is compressed as gzipfile.cmake does.
# Called as: cmake -DIN=qpst.1 -DOUT=qpst.1.gz -DDOCDIR=/usr/local/share/doc/quillpost -P manpage.cmake
file(READ "${IN}" text)
string(REPLACE "/usr/share/doc/quillpost" "${DOCDIR}" text "${text}")
get_filename_component(dir "${OUT}" DIRECTORY)
get_filename_component(name "${IN}" NAME)
file(WRITE "${dir}/${name}" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${dir}/${name} -DOUT=${OUT} -P ${CMAKE_CURRENT_LIST_DIR}/gzipfile.cmake
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} could not be compressed")
endif()
