# Desktop files, manual pages, shell completions and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(VELTROSA_WEB_ADDRESS "https://veltrosa.example.org/" CACHE STRING "The program's web page")
set(VELTROSA_SCREENSHOT_URL "${VELTROSA_WEB_ADDRESS}docs/screenshot-main.png" CACHE STRING
    "Address of docs/screenshot-main.png for the software centre")
set(VELTROSA_APPSTREAM_ID "org.example.veltrosa" CACHE STRING "AppStream component id (reverse DNS)")

# Shell completions of veltrosa-cli, where Debian's shells look for them.
install(FILES ${CMAKE_SOURCE_DIR}/src/cli/veltrosa-cli.zsh-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _veltrosa-cli)
install(FILES ${CMAKE_SOURCE_DIR}/src/cli/veltrosa-cli.fish-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d RENAME veltrosa-cli.fish)

# Manual pages made from the programs' own --help and --version. Not in builds whose programs
# only run under an emulator.
find_program(HELP2MAN help2man)
set(_man_programs veltrosa-cli)
if(VELTROSA_GUI)
  list(APPEND _man_programs veltrosa)
endif()
set(_man_summary_veltrosa "find duplicate and similar files (window)")
set(_man_summary_veltrosa-cli "find duplicate and similar files from the command line")
# The window's --version says "Veltrosa": the page is named after the command.
set(_man_version_veltrosa
    --version-string=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "Manual pages: not made (the programs run under an emulator)")
elseif(NOT HELP2MAN)
  message(WARNING "help2man not found: no manual pages (install the Debian package help2man)")
else()
  set(_man_pages)
  foreach(_program IN LISTS _man_programs)
    set(_page ${CMAKE_BINARY_DIR}/man/${_program}.1)
    # The sanitizers of a test build stay quiet: --help and --version allocate nothing lasting.
    add_custom_command(OUTPUT ${_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0
              ${HELP2MAN} --no-info --section=1 --name=${_man_summary_${_program}}
              ${_man_version_${_program}} --output=${_page} $<TARGET_FILE:${_program}>
      DEPENDS ${_program}
      COMMENT "Making the manual page ${_program}(1)" VERBATIM)
    list(APPEND _man_pages ${_page})
  endforeach()
  add_custom_target(veltrosa_man ALL DEPENDS ${_man_pages})
  install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(VELTROSA_GUI)
  # "Open with Veltrosa" on folders and on project files, and their icon.
  install(FILES ${CMAKE_SOURCE_DIR}/data/veltrosa-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME veltrosa.xml)
  install(FILES ${CMAKE_SOURCE_DIR}/data/application-x-veltrosa-project.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes)
  configure_file(${CMAKE_SOURCE_DIR}/data/veltrosa.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/data/${VELTROSA_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/data/${VELTROSA_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The Debian package. Its dependencies come from the libraries the programs link
# (dpkg-shlibdeps); the desktop, MIME and icon caches are refreshed by the triggers of
# Debian's desktop-file-utils, shared-mime-info and hicolor-icon-theme.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrosa)
set(CPACK_PACKAGE_VENDOR Veltrosa)
set(CPACK_PACKAGE_CONTACT "Veltrosa maintainers <maintainers@veltrosa.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "duplicate and similar file finder for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION
  "Veltrosa finds files with the same content, the same name and size, or similar content
or names in the folders you choose, checks the copies to remove by a rule, and moves them to
the trash, deletes, moves or copies them, or replaces them by links. veltrosa-cli runs the
same scans from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELTROSA_WEB_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening files and folders from the window, and the trash of desktop file managers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
