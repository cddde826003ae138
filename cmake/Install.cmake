# Installed layout: the programs and their assets in one private folder (so
# resource_path finds the icons beside the executable), launchers in bin,
# desktop entries and themed icons for the menu.
include(GNUInstallDirs)
# Installing (and packaging) builds only what is installed, not every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(VELUMO_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/velumo)

install(TARGETS main velumo-cli RUNTIME DESTINATION ${VELUMO_PRIVATE_DIR})
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ravlet.cpp)
  install(TARGETS ravlet RUNTIME DESTINATION ${VELUMO_PRIVATE_DIR})
endif()
install(FILES assets/app_icon.ico assets/ravlet_icon.ico DESTINATION ${VELUMO_PRIVATE_DIR}/assets)

# Launchers: symlinks resolve to the private folder, so the assets are found.
foreach(pair "velumo:main" "ravlet:ravlet" "velumo-cli:velumo-cli")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 link)
  list(GET pair 1 target)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${VELUMO_PRIVATE_DIR}/${target}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${link}\" SYMBOLIC)")
endforeach()

install(FILES packaging/velumo.desktop packaging/ravlet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128 256)
  install(FILES assets/icons/velumo-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME velumo.png)
  install(FILES assets/icons/ravlet-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ravlet.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velumo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velumo <velumo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velumo电子发票打印工具: batch printing of Chinese electronic invoices")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Shared libraries are found by dpkg-shlibdeps; what is loaded at run time is named here
# (the fonts OFD invoices are drawn with among it: they name fonts but never embed them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-image-formats-plugins | libqt6gui6, qt6-translations-l10n, tesseract-ocr-chi-sim, tesseract-ocr-osd, tesseract-ocr-eng, fonts-wqy-zenhei, libcups2, libxlsxwriter4, fonts-noto-cjk, fonts-arphic-ukai, fonts-arphic-uming, fonts-liberation2")
include(CPack)
