# The Debian package of the application (cpack -G DEB), built by scripts/package. The helper's path is built
# into the program and the polkit policy when CMake configures, and polkit reads its actions from
# /usr/share/polkit-1 only, so a package is built from a tree configured with CMAKE_INSTALL_PREFIX=/usr:
# cpack refuses any other. It refuses as well a version that the changelog's latest entry does not describe.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "fernwick-manager")
set(CPACK_PACKAGE_VERSION "${FW_BUNDLE_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tandrel")
set(CPACK_PACKAGE_CONTACT "Tandrel <${FW_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps the Fernwick effects plug-ins up to date")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "fernwick-manager")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tandrel <${FW_SUPPORT_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FW_WEB_SITE}")
# cpack puts the summary first and indents each line of this text below it.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Fernwick Manager reads the vendor's catalogue of Fernwick effects plug-ins"
    "for video-editing hosts, shows which version of each product is installed"
    "and what can be updated, and downloads and runs the vendor's installers and"
    "uninstall scripts, asking for administrator rights through polkit where they"
    "are needed.")
# dpkg-shlibdeps finds the libraries the programs link. What they only load or start is named here: the
# X11 platform plugin of Qt (otherwise merely recommended), Qt's SVG image and icon plugins (the program
# draws its icons from SVG through them and links no symbol of the SVG library itself, so the linker
# drops it), pkexec and polkit for the administrator rights, and D-Bus for the plug-ins' command channel.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, pkexec, polkitd, dbus")

set(FW_PACKAGE_CONFIG_CHECK ${CMAKE_BINARY_DIR}/package-config-check.cmake)
file(WRITE ${FW_PACKAGE_CONFIG_CHECK}
    "if(NOT \"${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr\")\n"
    "    message(FATAL_ERROR \"a package is built from a tree configured with -DCMAKE_INSTALL_PREFIX=/usr \"\n"
    "        \"(this one installs into ${CMAKE_INSTALL_PREFIX}); use scripts/package\")\n"
    "endif()\n"
    "if(NOT \"${FW_CHANGELOG_VERSION}\" STREQUAL \"${FW_BUNDLE_VERSION}\")\n"
    "    message(FATAL_ERROR \"the package's version ${FW_BUNDLE_VERSION} (FW_BUNDLE_VERSION) has no entry in \"\n"
    "        \"packaging/changelog, whose latest is ${FW_CHANGELOG_VERSION}\")\n"
    "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${FW_PACKAGE_CONFIG_CHECK})

include(CPack)
