# Installs a build folder into a prefix made anew, so that nothing of an
# earlier install can stand in for a file the install no longer puts there.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P InstallAfresh.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed")
endif()
