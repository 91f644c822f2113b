# Where `cmake --install` and the Debian package put the Linux programs and their desktop files.
# Installed, the programs carry names that say what they are: a bare `updater` in /usr/bin would
# collide with other packages' programs. The window's caption follows the installed name.
set(UPDATER_INSTALLED_NAME controller-firmware-updater)

# Manual pages and the changelog go compressed as Debian wants them: gzip -9, with no name or time
# stamp in the header, so that the same sources give the same package.
set(package_docs ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
file(MAKE_DIRECTORY ${package_docs})
function(updater_gzip source gzipped)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${gzipped} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(installed_programs updater)
if(TARGET updater-cli)
  list(APPEND installed_programs updater-cli)
endif()
foreach(program IN LISTS installed_programs)
  string(REPLACE "updater" ${UPDATER_INSTALLED_NAME} installed ${program})
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME ${installed} COMPONENT program)
  # A renamed copy is no target, which `--strip` and the package's stripping would strip itself.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
                  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                                  --remove-section=.note --strip-unneeded
                                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${installed}\"
                                  COMMAND_ERROR_IS_FATAL ANY)
                endif()" COMPONENT program)
  updater_gzip(${PROJECT_SOURCE_DIR}/resources/linux/${installed}.1 ${package_docs}/${installed}.1.gz)
  install(FILES ${package_docs}/${installed}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT manual)
endforeach()

# bash completes updater-cli's options, and --device with the controllers plugged in; the file
# is found by the command's name when it is first completed.
if(TARGET updater-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/${UPDATER_INSTALLED_NAME}-cli.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${UPDATER_INSTALLED_NAME}-cli COMPONENT program)
endif()

configure_file(${PROJECT_SOURCE_DIR}/resources/linux/${UPDATER_INSTALLED_NAME}.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/${UPDATER_INSTALLED_NAME}.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${UPDATER_INSTALLED_NAME}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/updater.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME ${UPDATER_INSTALLED_NAME}.png COMPONENT program)

# What software centres show of the window program (AppStream), under an ID of reverse-domain
# form made from the maintainers' address; it names the desktop entry it launches and the
# controller's USB IDs, so that plugging the controller in can bring the program up. ctest
# validates it (linux.appstream_metainfo).
set(UPDATER_APPSTREAM_ID example.noreply.users.controller_firmware_updater)
set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/${UPDATER_APPSTREAM_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/resources/linux/${UPDATER_INSTALLED_NAME}.metainfo.xml.in
               ${metainfo} @ONLY)
set_property(GLOBAL PROPERTY UPDATER_METAINFO_FILE ${metainfo})
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

# udev reads rules from /usr/lib/udev/rules.d (and /etc/udev/rules.d), so the rule takes effect
# when installed with the prefix /usr:
#   sudo cmake --install <build> --component udev --prefix /usr
# (tools/install_udev_rule.sh does the same and reloads udev; the package puts it there itself).
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/69-controller-updater.rules
        DESTINATION lib/udev/rules.d COMPONENT udev)

# --- the Debian package: `cpack -G DEB` in the build folder ---
file(WRITE ${package_docs}/changelog
     "${UPDATER_INSTALLED_NAME} (${PROJECT_VERSION}) unstable; urgency=low\n\n"
     "  * The Linux updater, its command-line twin, desktop entry, icon and udev rule.\n\n"
     " -- Controller updater maintainers <maintainers@users.noreply.example>  "
     "Mon, 01 Jan 2024 00:00:00 +0000\n")
updater_gzip(${package_docs}/changelog ${package_docs}/changelog.gz)
install(FILES ${package_docs}/changelog.gz ${PROJECT_SOURCE_DIR}/resources/linux/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${UPDATER_INSTALLED_NAME} COMPONENT package_docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${UPDATER_INSTALLED_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Controller updater maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the wired USB game controller")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
# Only what the package holds: the programs, their manual pages, the rule and the documents.
set(CPACK_COMPONENTS_ALL program manual udev package_docs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Controller updater maintainers <maintainers@users.noreply.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Writes new firmware into the wired USB game controller through its
bootloader. The firmware travels inside the program; nothing is
downloaded. Comes with a window (controller-firmware-updater), a
command-line twin, and the udev rule that lets the user at the seat open
the controller without root.")
# Dependencies read from the programs' own shared libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/resources/linux/debian/postinst
    ${PROJECT_SOURCE_DIR}/resources/linux/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
