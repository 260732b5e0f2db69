# Nothing built records the folders it was built in: the file names that
# __FILE__ gives (exceptions, log records) and the debug information name the
# sources relative to the source folder and generated files relative to the
# build folder, so that an installed file names no folder of the machine that
# built it. A debugger finds the sources when started in the source folder.
# The build folder comes second: it may lie inside the source folder, and the
# last matching map wins.
add_compile_options(
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/="
  "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
# ccache, when its base_dir holds the tree, hands the compiler the files below
# it relative to the folder that the compiler runs in (with Ninja the build
# folder): the sources then start with the path from the build folder to the
# source folder, which names them relative to the source folder as above.
file(RELATIVE_PATH kyr_source_from_build "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}")
string(REGEX REPLACE "/$" "" kyr_source_from_build "${kyr_source_from_build}")
if(NOT kyr_source_from_build STREQUAL "")
  add_compile_options("-ffile-prefix-map=${kyr_source_from_build}/=")
endif()
