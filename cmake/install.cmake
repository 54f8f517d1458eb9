# Installation and the Debian package.
#
# korvane-render and korvane-gen install with or without Qt; the viewer brings its desktop entry,
# the MS2 MIME type and the theme icons. The icons are drawn at build time by korvane-icon from
# the same code as the window's own icon (res/icon.cpp).

find_package(PNG REQUIRED)
add_executable(korvane-icon tools/korvane_icon.cpp)
target_link_libraries(korvane-icon PRIVATE korvane_res PNG::PNG)
korvane_warnings(korvane-icon)

set(KORVANE_ICON_SIZES 16 32 48 64 128 256)
set(KORVANE_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(KORVANE_ICON_FILES)
foreach(size ${KORVANE_ICON_SIZES})
  list(APPEND KORVANE_ICON_FILES ${KORVANE_ICON_DIR}/${size}x${size}/apps/korvane.png)
endforeach()
add_custom_command(OUTPUT ${KORVANE_ICON_FILES}
  COMMAND korvane-icon ${KORVANE_ICON_DIR} ${KORVANE_ICON_SIZES}
  DEPENDS korvane-icon
  COMMENT "Drawing the theme icons")
add_custom_target(korvane_icons ALL DEPENDS ${KORVANE_ICON_FILES})

install(TARGETS korvane-render korvane-gen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The raster module goes beside the programs, where they look for it.
if(TARGET korvane_gdal)
  install(TARGETS korvane_gdal LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES docs/korvane-guide.html docs/korvane-guide.en.html docs/korvane-guide.de.html
  DESTINATION ${CMAKE_INSTALL_DATADIR}/korvane)

if(KORVANE_BUILD_QT)
  install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES res/korvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES res/korvane-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          RENAME korvane.xml)
  install(DIRECTORY ${KORVANE_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

if(BUILD_TESTING)
  add_test(NAME tool_install_layout
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/tools/install_layout.sh
      ${CMAKE_CURRENT_BINARY_DIR} $<IF:$<BOOL:${KORVANE_BUILD_QT}>,qt,noqt>)
  set_tests_properties(tool_install_layout PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()

# cpack -G DEB: korvane_<version>_<arch>.deb, its dependencies computed from the binaries.
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for gridded height data as a 3-D dot plot")
set(CPACK_PACKAGE_DESCRIPTION
  "Korvane reads a height field from an MS2 mesh file or a grayscale BMP and draws it as a\n\
3-D dot plot that can be turned, tilted and zoomed; it redraws the file when it changes.\n\
korvane-render draws the same picture from the command line, without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvane developers <korvane@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The legend's labels are set in DejaVu Sans, found through fontconfig at run time; the network
# filter (platform/sandbox.h) needs libseccomp2 (shlibdeps finds it too, it is named all the same).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libseccomp2")
if(KORVANE_BUILD_QT)
  # Qt finds its window-system plugins at run time, so no library names them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-translations-l10n")
endif()
include(CPack)
