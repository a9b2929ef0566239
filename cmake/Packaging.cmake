# The Debian package, made with `cpack -G DEB` in a build folder: what
# `cmake --install` puts into the prefix, under /usr. Its runtime
# dependencies are worked out by dpkg-shlibdeps from the libraries the
# installed programs link, so they follow whatever the build links.

set(CPACK_PACKAGE_NAME workbench)
set(CPACK_PACKAGE_CONTACT "Workbench maintainers <workbench@localhost>"
    CACHE STRING "The maintainer named in the package")
set(CPACK_PACKAGE_DESCRIPTION
    "Opens an image, prints a menu of one-letter commands and lets students try one classic method at a time on it (thresholding, filters, edge operators, segmentation), recomputed as trackbars move.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
