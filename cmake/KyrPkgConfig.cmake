# The SDK's pkg-config file kyr.pc: `pkg-config --cflags --libs kyr` builds a
# program that includes "kyr.h". Its folders are relative to the file's own
# folder, so the installed tree can be moved or staged; the library's name
# comes from the target.
kyr_relative_path(KYR_PC_PREFIX ${KYR_INSTALL_PKGCONFIGDIR} .)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kyr.pc.in ${CMAKE_CURRENT_BINARY_DIR}/cmake/kyr.pc.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/cmake/kyr.pc
  INPUT ${CMAKE_CURRENT_BINARY_DIR}/cmake/kyr.pc.in)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cmake/kyr.pc DESTINATION ${KYR_INSTALL_PKGCONFIGDIR} COMPONENT dev)
