# SPDX-License-Identifier: MIT
# The Windows zip as a user gets it: made by cpack from the build, unpacked,
# its files checked, and the program in it run on the page in it, as its
# README says.
#   cmake -DBUILD=DIR -DSOURCE=DIR -DCPACK=cpack -DEMULATOR="wine64" -P windows_zip_test.cmake
set(scratch ${BUILD}/windows_zip_test)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/unpacked)
execute_process(COMMAND ${CPACK} --config ${BUILD}/CPackConfig.cmake -B ${scratch}
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
file(GLOB zip ${scratch}/morvel-*-windows-x86_64.zip)
if(NOT status EQUAL 0 OR NOT zip)
  message(FATAL_ERROR "cpack made no zip:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip}
  WORKING_DIRECTORY ${scratch}/unpacked COMMAND_ERROR_IS_FATAL ANY)
file(GLOB top RELATIVE ${scratch}/unpacked ${scratch}/unpacked/*)
file(GLOB files RELATIVE ${scratch}/unpacked/${top} ${scratch}/unpacked/${top}/*)
list(SORT files)
if(NOT files STREQUAL "LICENSE.txt;README.txt;morvel.exe;morvel.txt;page.html")
  message(FATAL_ERROR "the zip holds ${top}/ with: ${files}")
endif()
set(dir ${scratch}/unpacked/${top})

# file(READ) drops CRs: bytes are compared as hexadecimal, a blank before
# and after each byte, so that a match starts at a byte and ends at one.
function(read_bytes path out)
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " hex "${hex}")
  set(${out} " ${hex}" PARENT_SCOPE)
endfunction()

read_bytes(${dir}/page.html page)
read_bytes(${SOURCE}/examples/page.html want)
if(NOT page STREQUAL want)
  message(FATAL_ERROR "page.html is not examples/page.html")
endif()

# Text files for Notepad: every line ends in CR LF.
foreach(name README.txt LICENSE.txt morvel.txt)
  read_bytes(${dir}/${name} bytes)
  string(REPLACE "0d 0a " "" bare "${bytes}")
  if(bare MATCHES " 0[ad] ")
    message(FATAL_ERROR "${name} has a line end that is not CR LF")
  endif()
endforeach()

# The README: its Windows part first, then the command's account from the
# README, without how to build it.
file(READ ${dir}/README.txt readme)
file(READ ${SOURCE}/doc/windows_readme.txt windows)
string(FIND "${readme}" "${windows}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "README.txt does not begin with doc/windows_readme.txt")
endif()
foreach(heading "## Usage" "### Exit status and messages" "## Limits")
  string(FIND "${readme}" "\n${heading}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt lacks the README's \"${heading}\"")
  endif()
endforeach()
foreach(heading "## Installing" "## Windows" "## Speed" "## Testing")
  string(FIND "${readme}" "\n${heading}\n" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "README.txt holds the README's \"${heading}\", which is not for its reader")
  endif()
endforeach()

# "morvel page.html" in the unpacked folder gives the example's text.
separate_arguments(emulator NATIVE_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${dir}/morvel.exe page.html WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE banner RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT banner MATCHES "^Morvel HTML to text converter, version 1.0\r?\n$")
  message(FATAL_ERROR "morvel.exe page.html exited ${status}, printing: ${banner}")
endif()
read_bytes(${dir}/result.out text)
read_bytes(${SOURCE}/examples/page.txt want)
string(REPLACE " 0a " " 0d 0a " want "${want}")
if(NOT text STREQUAL want)
  message(FATAL_ERROR "morvel.exe page.html gave another text than examples/page.txt with CR LF")
endif()
file(REMOVE_RECURSE ${scratch})
message("the zip holds what its README says, and its morvel.exe converts its page")
