# The Windows installer of the driver side (cmake/windows/vexa.nsi.in), made by makensis from
# Debian's nsis package as part of the mingw build: build-mingw/vexa-<version>-setup.exe.
find_program(VEXA_MAKENSIS makensis)
if(NOT VEXA_MAKENSIS)
  message(STATUS "makensis not found (package nsis): no Windows installer")
  return()
endif()

set(VEXA_VENDOR Tarvenix)
set(VEXA_WINDOWS_BIN ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(VEXA_INSTALLER ${CMAKE_BINARY_DIR}/vexa-${PROJECT_VERSION}-setup.exe)
set(installer_script ${CMAKE_BINARY_DIR}/installer/vexa.nsi)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/vexa.nsi.in ${installer_script} @ONLY)
add_custom_command(OUTPUT ${VEXA_INSTALLER}
  COMMAND ${VEXA_MAKENSIS} -V2 -NOCD ${installer_script}
  DEPENDS ${installer_script} tx_va tx_ve tx_ascp
  COMMENT "Making the Windows installer ${VEXA_INSTALLER}"
  VERBATIM)
add_custom_target(vexa_installer ALL DEPENDS ${VEXA_INSTALLER})
