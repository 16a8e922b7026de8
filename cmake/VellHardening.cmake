# Hardening of what ships: with VELL_HARDENING (the release preset, which the package is made
# from) every compiled file and link gets Debian's hardening flags, read from dpkg-buildflags
# at configure time with hardening=+all, and where dpkg-buildflags is missing, the same list
# written out. Stack protector, fortified libc calls, control-flow protection, read-only
# relocations bound at start (relro, now) and position-independent executables.
#
# Only the hardening and warning flags are taken: -g and -O are the build type's (Release's
# -O3), and the file prefix map, which keeps the build directory out of the binaries.
if(NOT VELL_HARDENING)
  return()
endif()
if(VELL_SANITIZE OR VELL_FUZZ)
  message(FATAL_ERROR "VELL_HARDENING is for what ships: not with sanitizers or fuzzing")
endif()

# The value of one dpkg-buildflags variable, split into a list; empty without dpkg-buildflags.
function(_vell_buildflags var out)
  set(flags "")
  if(VELL_DPKG_BUILDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${VELL_DPKG_BUILDFLAGS} --get ${var}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${var} failed")
    endif()
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-g[0-9]*$|^-O[0-9sgz]?$")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

find_program(VELL_DPKG_BUILDFLAGS dpkg-buildflags)
_vell_buildflags(CPPFLAGS vell_cppflags)
_vell_buildflags(CXXFLAGS vell_cxxflags)
_vell_buildflags(CFLAGS vell_cflags)
_vell_buildflags(LDFLAGS vell_ldflags)
if(NOT VELL_DPKG_BUILDFLAGS)
  message(STATUS "Hardening: no dpkg-buildflags, the flags as written out")
  set(vell_cppflags -D_FORTIFY_SOURCE=2)
  set(vell_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
  set(vell_cflags ${vell_cxxflags})
  set(vell_ldflags -Wl,-z,relro -Wl,-z,now)
endif()
# Fortify level 3 (sizes known only at run time checked too) where the compiler has it: g++ 12
# and later; Debian 12's dpkg still says 2.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  list(TRANSFORM vell_cppflags REPLACE "^-D_FORTIFY_SOURCE=2$" "-D_FORTIFY_SOURCE=3")
endif()
# Debian 12's dpkg knows neither control-flow protection nor stack clash protection yet (later
# ones add both on amd64); the same here.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|i.86")
  foreach(flag -fcf-protection -fstack-clash-protection)
    if(NOT "${flag}" IN_LIST vell_cxxflags)
      list(APPEND vell_cxxflags ${flag})
      list(APPEND vell_cflags ${flag})
    endif()
  endforeach()
  # Every function compiled here starts with endbr64 and keeps to the shadow stack, but the C
  # library's start files (crti.o's _init, Scrt1.o) on Debian 12 carry no CET note, so the
  # linker would leave the program unmarked. Marked anyway: the loader turns the protection on
  # only when every object loaded is marked, libc included.
  list(APPEND vell_ldflags -Wl,-z,ibt -Wl,-z,shstk)
endif()
foreach(required -fstack-protector-strong -D_FORTIFY_SOURCE=[23] -Wl,-z,relro -Wl,-z,now)
  set(all ${vell_cppflags} ${vell_cxxflags} ${vell_ldflags})
  list(FILTER all INCLUDE REGEX "^${required}$")
  if(NOT all)
    message(FATAL_ERROR "Hardening: ${required} is missing from the flags: "
                        "${vell_cppflags} ${vell_cxxflags} ${vell_ldflags}")
  endif()
endforeach()

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${vell_cppflags}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${vell_cxxflags}>"
                    "$<$<COMPILE_LANGUAGE:C>:${vell_cflags}>")
add_link_options(${vell_ldflags})
# Executables as PIE, everything compiled as position-independent code.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
list(JOIN vell_cppflags " " _cpp)
list(JOIN vell_cxxflags " " _cxx)
list(JOIN vell_ldflags " " _ld)
message(STATUS "Hardening: ${_cpp} ${_cxx}; link: ${_ld}; PIE")
