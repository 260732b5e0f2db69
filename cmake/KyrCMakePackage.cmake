# The SDK's CMake package: find_package(KYR) gives the imported target
# KYR::KYR with its include folder and its dependencies. The libraries list
# themselves in the export set KYRTargets where they are declared.
include(CMakePackageConfigHelpers)
install(EXPORT KYRTargets NAMESPACE KYR:: DESTINATION ${KYR_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KYRConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/cmake/KYRConfig.cmake
  INSTALL_DESTINATION ${KYR_INSTALL_CMAKEDIR}
  PATH_VARS KYR_INSTALL_INCLUDEDIR)
# The library's soname changes with the major version only.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/cmake/KYRConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cmake/KYRConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/cmake/KYRConfigVersion.cmake
  DESTINATION ${KYR_INSTALL_CMAKEDIR} COMPONENT dev)
