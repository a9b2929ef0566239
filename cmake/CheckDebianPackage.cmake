# Makes the Debian package of a build folder in a folder of its own and
# checks it against a fresh install of the same build: the same files under
# /usr, and runtime dependencies that dpkg-shlibdeps worked out from what the
# programs link.
#   cmake -DBUILD_DIR=... -DINSTALLED=prefix -DOUTPUT_DIR=... -P CheckDebianPackage.cmake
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

execute_process(COMMAND dpkg-deb --field "${package}" Depends OUTPUT_VARIABLE depends COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${package}: Depends: ${depends}")
foreach(library IN ITEMS libc6 libopencv-core libopencv-highgui libopencv-imgcodecs libqt5gui5)
  if(NOT depends MATCHES "(^|, )${library}")
    message(FATAL_ERROR "the package does not depend on ${library}")
  endif()
endforeach()
