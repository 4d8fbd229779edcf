# Release packages, made by CPack from a build (cd BUILD && cpack): on
# Windows bootlume-VERSION-win64.zip (the programs and a read-me in Chinese
# and English), elsewhere a Debian package of the programs. Programs are
# stripped; the tools inside bootlume are as the build made them, so a
# release is built with CMAKE_BUILD_TYPE=Release.
set(CPACK_PACKAGE_NAME bootlume)
set(CPACK_PACKAGE_VENDOR Bootlume)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shows and replaces the boot picture in a receiver's firmware image")
set(CPACK_STRIP_FILES ON)
if(EMSCRIPTEN)
  # The page's static files, for any static host.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME bootlume-${PROJECT_VERSION}-web)
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME bootlume-${PROJECT_VERSION}-win64)
  configure_file(${PROJECT_SOURCE_DIR}/docs/README-windows.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION ${BOOTLUME_INSTALL_PROGRAM_DIR})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Bootlume developers <bootlume@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the library packages, from what the programs link
  set(CPACK_PACKAGE_DESCRIPTION
      "Bootlume shows the boot picture (an MPEG-2 still) inside the firmware image of a satellite receiver or DVD player and replaces it with a picture of the user's, writing the modified image to a new file.")
endif()
include(CPack)
