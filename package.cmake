# `cpack -G DEB` in the build folder, after the build: a Debian package,
# tolldoor_<version>_<architecture>.deb, of everything `cmake --install`
# puts in place (install.cmake), under /usr: the three programs, their
# manual pages, the README and the ready door directory
# (/usr/share/tolldoor/door). A sysop installs it with
# `apt install ./tolldoor_*.deb`. The libraries the programs load are found
# by dpkg-shlibdeps (package dpkg-dev) and declared as the package's
# dependencies, so apt brings them along; the door itself, linked static,
# loads none.
set(CPACK_PACKAGE_NAME tolldoor)
set(CPACK_PACKAGE_VENDOR "TOLLDOOR maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pay-per-call door for a multi-node bulletin-board host")
# The long description, wrapped as apt shows it.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "TOLLDOOR sells access to a bulletin board through the ZUZI pay-per-call\n"
       "service: a caller redeems the code he was given for a $10 or $25 call\n"
       "and buys an access level, which the host applies to his user record.\n"
       "With it come tolldoor-codes, the sysop's tool for the code lists, and\n"
       "LOGCONV, the converter of an old revenue log. The ready door directory\n"
       "to copy is /usr/share/tolldoor/door.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TOLLDOOR maintainers <maintainers@users.noreply.c-seed-bf0dec93.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The build's debugging symbols stay in the build tree.
set(CPACK_STRIP_FILES ON)
include(CPack)
