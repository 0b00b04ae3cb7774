# Installing and packaging the desktop program like any Linux application:
#   cmake --install <build> [--prefix <folder>]   the files below under the prefix
#   cpack -G DEB (in <build>)                      a Debian package for /usr
# Only the desktop shell build has something to install.
if(NOT VELARO_BUILD_SHELL)
  return()
endif()

include(GNUInstallDirs)

set(velaro_data_folder ${PROJECT_SOURCE_DIR}/data)
set(velaro_icon_name ${VELARO_APPLICATION_ID})
set(velaro_icon_source ${velaro_data_folder}/icons/${velaro_icon_name}.svg)
set(velaro_icon_sizes 16 22 24 32 48 64 128 256)
set(velaro_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# The PNG sizes are drawn from the one hand-written SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(velaro_generated_files "")
foreach(size IN LISTS velaro_icon_sizes)
  set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${velaro_icon_name}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${velaro_icon_source}
    DEPENDS ${velaro_icon_source}
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND velaro_generated_files ${png})
  install(FILES ${png} DESTINATION ${velaro_hicolor}/${size}x${size}/apps)
endforeach()

# Man pages are installed compressed, as Debian keeps them; -n leaves the
# time out so the package is the same for the same source.
set(velaro_man_page ${PROJECT_BINARY_DIR}/man/velaro-balance-float.1.gz)
add_custom_command(OUTPUT ${velaro_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND sh -c "${GZIP} -9n -c \"$1\" > \"$2\"" sh ${velaro_data_folder}/velaro-balance-float.1 ${velaro_man_page}
  DEPENDS ${velaro_data_folder}/velaro-balance-float.1
  COMMENT "Compressing the man page"
  VERBATIM)
list(APPEND velaro_generated_files ${velaro_man_page})
add_custom_target(velaro_install_files ALL DEPENDS ${velaro_generated_files})

install(TARGETS velaro-balance-float RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${velaro_data_folder}/${VELARO_APPLICATION_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${velaro_data_folder}/${VELARO_APPLICATION_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${velaro_icon_source} DESTINATION ${velaro_hicolor}/scalable/apps)
install(FILES ${velaro_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. Its dependencies are read off the program's libraries
# by dpkg-shlibdeps, so they follow whatever the program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velaro-balance-float)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velaro Balance Float developers")
set(CPACK_PACKAGE_CONTACT "Velaro Balance Float developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keep the balance of a Velaro API key in view")
set(CPACK_PACKAGE_DESCRIPTION
    "A small floating desktop widget that shows the balance of a Velaro API key:\n"
    "a round orb with the compact balance that opens into a card with today's\n"
    "cost and requests, this month and the last seven days. Keys are kept only\n"
    "in the system credential store (the Secret Service).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELARO_SERVICE_BASE_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The keys live in a Secret Service; on a desktop without one, this is it.
# The web process, where keys are typed, runs in bubblewrap's sandbox (with
# xdg-dbus-proxy between it and the buses) wherever bubblewrap can make one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, bubblewrap, xdg-dbus-proxy")
include(CPack)
