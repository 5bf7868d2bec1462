# Install rules: the program, its man page, and the documentation with a
# commented example configuration. Relative directories follow the GNU
# layout, so `--prefix` (and DESTDIR) place everything under one root.
include(GNUInstallDirs)

install(TARGETS sorvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The example-area builder, under a name of its own on PATH.
install(PROGRAMS $<TARGET_FILE:mkareas> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME sorvan-mkareas)
install(FILES ${CMAKE_SOURCE_DIR}/docs/sorvan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(SORVAN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sorvan)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${SORVAN_DOC_DIR})
# The directory form reads docs/ at install time, so every reference page
# present then is installed; the README links to them as docs/*.md.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${SORVAN_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.md")
install(FILES ${CMAKE_SOURCE_DIR}/examples/SORVAN.CFG ${CMAKE_SOURCE_DIR}/examples/areas.txt
        DESTINATION ${SORVAN_DOC_DIR}/examples)
