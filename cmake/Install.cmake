# Installation into a Linux desktop, and the Debian package made from it.

include (GNUInstallDirs)

set (QUORVANE_APP_ID org.quorvane.Quorvane)

install (PROGRAMS $<TARGET_FILE:Quorvane_Standalone> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quorvane)
install (TARGETS quorvane-analyze RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install (FILES resources/linux/${QUORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file (resources/linux/${QUORVANE_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${QUORVANE_APP_ID}.metainfo.xml @ONLY)
install (FILES ${CMAKE_BINARY_DIR}/${QUORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install (FILES ${QUORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach (size IN LISTS QUORVANE_ICON_SIZES)
    install (FILES ${QUORVANE_ICON_DIR}/quorvane-${size}.png
             DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
             RENAME quorvane.png)
endforeach()

# The plug-ins, where hosts look for them.
foreach (format IN ITEMS VST3 LV2)
    if (TARGET Quorvane_${format})
        string (TOLOWER ${format} folder)
        get_target_property (bundle Quorvane_${format} JUCE_PLUGIN_ARTEFACT_FILE)
        install (DIRECTORY ${bundle} DESTINATION lib/${folder} USE_SOURCE_PERMISSIONS)
    endif()
endforeach()

set (QUORVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorvane)
# The licence's text is the system's (/usr/share/common-licenses/GPL-3), as
# the copyright file says.
install (FILES resources/linux/copyright DESTINATION ${QUORVANE_DOC_DIR})
install (FILES resources/fonts/OFL.txt DESTINATION ${QUORVANE_DOC_DIR} RENAME fonts-OFL.txt)

# The manual pages and the changelog, compressed as Debian wants them: at
# the highest level and without a name or a time inside, so that two builds
# of the same sources give the same bytes. The date on the manual pages is
# the release's, the latest entry of the changelog.
find_program (QUORVANE_GZIP gzip REQUIRED)
file (STRINGS resources/linux/changelog releaseLine REGEX "^ -- " LIMIT_COUNT 1)
string (REGEX MATCH "[0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9]" QUORVANE_RELEASE_DATE "${releaseLine}")

configure_file (resources/linux/changelog ${CMAKE_BINARY_DIR}/doc/changelog COPYONLY)
foreach (page IN ITEMS quorvane quorvane-analyze)
    configure_file (resources/linux/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    install (FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install (FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${QUORVANE_DOC_DIR})

set (compressedDocs "")
foreach (document IN ITEMS man/quorvane.1 man/quorvane-analyze.1 doc/changelog)
    list (APPEND compressedDocs ${CMAKE_BINARY_DIR}/${document}.gz)
    add_custom_command (OUTPUT ${CMAKE_BINARY_DIR}/${document}.gz
                        COMMAND ${QUORVANE_GZIP} -9nkf ${CMAKE_BINARY_DIR}/${document}
                        DEPENDS ${CMAKE_BINARY_DIR}/${document}
                        VERBATIM)
endforeach()
add_custom_target (quorvane-compressed-docs ALL DEPENDS ${compressedDocs})

# The programs and the plug-ins are stripped as Debian's dh_strip would
# (CPack's own stripping reaches only what install (TARGETS) installs, and
# leaves the compiler's notes): their debug symbols stay in the build folder.
install (CODE "
    if (CMAKE_INSTALL_DO_STRIP)
        set (root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        file (GLOB_RECURSE pluginBinaries \"\${root}/lib/vst3/*.so\" \"\${root}/lib/lv2/*.so\")
        foreach (binary IN ITEMS \"\${root}/${CMAKE_INSTALL_BINDIR}/quorvane\" \"\${root}/${CMAKE_INSTALL_BINDIR}/quorvane-analyze\" \${pluginBinaries})
            execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note \"\${binary}\"
                             RESULT_VARIABLE stripped)
            if (NOT stripped EQUAL 0)
                message (FATAL_ERROR \"cannot strip \${binary}\")
            endif()
        endforeach()
    endif()")

#==============================================================================
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME quorvane)
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@users.noreply.invalid>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "chromatic tuner for musicians")
set (CPACK_PACKAGE_DESCRIPTION "Quorvane listens to a microphone or an instrument input and shows the\nnearest note, a cents meter and the offset or the frequency. It works\nwith JACK and ALSA, and inside audio workstations as a VST3 or LV2\nplug-in. The package also holds quorvane-analyze, which reports the\nintonation of a recording.")
set (CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set (CPACK_STRIP_FILES ON)
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Linked libraries come from dpkg-shlibdeps; JUCE opens X11 and JACK at run
# time, so those are named here: X11 and Xext it cannot start without, the
# rest it uses when present.
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxss1, libjack-jackd2-0 | libjack0")

include (CPack)
