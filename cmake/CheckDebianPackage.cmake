# Makes the Debian package of a build folder in a folder of its own and
# checks it against a fresh install of the same build: the same files under
# /usr, among them what a user of the package looks for besides the programs
# (the manuals, the completion, the copyright file and the changelog); the
# maintainer the project names; runtime dependencies that dpkg-shlibdeps
# worked out from what the programs link; and lintian's verdict, with no tag
# but bogus-mail-host (in the control file and the changelog), which the
# default maintainer's address alone may give.
#   cmake -DBUILD_DIR=... -DINSTALLED=prefix -DOUTPUT_DIR=... -DMAINTAINER=... -DDEFAULT_MAINTAINER=...
#         -P CheckDebianPackage.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUTPUT_DIR}")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUTPUT_DIR}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB package "${OUTPUT_DIR}/*.deb")
if(failed OR NOT package)
  message(FATAL_ERROR "cpack -G DEB made no package:\n${log}")
endif()

execute_process(COMMAND dpkg-deb --extract "${package}" "${OUTPUT_DIR}/unpacked" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE packaged RELATIVE "${OUTPUT_DIR}/unpacked/usr" "${OUTPUT_DIR}/unpacked/usr/*")
file(GLOB_RECURSE installed RELATIVE "${INSTALLED}" "${INSTALLED}/*")
if(NOT installed OR NOT packaged STREQUAL installed)
  message(FATAL_ERROR "the package holds\n  ${packaged}\nthe install\n  ${installed}")
endif()

foreach(file IN ITEMS bin/workbench bin/workbench-apply share/man/man1/workbench.1.gz
                      share/man/man1/workbench-apply.1.gz share/bash-completion/completions/workbench-apply
                      share/doc/workbench/copyright share/doc/workbench/changelog.gz)
  if(NOT file IN_LIST packaged)
    message(FATAL_ERROR "the package holds no ${file}; it holds\n  ${packaged}")
  endif()
endforeach()
file(STRINGS "${OUTPUT_DIR}/unpacked/usr/share/doc/workbench/copyright" format LIMIT_COUNT 1)
if(NOT format STREQUAL "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
  message(FATAL_ERROR "the copyright file is not in Debian's format: it begins '${format}'")
endif()

execute_process(COMMAND dpkg-deb --field "${package}" Maintainer OUTPUT_VARIABLE maintainer
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT "${maintainer}" STREQUAL "${MAINTAINER}")
  message(FATAL_ERROR "the package's maintainer is '${maintainer}', not '${MAINTAINER}'")
endif()

execute_process(COMMAND dpkg-deb --field "${package}" Depends OUTPUT_VARIABLE depends COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${package}: Depends: ${depends}")
foreach(library IN ITEMS libc6 libopencv-core libopencv-highgui libopencv-imgcodecs libqt5gui5 libssl3 libpng16-16)
  if(NOT depends MATCHES "(^|, )${library}")
    message(FATAL_ERROR "the package does not depend on ${library}")
  endif()
endforeach()

# Every tag is judged below; a status other than 0 is lintian's own failure.
execute_process(COMMAND lintian --fail-on none --tag-display-limit 0 "${package}" RESULT_VARIABLE failed
                OUTPUT_VARIABLE said ERROR_VARIABLE complained)
if(NOT failed STREQUAL "0")
  message(FATAL_ERROR "lintian could not check the package (status ${failed}):\n${complained}")
endif()
set(allowed)
if("${MAINTAINER}" STREQUAL "${DEFAULT_MAINTAINER}")
  # The address, in the control file and in the changelog.
  set(allowed bogus-mail-host bogus-mail-host-in-debian-changelog)
endif()
string(REGEX MATCHALL "[^\n]+" lines "${said}")
set(tags)
foreach(line IN LISTS lines)
  if(line MATCHES "^[EWIXP]: [^ ]+: ([^ ]+)")
    if(NOT CMAKE_MATCH_1 IN_LIST allowed)
      list(APPEND tags "${line}")
    endif()
  endif()
endforeach()
if(tags)
  list(JOIN tags "\n  " tags)
  message(FATAL_ERROR "lintian finds fault with the package:\n  ${tags}")
endif()
message(STATUS "lintian: ${said}")
