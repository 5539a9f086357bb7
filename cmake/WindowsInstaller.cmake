# The Windows installer, made with NSIS: the program, a Start-menu entry and
# an uninstaller, for the current user's choice of folder (64-bit Program
# Files by default). `cmake --build . --target installer` leaves
# Quorvane-<version>-setup.exe in the build folder.

find_program (QUORVANE_MAKENSIS makensis REQUIRED)

set (QUORVANE_INSTALLER ${CMAKE_BINARY_DIR}/Quorvane-${PROJECT_VERSION}-setup.exe)

# The notices of the libraries linked into the programs.
set (QUORVANE_NOTICES ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
add_custom_command (OUTPUT ${QUORVANE_NOTICES}
    COMMAND ${CMAKE_COMMAND} -DOUT=${QUORVANE_NOTICES} -DLIBS=${QUORVANE_WINDOWS_LIBS}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake
            ${QUORVANE_WINDOWS_LIBS}/share/licenses/libpng/LICENSE
    COMMENT "Collecting the notices of the linked libraries"
    VERBATIM)
set (QUORVANE_INSTALLER_SCRIPT ${CMAKE_BINARY_DIR}/installer.nsi)
configure_file (${CMAKE_CURRENT_SOURCE_DIR}/resources/windows/installer.nsi.in ${QUORVANE_INSTALLER_SCRIPT} @ONLY)

add_custom_command (OUTPUT ${QUORVANE_INSTALLER}
    COMMAND ${QUORVANE_MAKENSIS} -V2 -NOCD
            -DAPP_EXE=$<TARGET_FILE:Quorvane_Standalone>
            -DANALYZE_EXE=$<TARGET_FILE:quorvane-analyze>
            -DOUT_FILE=${QUORVANE_INSTALLER}
            -DNOTICES=${QUORVANE_NOTICES}
            -DVST3_BUNDLE=$<GENEX_EVAL:$<TARGET_PROPERTY:Quorvane_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>
            ${QUORVANE_INSTALLER_SCRIPT}
    DEPENDS Quorvane_Standalone quorvane-analyze Quorvane_VST3 ${QUORVANE_INSTALLER_SCRIPT}
            ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${QUORVANE_NOTICES}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Making the installer"
    VERBATIM)
add_custom_target (installer ALL DEPENDS ${QUORVANE_INSTALLER})
