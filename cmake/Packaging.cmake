# Debian packages through CPack (scripts/package): "updater" with the
# application, "updater-resources-server" with the resources server and the
# release tool. Their dependencies on Debian's runtime libraries are worked
# out by dpkg-shlibdeps from the binaries themselves.

# Man pages, compressed as Debian keeps them.
foreach(page updater.1 resources-server.1 updater-release.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${page}
    VERBATIM)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${CMAKE_BINARY_DIR}/man/updater.1.gz ${CMAKE_BINARY_DIR}/man/resources-server.1.gz
  ${CMAKE_BINARY_DIR}/man/updater-release.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/man/updater.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT updater)
install(FILES ${CMAKE_BINARY_DIR}/man/resources-server.1.gz ${CMAKE_BINARY_DIR}/man/updater-release.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
# Each package's machine-readable copyright file: the licences of what its
# binaries link.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright/updater
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/updater RENAME copyright COMPONENT updater)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright/updater-resources-server
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/updater-resources-server RENAME copyright COMPONENT server)
# An example of the trusted keys to copy: where the packaged updater reads
# them, /etc/updater, in the package only (a component's own install, as
# CPack makes it); inside the prefix for a plain `cmake --install`, which
# never writes outside it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/trusted-keys.example DESTINATION /etc/updater
  COMPONENT updater EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/trusted-keys.example DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/updater
  COMPONENT configuration_example)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/resources-server.service
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/updater-resources-server/examples COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "Vintrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL updater server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vintrel Updater team <updater@vintrel.example>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME updater)
set(CPACK_DEBIAN_UPDATER_PACKAGE_SECTION utils)
string(CONCAT CPACK_COMPONENT_UPDATER_DESCRIPTION "Keeps an installed product up to date\n"
  "Asks a resources server for the product's latest release, downloads and verifies its installer,\n"
  "installs it silently and starts the product again.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME updater-resources-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
string(CONCAT CPACK_COMPONENT_SERVER_DESCRIPTION "Serves product releases to the updater\n"
  "The reference resources server, with a systemd unit example, and updater-release, which signs\n"
  "releases and lays them out for static hosting.")
include(CPack)

if(UPDATER_BUILD_TESTS)
  add_test(NAME DebianPackages COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/PackagesTest.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(DebianPackages PROPERTIES TIMEOUT 600)
endif()
