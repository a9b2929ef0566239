# The Debian package, made with `cpack -G DEB` in a build folder: what
# `cmake --install` puts into the prefix, under /usr. Its runtime
# dependencies are worked out by dpkg-shlibdeps from the libraries the
# installed programs link, so they follow whatever the build links.

# The copyright file in Debian's machine-readable format, where Debian's
# policy wants it for every package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog Debian's policy wants beside it, compressed, made from the
# version: the package is its own upstream (a version without a Debian
# revision), so the one changelog serves both. Dated at configure time, or
# by SOURCE_DATE_EPOCH for a build that must be reproducible.
string(TIMESTAMP WORKBENCH_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME workbench)
set(CPACK_PACKAGE_CONTACT "${WORKBENCH_MAINTAINER}")
# Lines of fewer than 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Opens an image, prints a menu of one-letter commands and lets students try\n"
       "one classic method at a time on it (thresholding, filters, edge operators,\n"
       "segmentation), recomputed as trackbars move. workbench-apply computes the\n"
       "same tools on image files without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
