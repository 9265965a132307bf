# Says, after a test run, which tests skipped and why: CTest itself names
# them only, and their reasons show only under ctest -V.  Run by CTest as
# its post-test command (CTestCustom.cmake in the build directory), with
# LOG the run's LastTest.log.
if(NOT EXISTS "${LOG}")
  return()
endif()
file(READ "${LOG}" text)
# GoogleTest writes "FILE:LINE: Skipped", the reason on the next line, then
# "[  SKIPPED ] Suite.Name (N ms)".
string(REGEX MATCHALL ": Skipped\n[^\n]*\n\\[  SKIPPED \\] [^ \n]+" skips "${text}")
foreach(skip IN LISTS skips)
  string(REGEX REPLACE "^: Skipped\n([^\n]*)\n\\[  SKIPPED \\] ([^ \n]+)$" "\\2: \\1" line "${skip}")
  message(STATUS "Skipped ${line}")
endforeach()
