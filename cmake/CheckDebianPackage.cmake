# Makes the Debian package of a build folder in a folder of its own and
# checks it against a fresh install of the same build: the same files under
# /usr, among them what a user of the package looks for besides the programs
# (the manuals, the completion, the copyright file); the maintainer the
# project names; and runtime dependencies that dpkg-shlibdeps worked out from
# what the programs link.
#   cmake -DBUILD_DIR=... -DINSTALLED=prefix -DOUTPUT_DIR=... -DMAINTAINER=... -P CheckDebianPackage.cmake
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
                      share/doc/workbench/copyright)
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
foreach(library IN ITEMS libc6 libopencv-core libopencv-highgui libopencv-imgcodecs libqt5gui5 libssl3)
  if(NOT depends MATCHES "(^|, )${library}")
    message(FATAL_ERROR "the package does not depend on ${library}")
  endif()
endforeach()
