# Installation of the files in packaging/. The Debian packages split what is installed here (packaging/debian,
# built by scripts/package with debhelper):
#   veltrano               the programs veltrano and veltrano-demodb, the schema script, the service, the sample
#                          settings (and, from packaging/debian, the manual pages and README)
#   veltrano-gui           veltrano-gui, the menu and autostart entries, the icons, the AppStream metadata
#   veltrano-platform-sim  the stand-in platform, for test and training setups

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
install(FILES ${PROJECT_BINARY_DIR}/packaging/veltrano.service DESTINATION ${VELTRANO_UNIT_DIR})
install(FILES ${packaging}/Veltrano.ini ${packaging}/Veltrano.install.ini
  DESTINATION ${CMAKE_INSTALL_DATADIR}/veltrano/examples)

if(VELTRANO_GUI)
  install(FILES ${packaging}/veltrano.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${packaging}/veltrano-autostart.desktop DESTINATION ${VELTRANO_AUTOSTART_DIR}
    RENAME veltrano.desktop)
  install(FILES ${packaging}/veltrano.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
    RENAME com.veltrano.Veltrano.metainfo.xml)
  install(FILES ${packaging}/veltrano.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The PNG sizes are made once from the SVG and committed:
  #   rsvg-convert -w SIZE -h SIZE packaging/veltrano.svg -o packaging/icons/SIZE/veltrano.png
  foreach(size 16 32 48 64 128 256)
    install(FILES ${packaging}/icons/${size}/veltrano.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
