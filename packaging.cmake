# The .deb: bash scripts/package.sh makes it from a Release build (cpack -G DEB in that build folder).
set(CPACK_PACKAGE_NAME loadpanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "loadpanel")
set(CPACK_PACKAGE_CONTACT "loadpanel maintainers <loadpanel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control panel for a 30 W DC electronic load module (Modbus RTU)")
set(CPACK_PACKAGE_INSTALL_DIRECTORY loadpanel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Libraries as dpkg-shlibdeps finds them in the programs; no library pulls in a CJK font, so that one is named,
# and so is libmosquitto, which the programs load when a broker is first used rather than link. loadctl serve's
# page needs the chart library the server serves from its Debian path; the Qt modules it links are named too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk | fonts-wqy-zenhei, libmosquitto1, qt6-translations-l10n, libqt6sql6-sqlite, libqt6network6, libqt6websockets6, libjs-chart.js")
# A lab's shared cell library in PostgreSQL needs Qt SQL's PostgreSQL driver.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
include(CPack)
