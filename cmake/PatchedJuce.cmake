# Debian's JUCE as it is, but for the few patches in cmake/juce-patches, each
# of which says why it is carried and what would let us drop it. At configure
# time the modules are copied into the build folder and patched there, and a
# copy of Debian's package configuration is pointed at that copy, so that
# find_package (JUCE) finds the patched modules and everything else of
# Debian's JUCE (juceaide, the CMake functions) as installed.

set (QUORVANE_DEBIAN_JUCE_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "Debian's JUCE package configuration")
set (QUORVANE_DEBIAN_JUCE_MODULES /usr/share/juce/modules)

find_program (QUORVANE_PATCH_PROGRAM patch REQUIRED)

file (GLOB QUORVANE_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch)
list (SORT QUORVANE_JUCE_PATCHES)

set (patchedJuce ${CMAKE_BINARY_DIR}/juce)
set (patchedModules ${patchedJuce}/modules)
set (patchedConfigDir ${patchedJuce}/cmake)

# The copy is made again whenever a patch or Debian's JUCE changes; a build
# configures again when a patch is edited.
set (stampText "")
foreach (patchFile IN LISTS QUORVANE_JUCE_PATCHES)
    file (SHA256 ${patchFile} patchHash)
    string (APPEND stampText "${patchHash}\n")
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patchFile})
endforeach()
file (SHA256 ${QUORVANE_DEBIAN_JUCE_CMAKE_DIR}/JUCEConfigVersion.cmake versionHash)
file (SHA256 ${QUORVANE_DEBIAN_JUCE_MODULES}/juce_core/juce_core.h coreHash)
string (APPEND stampText "${versionHash}\n${coreHash}\n")

set (stampFile ${patchedJuce}/patches.stamp)
set (oldStamp "")
if (EXISTS ${stampFile})
    file (READ ${stampFile} oldStamp)
endif()

if (NOT oldStamp STREQUAL stampText OR NOT EXISTS ${patchedModules})
    message (STATUS "Copying Debian's JUCE modules and applying ${CMAKE_CURRENT_LIST_DIR}/juce-patches")
    file (REMOVE_RECURSE ${patchedJuce})
    file (MAKE_DIRECTORY ${patchedJuce})
    file (COPY ${QUORVANE_DEBIAN_JUCE_MODULES}/ DESTINATION ${patchedModules})

    foreach (patchFile IN LISTS QUORVANE_JUCE_PATCHES)
        execute_process (COMMAND ${QUORVANE_PATCH_PROGRAM} --batch --forward --quiet -p1 -d ${patchedModules} -i ${patchFile}
                         RESULT_VARIABLE patchResult)
        if (NOT patchResult EQUAL 0)
            file (REMOVE_RECURSE ${patchedJuce})
            message (FATAL_ERROR "${patchFile} does not apply to Debian's JUCE in ${QUORVANE_DEBIAN_JUCE_MODULES}")
        endif()
    endforeach()

    file (WRITE ${stampFile} "${stampText}")
endif()

# Debian's configuration names its modules and its own folder by absolute
# paths: the copy names the patched modules and Debian's folder instead.
file (READ ${QUORVANE_DEBIAN_JUCE_CMAKE_DIR}/JUCEConfig.cmake configText)
string (REPLACE "${QUORVANE_DEBIAN_JUCE_MODULES}" "${patchedModules}" configText "${configText}")
string (REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${QUORVANE_DEBIAN_JUCE_CMAKE_DIR}" configText "${configText}")
file (CONFIGURE OUTPUT ${patchedConfigDir}/JUCEConfig.cmake CONTENT "${configText}" @ONLY)
configure_file (${QUORVANE_DEBIAN_JUCE_CMAKE_DIR}/JUCEConfigVersion.cmake ${patchedConfigDir}/JUCEConfigVersion.cmake COPYONLY)

set (JUCE_DIR ${patchedConfigDir} CACHE PATH "JUCE's package configuration" FORCE)
