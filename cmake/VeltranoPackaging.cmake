# Installation of the files in packaging/ and the Debian packages made from the install rules (cpack):
#   veltrano               component "veltrano": the agent, the demo-data generator, the schema script, the
#                          service, the desktop and autostart entries, the icon, the sample settings
#   veltrano-platform-sim  component "platform_sim": the stand-in platform, for test and training setups
# scripts/package configures a Release tree with the prefix /usr and runs cpack.

set(VELTRANO_INSTALLED_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/veltrano)
# Debian 12 keeps packaged units in /lib/systemd/system; another prefix gets them under the prefix, where a
# systemd of that prefix looks for them.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(VELTRANO_UNIT_DIR /lib/systemd/system)
else()
  set(VELTRANO_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(VELTRANO_AUTOSTART_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
configure_file(${packaging}/veltrano.service.in ${PROJECT_BINARY_DIR}/packaging/veltrano.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/veltrano.service DESTINATION ${VELTRANO_UNIT_DIR}
  COMPONENT veltrano)
install(FILES ${packaging}/veltrano.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT veltrano)
install(FILES ${packaging}/veltrano-autostart.desktop DESTINATION ${VELTRANO_AUTOSTART_DIR}
  RENAME veltrano.desktop COMPONENT veltrano)
install(FILES ${packaging}/veltrano.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT veltrano)
install(FILES ${packaging}/Veltrano.ini ${packaging}/Veltrano.install.ini
  DESTINATION ${CMAKE_INSTALL_DATADIR}/veltrano/examples COMPONENT veltrano)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veltrano COMPONENT veltrano)

# Debian packages, one per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrano)
set(CPACK_PACKAGE_VENDOR "Veltrano")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "Veltrano developers <packages@veltrano.invalid>")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL veltrano platform_sim)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries themselves (dpkg-shlibdeps): Qt, libcurl, libsodium, OpenSSL and
# libfbclient2, the Firebird client through which every database is reached.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_VELTRANO_PACKAGE_NAME veltrano)
set(CPACK_DEBIAN_VELTRANO_PACKAGE_SECTION net)
# adduser makes the service's user. The embedded engine (firebird3.0-server-core) is needed only for a
# database opened without a server ("HostLedora" empty) and by veltrano-demodb without --server; a real
# installation reaches the back office's server, so it is recommended, not required.
set(CPACK_DEBIAN_VELTRANO_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_VELTRANO_PACKAGE_RECOMMENDS "firebird3.0-server-core")
set(CPACK_DEBIAN_VELTRANO_PACKAGE_SUGGESTS "firebird3.0-server, firebird3.0-utils, veltrano-platform-sim")
set(CPACK_COMPONENT_VELTRANO_DESCRIPTION
  "integration agent between the Ledora back office and its web platform
Veltrano reads and updates the Ledora back office's Firebird database and
keeps the firm's web platform up to date over its JSON REST API: it exports
pending additions with their receivables and buyers, registers merchants and
buyers, and reports platform operations back. It runs as a window in the
notification area or, on a server, as the systemd service veltrano.service.
Also holds veltrano-demodb, which creates a database with the back-office
schema and demo data.")
configure_file(${packaging}/debian/conffiles.in ${PROJECT_BINARY_DIR}/packaging/debian/conffiles @ONLY)
set(CPACK_DEBIAN_VELTRANO_PACKAGE_CONTROL_EXTRA
  ${packaging}/debian/postinst ${packaging}/debian/prerm ${packaging}/debian/postrm
  ${PROJECT_BINARY_DIR}/packaging/debian/conffiles)

set(CPACK_DEBIAN_PLATFORM_SIM_PACKAGE_NAME veltrano-platform-sim)
set(CPACK_DEBIAN_PLATFORM_SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_PLATFORM_SIM_DESCRIPTION
  "stand-in for the web platform that Veltrano talks to
A real HTTP and HTTPS server on 127.0.0.1 that speaks the platform's REST API
as Veltrano uses it, checks every request strictly, records what it received
in a journal and can misbehave on purpose. For test and training setups,
never for production.")

include(CPack)
