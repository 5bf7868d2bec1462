# Install rules: the programs, their man pages, the documentation with the
# example configurations, the systemd units, the logrotate file and the bash
# completion. Relative directories follow the GNU layout, so `--prefix`
# (and DESTDIR) place everything under one root; an absolute
# CMAKE_INSTALL_SYSCONFDIR (/etc) or SORVAN_SYSTEMD_UNIT_DIR puts those
# files there instead (SORVAN_SYSCONFDIR and SORVAN_SYSTEMD_UNIT_DIR in the
# environment of the install override them). `cmake --install --strip`
# strips both programs.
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
# Installs into `dir` (relative: under the prefix), which the environment
# variable `env` of the install may replace (`make install SYSCONFDIR=`
# sets SORVAN_SYSCONFDIR); `what` is the rest of a file(INSTALL) call.
function(sorvan_install_into env dir what)
  install(CODE "
    set(dir \"${dir}\")
    if(DEFINED ENV{${env}})
      set(dir \"\$ENV{${env}}\")
    endif()
    if(NOT IS_ABSOLUTE \"\${dir}\")
      set(dir \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    endif()
    file(INSTALL DESTINATION \"\${dir}${what}")
endfunction()

sorvan_install_into(SORVAN_SYSTEMD_UNIT_DIR "${SORVAN_SYSTEMD_UNIT_DIR}"
  "\" TYPE FILE FILES \"${CMAKE_BINARY_DIR}/dist/sorvan.service\" \"${CMAKE_SOURCE_DIR}/dist/sorvan.timer\")")
sorvan_install_into(SORVAN_SYSCONFDIR "${CMAKE_INSTALL_SYSCONFDIR}"
  "/logrotate.d\" TYPE FILE RENAME sorvan FILES \"${CMAKE_SOURCE_DIR}/dist/sorvan.logrotate\")")
install(FILES ${CMAKE_SOURCE_DIR}/dist/sorvan.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sorvan)
