# Install rules: the programs, their man pages, the documentation with the
# example configurations, the systemd units, the logrotate file and the bash
# completion. Relative directories follow the GNU layout, so `--prefix`
# (and DESTDIR) place everything under one root; an absolute
# CMAKE_INSTALL_SYSCONFDIR (/etc) or SORVAN_SYSTEMD_UNIT_DIR puts those
# files there instead (SORVAN_SYSCONFDIR in the environment of the install
# overrides the former). `cmake --install --strip` strips both programs.
include(GNUInstallDirs)

set(SORVAN_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "where the systemd units go (relative: under the prefix)")

install(TARGETS sorvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The example-area builder, under a name of its own on PATH; install(TARGETS)
# cannot rename, so --strip is applied to it here.
install(PROGRAMS $<TARGET_FILE:mkareas> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME sorvan-mkareas)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(bindir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${bindir}\")
      set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${bindir}/sorvan-mkareas\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${CMAKE_SOURCE_DIR}/docs/sorvan.1 ${CMAKE_SOURCE_DIR}/docs/sorvan-mkareas.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(SORVAN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sorvan)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/NEWS.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${SORVAN_DOC_DIR})
# The directory form reads docs/ at install time, so every reference page
# present then is installed; the README links to them as docs/*.md.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${SORVAN_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.md")
install(FILES ${CMAKE_SOURCE_DIR}/examples/SORVAN.CFG ${CMAKE_SOURCE_DIR}/examples/areas.txt
        DESTINATION ${SORVAN_DOC_DIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/examples/crashmail/crashmail.prefs ${CMAKE_SOURCE_DIR}/examples/crashmail/sorvan.cfg
        DESTINATION ${SORVAN_DOC_DIR}/examples/crashmail)

# The service names the installed program, so it is written at install
# time, when the prefix is known.
install(CODE "
  set(SORVAN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${SORVAN_BINDIR}\")
    set(SORVAN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/\${SORVAN_BINDIR}\")
  endif()
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/sorvan.service.in\" \"${CMAKE_BINARY_DIR}/dist/sorvan.service\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/dist/sorvan.service ${CMAKE_SOURCE_DIR}/dist/sorvan.timer
        DESTINATION ${SORVAN_SYSTEMD_UNIT_DIR})
# The configuration directory may be given at install time, in the
# environment's SORVAN_SYSCONFDIR (what `make install SYSCONFDIR=` sets).
install(CODE "
  set(etc \"${CMAKE_INSTALL_SYSCONFDIR}\")
  if(DEFINED ENV{SORVAN_SYSCONFDIR})
    set(etc \"\$ENV{SORVAN_SYSCONFDIR}\")
  endif()
  if(NOT IS_ABSOLUTE \"\${etc}\")
    set(etc \"\${CMAKE_INSTALL_PREFIX}/\${etc}\")
  endif()
  file(INSTALL DESTINATION \"\${etc}/logrotate.d\" TYPE FILE RENAME sorvan
       FILES \"${CMAKE_SOURCE_DIR}/dist/sorvan.logrotate\")")
install(FILES ${CMAKE_SOURCE_DIR}/dist/sorvan.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sorvan)
