# What `cmake --install` puts on a system, and the Debian package made of it
# by CPack (`cpack -G DEB` in the build folder).

include(GNUInstallDirs)

# One name for the desktop entry, the metadata, the icon and the running
# program, so that desktops match the window to its menu entry.
set(PARVOLIN_APP_ID io.github.parvolin.Parvolin)
target_compile_definitions(parvolin PRIVATE PARVOLIN_APP_ID="${PARVOLIN_APP_ID}")

# The icon theme folder, drawn at build time by parvolin_icons.
add_executable(parvolin_icons tools/render_icons.cpp)
target_link_libraries(parvolin_icons PRIVATE Qt6::Gui)
target_compile_options(parvolin_icons PRIVATE ${PARVOLIN_WARNINGS})
set(PARVOLIN_ICON_STAMP ${CMAKE_BINARY_DIR}/icons/hicolor/scalable/apps/${PARVOLIN_APP_ID}.svg)
add_custom_command(OUTPUT ${PARVOLIN_ICON_STAMP}
  COMMAND parvolin_icons ${CMAKE_BINARY_DIR}/icons/hicolor ${PARVOLIN_APP_ID}
  DEPENDS parvolin_icons VERBATIM)

# The manual page and the Debian changelog go out compressed, as Debian wants them.
find_program(GZIP gzip REQUIRED)
set(PARVOLIN_GZIPPED)
foreach(doc parvolin.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/${doc}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/${doc} ${CMAKE_BINARY_DIR}/doc/${doc}
    COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/doc/${doc}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/${doc} VERBATIM)
  list(APPEND PARVOLIN_GZIPPED ${CMAKE_BINARY_DIR}/doc/${doc}.gz)
endforeach()
add_custom_target(parvolin_data ALL DEPENDS ${PARVOLIN_ICON_STAMP} ${PARVOLIN_GZIPPED})

install(TARGETS parvolin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${PARVOLIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES data/${PARVOLIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
# The MIME type of .syx files, which the menu entry names beside MIDI files.
install(FILES data/${PARVOLIN_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
install(FILES ${CMAKE_BINARY_DIR}/doc/parvolin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian's place for the licence notice; the full text is in the system's common-licenses.
install(FILES data/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/parvolin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parvolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Parvolin developers")
set(CPACK_PACKAGE_CONTACT "The Parvolin developers <parvolin@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record, check and send MIDI System Exclusive data")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop tool for MIDI System Exclusive (SysEx) data. It records the SysEx
messages arriving at a MIDI IN port, checks their F0/F7 framing, saves them
as raw .syx files or as Standard MIDI Files, and sends any file to a MIDI OUT
port in paced packets. It uses the ALSA sequencer and JACK. Its window is in
Polish.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/parvolin/parvolin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's X11 platform comes with its GUI library; a Wayland session needs this one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
