# Installing like a Linux desktop program, and the Debian package of it.
#
# `cmake --install` lays out under the prefix:
#   bin/qzterm, bin/qzsim, bin/qzformula
#   share/qzterm/data/...                     the shipped defaults of a new terminal home
#   share/applications/qzterm.desktop         the application menu's entry
#   share/icons/hicolor/{scalable,256x256}/apps/qzterm.{svg,png}
#   share/man/man1/{qzterm,qzsim,qzformula}.1.gz
#   share/doc/qzterm/                         copyright, the script and home pages
# The terminal finds its defaults at ../share/qzterm/data beside its binary, else at the data
# folder of the prefix it was configured with (see src/app/terminal_home.h).
#
# `cpack -G DEB` (scripts/package) packs the same files under /usr.

set(QZ_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# Folders made on the way get the usual modes whatever the umask (a package's folders are 0755).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS qzsim qzformula RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qzterm/data)
install(FILES ${QZ_PACKAGING_DIR}/copyright ${PROJECT_SOURCE_DIR}/docs/script.md ${PROJECT_SOURCE_DIR}/docs/home.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man pages are installed compressed, as man-db expects of a distribution's pages.
set(QZ_MAN_PAGES qzsim qzformula)
if(TARGET qzterm)
  list(APPEND QZ_MAN_PAGES qzterm)
endif()
set(_man_outputs)
foreach(_page IN LISTS QZ_MAN_PAGES)
  set(_in ${QZ_PACKAGING_DIR}/man/${_page}.1)
  set(_out ${CMAKE_BINARY_DIR}/man/${_page}.1.gz)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # -n: no name or time stamp in the header, so the same page gives the same bytes.
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${_in} ${_out}
    DEPENDS ${_in}
    COMMENT "Compressing the man page ${_page}.1"
    VERBATIM)
  list(APPEND _man_outputs ${_out})
endforeach()
add_custom_target(qz_man ALL DEPENDS ${_man_outputs})
install(FILES ${_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET qzterm)
  install(TARGETS qzterm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QZ_PACKAGING_DIR}/qzterm.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QZ_PACKAGING_DIR}/qzterm.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${QZ_PACKAGING_DIR}/qzterm.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()

# The Debian package. Its dependencies are named here rather than computed by dpkg-shlibdeps,
# which a build machine need not have: scripts/package --test checks that every library the
# programs load comes from a package named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qzterm)
set(CPACK_PACKAGE_VENDOR "qzterm")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(QZ_PACKAGE_MAINTAINER "qzterm developers <qzterm@example.invalid>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QZ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trading terminal for the Chinese futures and securities markets")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop trading terminal: live price boards, intraday, tick and K-line\n"
  "charts with indicators, an indicator formula language, news, price alerts,\n"
  "instrument lists and futures trading with local stop, take-profit, trailing\n"
  "and two-leg arbitrage orders. With qzsim, an exchange simulator (quote server\n"
  "and broker front over one simulated market), and qzformula, the formula tool.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(_depends "libc6 (>= 2.34)" "libgcc-s1 (>= 3.4)" "libstdc++6 (>= 11)")
if(TARGET qzterm)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  set(_qt "${Qt6Core_VERSION_MAJOR}.${Qt6Core_VERSION_MINOR}")
  list(APPEND _depends "libqt6core6 (>= ${_qt})" "libqt6gui6 (>= ${_qt})" "libqt6widgets6 (>= ${_qt})"
    "libqt6network6 (>= ${_qt})" "libqt6printsupport6 (>= ${_qt})"
    # The faces the terminal maps its Chinese and Latin fonts onto (src/gui/font_faces.cpp).
    fonts-wqy-microhei fonts-dejavu-core)
endif()
list(JOIN _depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
