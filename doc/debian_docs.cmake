# SPDX-License-Identifier: MIT
# Writes the Debian package's changelog (from NEWS) and its machine-readable
# copyright file (from LICENSE), so that each is kept in one place only.
#   cmake -DNEWS=... -DLICENSE=... -DMAINTAINER="Name <address>" -DOUT=DIR -P debian_docs.cmake
# The output depends on nothing but these inputs, so the package stays
# reproducible.

# "YYYY-MM-DD" to the form the changelog wants, "Thu, 31 Dec 2026 00:00:00 +0000".
function(debian_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" ok "${iso}")
  if(NOT ok)
    message(FATAL_ERROR "NEWS: date \"${iso}\" is not YYYY-MM-DD")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  # Sakamoto's day of the week, 0 being Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} offset)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR w "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${w} day)
  list(GET months ${i} month)
  set(${out} "${day}, ${CMAKE_MATCH_3} ${month} ${CMAKE_MATCH_1} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# NEWS holds entries headed "morvel VERSION (YYYY-MM-DD)", newest first, each
# followed by its "  * " items.
file(READ "${NEWS}" news)
string(REPLACE ";" "\\;" news "${news}")  # kept in the list's items
string(REPLACE "\n" ";" lines "${news}")
set(changelog "")
set(version "")
foreach(line IN LISTS lines)
  if(line MATCHES "^morvel ([^ ]+) \\(([^)]+)\\)$")
    if(version)
      string(APPEND changelog "\n -- ${MAINTAINER}  ${date}\n\n")
    endif()
    set(version "${CMAKE_MATCH_1}")
    debian_date("${CMAKE_MATCH_2}" date)
    string(APPEND changelog "morvel (${version}) unstable; urgency=medium\n\n")
  elseif(line MATCHES "^  ")
    string(APPEND changelog "${line}\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "NEWS: cannot read the line \"${line}\"")
  endif()
endforeach()
if(NOT version)
  message(FATAL_ERROR "NEWS has no entry")
endif()
string(APPEND changelog "\n -- ${MAINTAINER}  ${date}\n")
file(WRITE "${OUT}/changelog" "${changelog}")

# DEP-5 wants the licence text indented by one space, with " ." for blank
# lines; the holders come from LICENSE's copyright line.
file(READ "${LICENSE}" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence text")
endif()
set(holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
file(WRITE "${OUT}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: morvel\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: MIT\n"
  " ${text}\n")
