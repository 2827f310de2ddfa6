# Installation (program, launcher, desktop entry, icons, logo, manual page) and the Debian package.
include(GNUInstallDirs)

if(NOT UNIX OR APPLE)
    # Elsewhere only the program and its logo, side by side.
    install(TARGETS kodrel RUNTIME DESTINATION .)
    install(TARGETS kodrel_printing_module LIBRARY DESTINATION .)
    install(FILES assets/logo.gif DESTINATION .)
    return()
endif()

set(KODREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KODREL_ICON_SIZES 16 24 32 48 64 128 256)

# The launcher starts the program in the user's data folder; it finds the program
# next to itself and the logo by the path from its own folder to the data files.
file(RELATIVE_PATH KODREL_LOGO_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kodrel/logo.gif)
configure_file(${KODREL_PACKAGING_DIR}/kodrel-start.in ${CMAKE_BINARY_DIR}/kodrel-start @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The program links only system libraries: no search path of its own.
set_target_properties(kodrel PROPERTIES INSTALL_RPATH "")
install(TARGETS kodrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The print dialog's module, where the program looks for it from its own
# folder (windows/printing_module.h: ../lib/kodrel).
set_target_properties(kodrel_printing_module PROPERTIES INSTALL_RPATH "")
install(TARGETS kodrel_printing_module LIBRARY DESTINATION lib/kodrel
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS ${CMAKE_BINARY_DIR}/kodrel-start DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/logo.gif DESTINATION ${CMAKE_INSTALL_DATADIR}/kodrel)
install(FILES ${KODREL_PACKAGING_DIR}/kodrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS KODREL_ICON_SIZES)
    install(FILES assets/icons/kodrel-${size}.png RENAME kodrel.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page and the changelog are compressed without a time stamp, so
# that the same sources give the same package.
find_program(KODREL_GZIP gzip)
set(KODREL_DOCS_DIR ${CMAKE_BINARY_DIR}/docs-installed)
configure_file(${KODREL_PACKAGING_DIR}/kodrel.1.in ${KODREL_DOCS_DIR}/kodrel.1 @ONLY)
configure_file(${KODREL_PACKAGING_DIR}/changelog ${KODREL_DOCS_DIR}/changelog COPYONLY)
if(KODREL_GZIP)
    add_custom_command(
        OUTPUT ${KODREL_DOCS_DIR}/kodrel.1.gz ${KODREL_DOCS_DIR}/changelog.gz
        COMMAND ${KODREL_GZIP} -9 -n -k -f kodrel.1 changelog
        WORKING_DIRECTORY ${KODREL_DOCS_DIR}
        DEPENDS ${KODREL_DOCS_DIR}/kodrel.1 ${KODREL_DOCS_DIR}/changelog
        COMMENT "Compressing the manual page and the changelog"
        VERBATIM)
    add_custom_target(kodrel_docs ALL DEPENDS ${KODREL_DOCS_DIR}/kodrel.1.gz ${KODREL_DOCS_DIR}/changelog.gz)
    # The launcher's page is the program's.
    file(CREATE_LINK kodrel.1.gz ${KODREL_DOCS_DIR}/kodrel-start.1.gz SYMBOLIC)
    install(FILES ${KODREL_DOCS_DIR}/kodrel.1.gz ${KODREL_DOCS_DIR}/kodrel-start.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${KODREL_DOCS_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
    install(FILES ${KODREL_DOCS_DIR}/kodrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${KODREL_DOCS_DIR}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${KODREL_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- The Debian package (scripts/package builds it) ----------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kodrel)
set(CPACK_PACKAGE_VENDOR "Velnor")
set(CPACK_PACKAGE_CONTACT "Velnor <${KODREL_MAIL_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "catalogue of the CD and DVD discs lent to other people")
# The summary above is the synopsis line; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kodrel keeps a catalogue of the CD and DVD discs you lent to other people:
for each disc its title, when it was taken, who took it, and whether it is a
CD or a DVD. It is a small single-user desktop program with an event log, a
converter for the older one-file-per-disc storage form and an animated logo.
All texts it shows are Russian.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${KODREL_WEB_ADDRESS}")
# The libraries the program links are found by dpkg-shlibdeps and added to the
# two dependencies no tool can find: the windows are laid out for the widths of
# Liberation Sans, and in a wider face such as DejaVu Sans captions are cut off;
# the loan book (loans.sqlite) needs Qt's SQLite driver, a plug-in loaded at run
# time, and its printing the printers' plug-in of Qt's print support. The mail hand-off (xdg-email) and the marquee's face are only recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, libqt6sql6-sqlite, libqt6printsupport6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-comic-neue")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The version is the project's; the changelog must have its entry.
set(CPACK_KODREL_CHANGELOG ${KODREL_PACKAGING_DIR}/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/check_changelog.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
