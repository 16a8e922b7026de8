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
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libepoxy and SDL open GL and EGL themselves (dlopen), out of dpkg-shlibdeps' sight; Mesa
# draws where there is no other driver, and libdecor's plugin frames the window on Wayland
# compositors that draw no decorations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, libdecor-0-plugin-1-cairo")
include(CPack)
