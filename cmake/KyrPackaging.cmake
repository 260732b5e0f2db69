# The installation's components and their Debian packages (`cpack -G DEB` in
# the build folder):
#   runtime    libkyr0       libKYR and libRefGen; named after libKYR's soname
#   dev        libkyr-dev    headers, CMake package, pkg-config file, linker name
#   qlv2       qlv2          QLV2 with its plug-ins, desktop entry and icon
#   qlv2debug  qlv2-debug    QLV2's copy with the debug build of the plug-ins
#   tools      kyr-tools     calibgen, featuredump, acqsample
#   sim        kyr-sim       the simulated camera: producer, configurations,
#                            login-session profile snippet
# Each package has its copyright file and changelog in share/doc/<package>;
# the README goes with the run-time library, which every program needs.
# Dependencies on system libraries are computed from the binaries
# (dpkg-shlibdeps); those between the packages follow the components'
# dependencies and ask for the same version. Every package with programs or
# libraries has its debug information package <package>-dbgsym
# (<package>-dbgsym_<version>_<architecture>.ddeb): the debug information of
# its files, separated from them, below /usr/lib/debug/.build-id, where
# debuggers look it up by the files' build-ids.
set(KYR_PACKAGE_MAINTAINER "KYR maintainers <kyr@velmarinth.com>" CACHE STRING
  "Maintainer named in the Debian packages")

get_target_property(kyr_soversion KYR SOVERSION)
get_target_property(kyr_output_name KYR OUTPUT_NAME)
string(TOLOWER "lib${kyr_output_name}" kyr_library)
# Debian separates a library name that ends in a digit from its soname
# version with a hyphen.
set(kyr_library_package "${kyr_library}${kyr_soversion}")
if(kyr_library MATCHES "[0-9]$")
  set(kyr_library_package "${kyr_library}-${kyr_soversion}")
endif()
set(kyr_packages
  runtime   ${kyr_library_package}
  dev       ${kyr_library}-dev
  qlv2      qlv2
  qlv2debug qlv2-debug
  tools     kyr-tools
  sim       kyr-sim)

get_cmake_property(kyr_components COMPONENTS)
set(CPACK_COMPONENTS_ALL)
# "<component>:<package>" of each package, for the tests.
set(KYR_PACKAGES)
find_program(KYR_GZIP gzip REQUIRED)
# The changelog entry and the copyright year are those of the last commit,
# so that the packages of one source state are the same; without git, the
# time of the build (or of SOURCE_DATE_EPOCH).
execute_process(COMMAND git log -1 --format=%cD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE kyr_changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git log -1 --format=%cd --date=format:%Y WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE KYR_COPYRIGHT_YEAR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT kyr_changelog_date OR NOT KYR_COPYRIGHT_YEAR)
  string(TIMESTAMP kyr_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(TIMESTAMP KYR_COPYRIGHT_YEAR "%Y" UTC)
endif()
set(kyr_copyright ${CMAKE_CURRENT_BINARY_DIR}/cmake/doc/copyright)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${kyr_copyright} @ONLY)
while(kyr_packages)
  list(POP_FRONT kyr_packages component package)
  if(NOT component IN_LIST kyr_components)
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(APPEND KYR_PACKAGES " ${component}:${package}")
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  set(staging ${CMAKE_CURRENT_BINARY_DIR}/cmake/doc/${package})
  set(version ${PROJECT_VERSION})
  set(maintainer "${KYR_PACKAGE_MAINTAINER}")
  set(date "${kyr_changelog_date}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${staging}/changelog @ONLY)
  execute_process(COMMAND ${KYR_GZIP} -9nf ${staging}/changelog RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not compress ${staging}/changelog")
  endif()
  install(FILES ${kyr_copyright} ${staging}/changelog.gz
    DESTINATION ${doc} COMPONENT ${component})
  if(component STREQUAL "runtime")
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc} COMPONENT ${component})
  elseif(component STREQUAL "sim")
    install(FILES ${PROJECT_SOURCE_DIR}/simulator/README.md DESTINATION ${doc} COMPONENT ${component})
  endif()
endwhile()

