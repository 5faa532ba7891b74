# Refreshes the desktop's list of link handlers after the entry for
# drumo-app:// links is written; a package leaves that to the package
# manager's trigger, so nothing is done under a DESTDIR.
if("$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND sh -c "command -v update-desktop-database >/dev/null && update-desktop-database -q '${CMAKE_INSTALL_PREFIX}/share/applications' || true")
endif()
