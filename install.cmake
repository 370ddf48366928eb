# What `cmake --install BUILD [--prefix DIR]` puts in place (DESTDIR is
# honoured for packagers):
#   bin/            tolldoor, logconv, tolldoor-codes
#   share/man/man1/ their manual pages
#   share/tolldoor/door/  a ready door directory to copy: the settings, the
#                   screen texts, the two level files, the information file,
#                   the two code lists, empty, and their lock files
#   share/doc/tolldoor/   the README, and the sysop's manual and the
#                   developers' notes in doc/
include(GNUInstallDirs)

install(TARGETS tolldoor tolldoor-codes RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET logconv)
  install(TARGETS logconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The pages carry the product's version from the build.
foreach(page tolldoor tolldoor-codes logconv)
  configure_file(man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(TOLLDOOR_DOOR_TEMPLATE ${CMAKE_INSTALL_DATADIR}/tolldoor/door)
install(FILES sample_bbs/door/TOLLDOOR.CFG sample_bbs/door/TABSTEXT.DAT
              sample_bbs/door/1000zuzi.cfg sample_bbs/door/2500zuzi.cfg
              sample_bbs/door/tolldoor.nfo
        DESTINATION ${TOLLDOOR_DOOR_TEMPLATE})
# The sample's lists hold example codes nobody paid for; a new door starts
# with none.
file(WRITE ${CMAKE_BINARY_DIR}/empty-code-list "")
install(FILES ${CMAKE_BINARY_DIR}/empty-code-list DESTINATION ${TOLLDOOR_DOOR_TEMPLATE}
        RENAME 1000zuzi.dat)
install(FILES ${CMAKE_BINARY_DIR}/empty-code-list DESTINATION ${TOLLDOOR_DOOR_TEMPLATE}
        RENAME 2500zuzi.dat)
# The lists' lock files come with the directory: the copy, once given to
# the doors' user, holds every file the doors open, whoever runs first in it.
foreach(lock 1000zuzi.lck 2500zuzi.lck)
  install(FILES ${CMAKE_BINARY_DIR}/empty-code-list DESTINATION ${TOLLDOOR_DOOR_TEMPLATE}
          RENAME ${lock})
endforeach()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Beside it as in the repository, so that the README's links hold.
install(FILES doc/manual.md doc/developers.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
