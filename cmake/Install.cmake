# What `cmake --install` puts where, and the Debian package built from it by CPack.
include(GNUInstallDirs)

# Without VELDRA_BUILD_GUI only the command-line tools, their manual pages, the profiles and
# the documents are installed.
set(veldra_installed_programs veldra-convert orvanne-reg)
if(VELDRA_BUILD_GUI)
    list(PREPEND veldra_installed_programs veldra)
endif()
install(TARGETS ${veldra_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The shipped data goes into VELDRA_DATA_DIR (share/veldra), where the program looks for it.
set(veldra_shipped profiles)
if(VELDRA_BUILD_GUI)
    list(APPEND veldra_shipped data/languages)
endif()
foreach(shipped ${veldra_shipped})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${shipped})
        install(DIRECTORY ${CMAKE_SOURCE_DIR}/${shipped} DESTINATION ${VELDRA_DATA_DIR})
    endif()
endforeach()

if(VELDRA_BUILD_GUI)
    install(FILES ${CMAKE_SOURCE_DIR}/data/veldra.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/data/veldra.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${CMAKE_SOURCE_DIR}/data/org.orvanne.veldra.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Manual pages, compressed as Debian wants them (no time stamp in the gzip header).
find_program(GZIP gzip REQUIRED)
foreach(page ${veldra_installed_programs})
    set(source ${CMAKE_SOURCE_DIR}/doc/man/${page}.1)
    set(packed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${packed}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND ${GZIP} -9nc ${source} > ${packed}
                       DEPENDS ${source} VERBATIM)
    list(APPEND manual_pages ${packed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(VELDRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/veldra)
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/data/changelog > ${changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/data/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} ${CMAKE_SOURCE_DIR}/data/copyright DESTINATION ${VELDRA_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/profiles.md
        DESTINATION ${VELDRA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldra)
set(CPACK_PACKAGE_VENDOR Orvanne)
set(CPACK_PACKAGE_CONTACT "Orvanne VELDRA team <veldra@orvanne.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of CDS/ISIS exports into MARC 21 records")
set(CPACK_PACKAGE_DESCRIPTION
    "VELDRA reads the ISO 2709 files that CDS/ISIS bibliographic databases\n"
    "export and writes MARC 21 records a library system can load, through a\n"
    "mapping profile for the database. It has a window (veldra), a command-line\n"
    "converter (veldra-convert) and a tool for the settings store it shares with\n"
    "its family of programs (orvanne-reg).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time packages are computed from the linked libraries, not written by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The record view and the summary show every script of the exports (Latin with accents,
# Cyrillic, Arabic, Ethiopic) in these fonts; without them Qt falls back to what is there.
# Qt's own translations give the standard buttons of the boxes the interface language
# ("Sí"/"No"); without them they read "Yes"/"No".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
