# CPack post-build script: the debug information packages (*.ddeb) as Debian
# makes them. CPack's DEB generator writes their md5sums with the absolute
# paths of its staging folder (files no installation has, and names of the
# build machine's folders), and gives them no documentation folder. Each
# package is unpacked, its md5sums written anew from its files with the
# paths as installed, its documentation folder made a link to that of the
# package it belongs to (which it depends on in the same version, so the
# copyright file and changelog are there), and packed again.
foreach(tool dpkg-deb)
  find_program(kyr_${tool} ${tool} REQUIRED)
endforeach()
foreach(package_file ${CPACK_PACKAGE_FILES})
  if(NOT package_file MATCHES "\\.ddeb$")
    continue()
  endif()
  get_filename_component(name ${package_file} NAME)
  set(tree ${package_file}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${kyr_dpkg-deb} --raw-extract ${package_file} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not unpack ${name}")
  endif()
  execute_process(COMMAND ${kyr_dpkg-deb} --field ${package_file} Package Depends
    OUTPUT_VARIABLE fields OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT fields MATCHES "Package: ([^\n]+)-dbgsym\nDepends: ([^ \n]+) \\(= ")
    message(FATAL_ERROR "${name} is no debug information package of a package it depends on: ${fields}")
  endif()
  set(owner ${CMAKE_MATCH_1})
  if(NOT CMAKE_MATCH_2 STREQUAL owner)
    message(FATAL_ERROR "${name} depends on ${CMAKE_MATCH_2}, not on ${owner}")
  endif()

  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${owner} ${tree}/usr/share/doc/${owner}-dbgsym SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
  list(SORT files)
  set(sums "")
  foreach(file ${files})
    if(IS_SYMLINK ${tree}/${file})
      continue()
    endif()
    file(MD5 ${tree}/${file} sum)
    string(APPEND sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")

  # Quick compression: the debug information is large, and its packages are
  # fetched only to debug.
  execute_process(COMMAND ${kyr_dpkg-deb} --root-owner-group -Zgzip -z1 --build ${tree} ${package_file}
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not pack ${name} again")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
