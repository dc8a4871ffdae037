# SPDX-License-Identifier: MIT
# The text files of the Windows zip, each with CR LF line ends: README.txt,
# LICENSE.txt and the manual as morvel.txt (the man page typeset as plain
# text by groff). README.txt is doc/windows_readme.txt, for the Windows user,
# followed by the README's account of the command (from its Usage to its
# Speed section); how to build and test is left out.
#   cmake -DSOURCE=TREE -DOUT=DIR -P windows_docs.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed for the manual as text: apt-get install groff-base")
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=78n ${SOURCE}/doc/morvel.1
  OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)
file(READ ${SOURCE}/doc/windows_readme.txt windows)
file(READ ${SOURCE}/README.md whole)
string(FIND "${whole}" "\n## Usage\n" from)
string(FIND "${whole}" "\n## Speed\n" to)
if(from EQUAL -1 OR to LESS from)
  message(FATAL_ERROR "README.md: no Usage section followed by a Speed section")
endif()
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${whole}" ${from} ${length} usage)
set(readme "${windows}${usage}")
file(READ ${SOURCE}/LICENSE licence)
foreach(pair "readme;README.txt" "licence;LICENSE.txt" "manual;morvel.txt")
  list(GET pair 0 var)
  list(GET pair 1 name)
  string(REPLACE "\r\n" "\n" text "${${var}}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUT}/${name} "${text}")
endforeach()
