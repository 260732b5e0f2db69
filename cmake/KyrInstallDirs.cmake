# Where an installation puts things, relative to its prefix (the platform's
# folders, GNUInstallDirs). Everything installed finds everything else
# relative to itself, so the tree works wherever it lands.
# On Debian the library folder is the multiarch one for any prefix (as
# GNUInstallDirs has it for /usr): the packages need it, and the dynamic
# loader searches it below /usr/local too.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)
foreach(dir LIBDIR BINDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the installation prefix, "
      "so that the installed tree can be moved: ${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

# The SDK's public headers, in a folder of their own so that they never meet
# the headers of other GenICam software; programs include "kyr.h".
set(KYR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kyr)
set(KYR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KYR)
set(KYR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The tool set's private folder: the program folders of QLV2 and of its copy
# with the debug build of the plug-ins (each with its plugins folder), and the
# GenTL producer folder of the simulated camera. The two program folders lie
# at the same depth, as both copies of the program have one search path.
set(KYR_INSTALL_PRIVATEDIR ${CMAKE_INSTALL_LIBDIR}/kyr)
set(KYR_INSTALL_QLV2DIR ${KYR_INSTALL_PRIVATEDIR}/qlv2)
set(KYR_INSTALL_QLV2_DEBUGDIR ${KYR_INSTALL_PRIVATEDIR}/qlv2-debug)
set(KYR_INSTALL_GENTLDIR ${KYR_INSTALL_PRIVATEDIR}/gentl)
# The simulated camera's example configurations.
set(KYR_INSTALL_SIMDATADIR ${CMAKE_INSTALL_DATADIR}/kyr-sim)

# kyr_relative_path(<var> <from> <to>): the path from one installed folder to
# another, both relative to the prefix ("." when they are the same).
function(kyr_relative_path var from to)
  file(RELATIVE_PATH path "/${from}" "/${to}")
  string(REGEX REPLACE "/$" "" path "${path}")
  if(path STREQUAL "")
    set(path ".")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# kyr_install_rpath(<installed folder> <targets...>): the installed targets
# find the libraries of the tool set relative to their own folder.
function(kyr_install_rpath destination)
  kyr_relative_path(path "${destination}" "${CMAKE_INSTALL_LIBDIR}")
  if(path STREQUAL ".")
    set(rpath "$ORIGIN")
  else()
    set(rpath "$ORIGIN/${path}")
  endif()
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()
