# Run at install time: writes ${destinazione} under the prefix from the
# template ${modello}, with PREFISSO_DRUMO replaced by the prefix being
# installed to.
file(READ "${modello}" testo)
string(REPLACE "PREFISSO_DRUMO" "${CMAKE_INSTALL_PREFIX}" testo "${testo}")
file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destinazione}" "${testo}")
message(STATUS "Installing: $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destinazione}")
