# SPDX-License-Identifier: MIT
# The text files of the Windows zip: README.txt, LICENSE.txt and the manual
# as morvel.txt (the man page typeset as plain text by groff), each with
# CR LF line ends.
#   cmake -DSOURCE=TREE -DOUT=DIR -P windows_docs.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed for the manual as text: apt-get install groff-base")
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=78n ${SOURCE}/doc/morvel.1
  OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)
file(READ ${SOURCE}/README.md readme)
file(READ ${SOURCE}/LICENSE licence)
foreach(pair "readme;README.txt" "licence;LICENSE.txt" "manual;morvel.txt")
  list(GET pair 0 var)
  list(GET pair 1 name)
  string(REPLACE "\r\n" "\n" text "${${var}}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUT}/${name} "${text}")
endforeach()
