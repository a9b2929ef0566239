# The Debian package, made with `cpack -G DEB` in a build folder: what
# `cmake --install` puts into the prefix, under /usr. Its runtime
# dependencies are worked out by dpkg-shlibdeps from the libraries the
# installed programs link, so they follow whatever the build links.

# The copyright file in Debian's machine-readable format, where Debian's
# policy wants it for every package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME workbench)
set(CPACK_PACKAGE_CONTACT "${WORKBENCH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION
    "Opens an image, prints a menu of one-letter commands and lets students try one classic method at a time on it (thresholding, filters, edge operators, segmentation), recomputed as trackbars move.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
