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
