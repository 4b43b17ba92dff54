# What `cmake --install` puts where, and the Debian package that CPack makes of it:
#   cmake --build build --target package      (or: cd build && cpack -G DEB)
# The package holds the program, report-render and registry-tool, the desktop entry with its
# icon, the docs, the copyright file (with the embedded font's licence) and the Debian changelog.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(REPORT_PACKAGE_NAME substation-report-viewer)
set(REPORT_PACKAGE_RELEASE 1)
set(REPORT_PACKAGE_VERSION "${PROJECT_VERSION}-${REPORT_PACKAGE_RELEASE}")
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/${REPORT_PACKAGE_NAME})

install(TARGETS substation-report report-render registry-tool
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Run by report-render for --preview, never by a user: in the package's private folder.
install(TARGETS report-render-preview
    RUNTIME DESTINATION lib/${REPORT_PACKAGE_NAME})
install(FILES ${_packaging}/substation-report.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/substation-report.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/connection-settings.md
    ${PROJECT_SOURCE_DIR}/docs/template-format.md ${PROJECT_SOURCE_DIR}/docs/report-functions.md
    DESTINATION ${_docdir})
foreach(_page substation-report report-render registry-tool)
    set(_man ${PROJECT_BINARY_DIR}/packaging/${_page}.1.gz)
    add_custom_command(OUTPUT ${_man}
        COMMAND gzip -9nc ${_packaging}/${_page}.1 > ${_man}
        DEPENDS ${_packaging}/${_page}.1 VERBATIM)
    list(APPEND _man_pages ${_man})
endforeach()
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file in Debian's machine-readable form, the font's licence text included.
file(READ ${PROJECT_SOURCE_DIR}/third_party/node_modules/vazir-font/OFL.txt _ofl)
string(REGEX REPLACE "\r" "" _ofl "${_ofl}")
string(STRIP "${_ofl}" _ofl)
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" _ofl "${_ofl}")
string(REGEX REPLACE "\n" "\n " _ofl "${_ofl}")
set(VAZIR_OFL_TEXT " ${_ofl}")
configure_file(${_packaging}/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${_docdir})

# Debian wants the changelog compressed, without a time stamp in the gzip header.
set(PACKAGE_VERSION ${REPORT_PACKAGE_VERSION})
configure_file(${_packaging}/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${_changelog}
    COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog.Debian > ${_changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian VERBATIM)
add_custom_target(package_files ALL DEPENDS ${_changelog} ${_man_pages})
install(FILES ${_changelog} DESTINATION ${_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${REPORT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Substation report viewer developers")
set(CPACK_PACKAGE_CONTACT "Substation report viewer developers <maintainers@substation-report.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "breaker performance report viewer for substation operators")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${REPORT_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Reads the connection settings of the substation's operations database from the\n"
    "current user's registry hive, connects (SQL Server through ODBC, or an SQLite\n"
    "file), runs the performance report of every breaker of the active substation\n"
    "and shows it in a Persian, right-to-left preview, from which it can be printed,\n"
    "searched and exported to an .xls workbook.\n"
    "\n"
    "Also contains report-render, which writes the report as PDF, PNG or text\n"
    "without a window, and registry-tool, which imports, lists and sets the\n"
    "connection settings.")
# The libraries the programs link, found by dpkg-shlibdeps; what it cannot see is named here: Qt's
# X11 platform plugin, without which no window opens.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Qt's own dialogs in Persian; the ODBC driver for SQL Server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, tdsodbc")
include(CPack)
