# Installs the plug-in where Linux hosts and shells look, and packages the same as a
# Debian package: `cmake --install build` or `cpack --config build/CPackConfig.cmake`.

include (GNUInstallDirs)

# The package is made from what was built, without building every test first.
set (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Hosts scan <prefix>/lib/vst3 and <prefix>/lib/lv2, whatever the distribution's libdir.
install (DIRECTORY "${ZR7_BUNDLE_DIR}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install (DIRECTORY "${ZR7_LV2_BUNDLE_DIR}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install (TARGETS ZR7Delay_Standalone RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if (ZR7_BUILD_TOOLS)
    install (TARGETS zr7-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Stripped along with the programs when asked (cmake --install --strip, or the package).
install (CODE "set (ZR7_STRIP \"${CMAKE_STRIP}\")")
install (CODE [[
    if (CMAKE_INSTALL_DO_STRIP)
        file (GLOB bundleLibraries "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/ZR-7 Delay.vst3/Contents/*/*.so"
                                   "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/ZR-7 Delay.lv2/*.so")
        foreach (library IN LISTS bundleLibraries)
            execute_process (COMMAND "${ZR7_STRIP}" --strip-unneeded --remove-section=.comment "${library}"
                             COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

# What a Debian package must carry besides: the copyright, a changelog and manual pages,
# compressed as Debian wants them.
set (ZR7_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}/../packaging")
set (ZR7_COMPRESSED_DIR "${CMAKE_CURRENT_BINARY_DIR}/packaging")

file (MAKE_DIRECTORY "${ZR7_COMPRESSED_DIR}")

foreach (source changelog zr7-delay.1 zr7-render.1)
    # gzip -n: no name or time stamp inside, so that the same text packs the same bytes.
    execute_process (COMMAND gzip -9nc "${ZR7_PACKAGING_DIR}/${source}"
                     OUTPUT_FILE "${ZR7_COMPRESSED_DIR}/${source}.gz" COMMAND_ERROR_IS_FATAL ANY)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZR7_PACKAGING_DIR}/${source}")
endforeach()

install (FILES "${ZR7_PACKAGING_DIR}/copyright" "${ZR7_COMPRESSED_DIR}/changelog.gz"
         DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zr7-delay)
install (FILES "${ZR7_COMPRESSED_DIR}/zr7-delay.1.gz" "${ZR7_COMPRESSED_DIR}/zr7-render.1.gz"
         DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME zr7-delay)
set (CPACK_PACKAGE_VENDOR "Brenvik Dodora")
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo echo pedal as VST3 and LV2 plug-in and standalone program")
string (CONCAT CPACK_PACKAGE_DESCRIPTION
     "A stereo echo shaped as a guitar pedal: a fractional delay between\n"
     "20 ms and 1 s whose repeats are fed back through a low-pass filter.\n"
     "This package holds the VST3 and LV2 plug-ins, the standalone program\n"
     "zr7-delay (JACK or ALSA) and zr7-render, a command-line host that\n"
     "renders audio files through the VST3 plug-in.")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "Brenvik Dodora <packages@brenvikdodora.com>")
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brenvikdodora.com/plugins/zr7-delay")
# Dependencies worked out from the binaries by dpkg-shlibdeps.
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JACK is loaded only when a user picks it in the standalone program; zr7-render --face
# draws on a virtual display where there is no other.
set (CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, xvfb")

include (CPack)
