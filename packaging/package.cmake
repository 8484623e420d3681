# The Debian package: `cpack -G DEB` in a build tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr makes kestrin_<version>_<arch>.deb with
# everything the install rules put in place. The package installs where the
# build was configured to install, so the paths compiled into the programs
# and written into kestrin.pc are the package's.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Kestrin: installing under ${CMAKE_INSTALL_PREFIX}; "
                 "a Debian package is configured with -DCMAKE_INSTALL_PREFIX=/usr")
endif()

set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VENDOR "The Kestrin developers")
set(CPACK_PACKAGE_CONTACT "Kestrin developers <kestrin@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet node operator's tools: Version 7 nodelist library and outbound manager")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description, below the summary line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "libkestrin.so.1, a Version 7 nodelist library with its own B+-tree index\n"
       "engine (NODEX.NDX, SYSOP.NDX, NODEX.DAT); kestrin, which compiles, looks up,\n"
       "changes, checks and updates nodelists from the command line; orv, the\n"
       "windowed outbound manager for a BinkleyTerm-style (binkd) outbound, and\n"
       "orvctl, the same from the command line.")
# The shared libraries the programs need are found by dpkg-shlibdeps (in
# dpkg-dev); without it they are named here. Qt finds its window-system
# plugins at run time, so they are named either way.
find_program(KESTRIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(KESTRIN_DEB_DEPENDS)
if(KESTRIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libkestrin.so.1 comes with the package itself.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR})
else()
  list(APPEND KESTRIN_DEB_DEPENDS "libc6 (>= 2.36)" "libstdc++6 (>= 12)" "libgcc-s1" "libarchive13 (>= 3.6)")
  if(KESTRIN_GUI)
    list(APPEND KESTRIN_DEB_DEPENDS "libqt6core6 (>= 6.4)" "libqt6gui6 (>= 6.4)" "libqt6widgets6 (>= 6.4)")
  endif()
endif()
if(KESTRIN_GUI)
  list(APPEND KESTRIN_DEB_DEPENDS qt6-qpa-plugins)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "binkd")
endif()
list(JOIN KESTRIN_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)
