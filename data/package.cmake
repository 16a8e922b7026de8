# The Debian package, made by CPack from what `cmake --install` lays out (`make deb`):
# build/<preset>/package/vell_VERSION_ARCH.deb. Its dependencies come from the shared
# libraries the programs link (dpkg-shlibdeps); the ones loaded at run time are named here.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE VELL_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(VELL_DEB_DIR ${CMAKE_BINARY_DIR}/package)
set(VELL_DEB ${VELL_DEB_DIR}/vell_${PROJECT_VERSION}_${VELL_DEB_ARCH}.deb)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${VELL_DEB_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "phone-sized text editor screen in a desktop window")
set(CPACK_PACKAGE_DESCRIPTION
    "Vell shows the screen of a phone-sized text editor in a desktop window, on
X11 or Wayland: a status bar with the file name shortened to fit and a row of
symbols, and a bottom bar with the cursor position, the byte position and the
word-wrap state. Text is shaped in any script and direction, with colour
emoji, from fonts compiled into the program.

vell-snapshot renders the same screen to a PNG file without a display.")

set(CPACK_DEBIAN_FILE_NAME vell_${PROJECT_VERSION}_${VELL_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELL_MAINTAINER}")
# A small accessory that shows a screen: it edits no file and builds nothing (the desktop
# entry's Utility).
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELL_HOMEPAGE})
# libepoxy opens GL and EGL itself (dlopen), out of dpkg-shlibdeps' sight, as the bus check
# opens libdbus; Mesa draws where there is no other driver.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1, libdbus-1-3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")

# The rest of Depends, and Built-Using, are filled in once CPack has made the package
# (deb_finish.cmake): dpkg-shlibdeps over every ELF file in it and over the accessibility
# module, which vell carries as bytes and loads from memory (out of sight of a scan of the
# package's files).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
get_target_property(atk_module_dir vell_access_atk_module LIBRARY_OUTPUT_DIRECTORY)
set(CPACK_VELL_EMBEDDED_ELF ${atk_module_dir}/vell-access-atk${CMAKE_SHARED_MODULE_SUFFIX})

# Built-Using: the font packages whose files are compiled in, at the versions installed now.
get_source_file_property(
  font_paths ${PROJECT_BINARY_DIR}/internal/toolkit/fonts/vell_fonts_data_embed/vell_fonts_data.S
  DIRECTORY ${PROJECT_SOURCE_DIR}/internal/toolkit/fonts OBJECT_DEPENDS)
set(font_packages "")
foreach(path IN LISTS font_paths)
  execute_process(COMMAND dpkg-query --search ${path} OUTPUT_VARIABLE owner
                  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  # "package[:arch]: path"; a diversion's line says "diversion by".
  string(REGEX MATCH "(^|\n)([a-z0-9][a-z0-9+.-]+)(:[a-z0-9]+)?: " owner_line "${owner}")
  if(NOT status EQUAL 0 OR NOT CMAKE_MATCH_2)
    message(FATAL_ERROR "No Debian package owns the compiled-in font ${path}")
  endif()
  list(APPEND font_packages ${CMAKE_MATCH_2})
endforeach()
list(REMOVE_DUPLICATES font_packages)
list(SORT font_packages)
set(built_using "")
foreach(package IN LISTS font_packages)
  set(format "${package} (= \${source:Version})")
  execute_process(COMMAND dpkg-query --show "--showformat=${format}" ${package}
                  OUTPUT_VARIABLE entry RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-query --show ${package} failed")
  endif()
  list(APPEND built_using "${entry}")
endforeach()
list(JOIN built_using ", " CPACK_VELL_BUILT_USING)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/deb_finish.cmake)
include(CPack)
