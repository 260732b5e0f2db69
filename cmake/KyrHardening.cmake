# The distribution's hardening: every build but the sanitizer ones compiles
# and links with what Debian's dpkg-buildflags gives for C and C++ with all
# hardening features on (DEB_BUILD_MAINT_OPTIONS=hardening=+all, in front of
# the caller's own options; the DEB_*FLAGS_* variables of the environment
# apply as they do in a package build):
#   -fstack-protector-strong -fstack-clash-protection
#   -Wformat -Werror=format-security
#   -D_FORTIFY_SOURCE=2 (only where the code is optimised: it needs -O)
#   -Wl,-z,relro -Wl,-z,now
# and executables are position-independent (-fPIE, linked with -pie).
# Debug information (-g) comes with the flags, so that every build has what
# the packages' debug information packages are made of; the optimisation
# level stays the build type's, and the tree's own file prefix maps
# (KyrBuildPaths.cmake) stand for dpkg-buildflags' maps of the folder it was
# run in. Without dpkg-buildflags the same list applies, as written above.
#
# KYR_FORTIFY_OPTIONS holds the fortification, so that an unoptimised target
# can take it back (plugins/CMakeLists.txt: the debug build of the plug-ins).
include(CheckCCompilerFlag)
include(CheckPIESupported)

set(KYR_FORTIFY_OPTIONS)
if(KYR_SANITIZE OR KYR_TSAN OR KYR_FUZZ)
  # The sanitizers bring their own checks and intercept the functions that
  # the fortification would replace.
  return()
endif()

set(kyr_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
set(kyr_hardening_CFLAGS -g -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
set(kyr_hardening_CXXFLAGS ${kyr_hardening_CFLAGS})
set(kyr_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
find_program(KYR_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(KYR_DPKG_BUILDFLAGS)
if(KYR_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
        ${KYR_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${failed})")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-O|^-f(file|debug|macro)-prefix-map=")
    set(kyr_hardening_${kind} ${flags})
  endforeach()
  # Older dpkg-buildflags leave stack clash protection to the compiler's
  # defaults; the tree asks for it wherever the compiler has it.
  check_c_compiler_flag(-fstack-clash-protection KYR_HAVE_STACK_CLASH_PROTECTION)
  foreach(kind CFLAGS CXXFLAGS)
    if(KYR_HAVE_STACK_CLASH_PROTECTION AND NOT "-fstack-clash-protection" IN_LIST kyr_hardening_${kind})
      list(APPEND kyr_hardening_${kind} -fstack-clash-protection)
    endif()
  endforeach()
endif()

# The fortification goes with the other options, after the build type's
# flags, so that a target's own -U_FORTIFY_SOURCE can come after it.
set(kyr_preprocessor ${kyr_hardening_CPPFLAGS})
list(FILTER kyr_preprocessor EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
set(kyr_fortify ${kyr_hardening_CPPFLAGS})
list(FILTER kyr_fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
foreach(option ${kyr_fortify})
  list(APPEND KYR_FORTIFY_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:${option}>")
endforeach()
foreach(option ${kyr_preprocessor} ${kyr_hardening_CFLAGS})
  add_compile_options("$<$<COMPILE_LANGUAGE:C>:${option}>")
endforeach()
foreach(option ${kyr_preprocessor} ${kyr_hardening_CXXFLAGS})
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${option}>")
endforeach()
add_compile_options(${KYR_FORTIFY_OPTIONS})
add_link_options(${kyr_hardening_LDFLAGS})

# Position-independent executables: CMAKE_POSITION_INDEPENDENT_CODE compiles
# them so, and with the linker's support checked they are linked with -pie.
check_pie_supported(LANGUAGES C CXX)