set(CPACK_PACKAGE_NAME kyr)
set(CPACK_PACKAGE_VENDOR Velmarinth)
set(CPACK_PACKAGE_CONTACT "${KYR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The packages install below /usr, the profile snippet into /etc: the
# installation runs for the prefix /usr, staged through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The packages' files are stripped as their debug information is separated
# into the debug packages (not before, which would leave nothing to separate).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KyrDebugPackages.cmake)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the tool set's own libraries in the build tree; the
# dependencies on their packages come from the components.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
find_program(KYR_DPKG dpkg)
if(KYR_DPKG)
  execute_process(COMMAND ${KYR_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The run-time package's shlibs file names its libraries' sonames for the
# packages built against them, and the dynamic loader's cache is renewed
# through its trigger.
set(kyr_control ${CMAKE_CURRENT_BINARY_DIR}/cmake/runtime)
set(kyr_shlibs)
foreach(library KYR RefGen)
  get_target_property(name ${library} OUTPUT_NAME)
  get_target_property(soversion ${library} SOVERSION)
  string(APPEND kyr_shlibs "lib${name} ${soversion} ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (>= ${PROJECT_VERSION})\n")
endforeach()
file(WRITE ${kyr_control}/shlibs "${kyr_shlibs}")
file(WRITE ${kyr_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${kyr_control}/shlibs ${kyr_control}/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "SDK for GenICam/GenTL line-scan cameras - run-time library
libKYR finds GenTL producers on GENICAM_GENTL64_PATH, discovers and opens
line-scan cameras, reads and writes their features, grabs images and moves
files to and from the camera; libRefGen computes the reference data of the
flat-field calibration.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION "SDK for GenICam/GenTL line-scan cameras - development files
The headers of libKYR's flat functions and of its object layer (in
include/kyr, from which programs include kyr.h), the CMake package KYR with the
imported target KYR::KYR, and the pkg-config file kyr.pc.")

set(CPACK_DEBIAN_QLV2_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_QLV2_DEPENDS runtime)
set(CPACK_DEBIAN_QLV2_PACKAGE_RECOMMENDS ${CPACK_DEBIAN_SIM_PACKAGE_NAME})
set(CPACK_COMPONENT_QLV2_DESCRIPTION "Viewer and configuration program for line-scan cameras
QLV2 discovers GenICam/GenTL line-scan cameras, shows and edits their
features, grabs and displays images with plots, and runs the calibration,
update and register tools; its fourteen plug-ins add the camera settings tabs.
Without GENICAM_GENTL64_PATH it uses the simulated camera's producer folder.")

set(CPACK_DEBIAN_QLV2DEBUG_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_QLV2DEBUG_DEPENDS runtime)
set(CPACK_COMPONENT_QLV2DEBUG_DESCRIPTION "Line-scan camera viewer with the debug build of its plug-ins
QLV2-debug is a copy of QLV2 that loads the plug-ins built unoptimised and with
their assertions, from the same sources as those of QLV2, for tracking down
faults of a plug-in.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "Command-line tools for line-scan cameras
calibgen computes flat-field calibration data from a camera or image files,
featuredump writes every feature of a camera to a file, and acqsample grabs
images event-driven and by polling.")

set(CPACK_DEBIAN_SIM_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_SIM_DESCRIPTION "Simulated line-scan camera (GenTL producer)
KYRSim.cti is a GenTL producer that simulates a family of line-scan cameras,
with example camera configurations. Login sessions find it through
GENICAM_GENTL64_PATH.")
set(kyr_conffiles ${CMAKE_CURRENT_BINARY_DIR}/cmake/sim/conffiles)
file(WRITE ${kyr_conffiles} "/etc/profile.d/kyr-sim.sh\n")
set(CPACK_DEBIAN_SIM_PACKAGE_CONTROL_EXTRA ${kyr_conffiles})

# kyr_lintian_overrides(<component> <text>): lintian's overrides of the
# component's package, each with its reason in the comment right above it.
function(kyr_lintian_overrides component text)
  if(NOT component IN_LIST CPACK_COMPONENTS_ALL)
    return()
  endif()
  string(TOUPPER ${component} upper)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/cmake/lintian/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  file(WRITE ${file} "${text}")
  install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endfunction()

kyr_lintian_overrides(runtime "\
# CPack, which makes the packages, writes an ldconfig call into the scripts
# of every package with libraries below /usr/lib, and nothing tells it not
# to; the package's ldconfig trigger does the same work, so these calls only
# repeat it.
maintscript-calls-ldconfig [postinst]
maintscript-calls-ldconfig [postrm]
")
if(KYR_FORTIFY_OPTIONS)
  kyr_lintian_overrides(qlv2debug "\
# The debug build of the plug-ins is compiled unoptimised (-O0), so that a
# debugger shows every variable and line as written; the C library's
# fortified functions need optimised code, so these plug-ins are built with
# the rest of the hardening but without the fortification.
hardening-no-fortify-functions [usr/${KYR_INSTALL_QLV2_DEBUGDIR}/plugins/*]
")
endif()

include(CPack)
