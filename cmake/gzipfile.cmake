# Compresses a file as Debian wants its manual pages and changelogs: gzip
# at its best, with no name or time stamp in the header, so that the same
# input gives the same bytes.
# Called as: cmake -DIN=qpst.1 -DOUT=qpst.1.gz -P gzipfile.cmake
find_program(GZIP gzip REQUIRED)
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND ${GZIP} -9nc INPUT_FILE "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${IN}")
endif()
