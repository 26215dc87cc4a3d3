# Install rules and packages. `cmake --install` puts the program, its manual page and its
# documents where GNUInstallDirs says; CPack makes a .deb and a .tar.gz from the same rules.

include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/doc/korvelt.1.in ${PROJECT_BINARY_DIR}/korvelt.1 @ONLY)

# The program as it is installed and packaged carries no notes of the compilers that built it.
if(CMAKE_OBJCOPY)
  add_custom_command(TARGET korvelt POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:korvelt>
                     VERBATIM)
endif()

install(TARGETS korvelt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/korvelt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME korvelt)
set(CPACK_PACKAGE_VENDOR "The KORVELT developers")
# Whoever builds the packages maintains them: there is no default that could be right.
set(KORVELT_PACKAGE_MAINTAINER "KORVELT_PACKAGE_MAINTAINER is not set <maintainer-not-set@example.org>"
    CACHE STRING "The maintainer of the packages, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${KORVELT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "usage tally of a bulletin-board system")
# Lines under 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "korvelt is run in the directory of a bulletin board. It counts the lines
of the board's activity.log that record a caller's time on line, adds up
their minutes, shows a progress line and the totals on an 80 x 25 PC text
screen drawn in the terminal, and appends one report to each of the display
files KORVELT.BBS (plain text) and KORVELT.SCR (ANSI colours) that the board
shows its callers.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
# Directories in the package as the file-system hierarchy has them, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies as dpkg-shlibdeps (from dpkg-dev) finds them, where it is there.
find_program(KORVELT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # A cross build (cmake/aarch64-linux-gnu.cmake): dpkg names the build machine's architecture,
  # and dpkg-shlibdeps cannot read a program for another processor. The C library (and on
  # arm64 its loader, for the stack protector's guard) is all that korvelt links against; 2.36
  # is the version of its newest symbol (arc4random, from the C++ run time built in), which
  # dpkg-shlibdeps gives for the amd64 package too.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  # The tarball named for its processor too, so that it cannot be taken for the native one.
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
elseif(KORVELT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
endif()
# What a Debian package carries beside the install rules: the licence as `copyright`, the
# changelog in Debian's form, the manual page compressed. Added in the staging directory, so
# that `cmake --install` stays as plain as the rules above.
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.Debian.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(KORVELT_PACKAGE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(KORVELT_PACKAGE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(KORVELT_PACKAGE_INPUTS ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debianfiles.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/debianfiles.cmake @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENSE COPYONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/packaging/debianfiles.cmake)

include(CPack)
