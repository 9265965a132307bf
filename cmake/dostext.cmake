# Writes a text file for Windows: CR LF line ends and plain ASCII, so that
# Notepad and a DOS-era console show it as it is.  The typographic
# characters a text of ours uses become their ASCII forms; any other
# character beyond ASCII stops the build, naming its file, so that no page
# goes out in a form a console cannot show.
# Called as: cmake -DIN=README.md -DOUT=README.md -P dostext.cmake
file(READ "${IN}" text)
foreach(pair IN ITEMS "×=x" "…=..." "–=-" "—=--" "‐=-" "‑=-" "‘='" "’='" "“=\"" "”=\"")
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} from)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${pair}" ${at} -1 to)
  string(REPLACE "${from}" "${to}" text "${text}")
endforeach()
# The bytes are looked at in pieces: CMake's regular expressions recurse for
# each repetition, and a whole README in one match overflows the stack.
string(HEX "${text}" hex)
string(LENGTH "${hex}" hexlength)
set(piece 2000)  # hexadecimal digits, a whole number of bytes
set(start 0)
while(start LESS hexlength)
  string(SUBSTRING "${hex}" ${start} ${piece} part)
  if(part MATCHES "^([0-7][0-9a-f])*[89a-f][0-9a-f]")
    string(LENGTH "${CMAKE_MATCH_0}" length)
    math(EXPR offset "(${start} + ${length}) / 2 - 1")
    message(FATAL_ERROR "${IN}: a character beyond ASCII at byte ${offset}: give it an ASCII form in ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  math(EXPR start "${start} + ${piece}")
endwhile()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUT}" "${text}")
