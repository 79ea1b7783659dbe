# The packages: `cpack -G DEB` (and `cpack -G RPM` where rpmbuild exists) in a
# release build tree. Everything goes under /usr; the version is the
# project's (project() in the top-level CMakeLists.txt).

set(CPACK_PACKAGE_NAME orvelvpn)
set(CPACK_PACKAGE_VENDOR "OrvelVPN")
set(CPACK_PACKAGE_CONTACT "${ORVEL_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for the OrvelVPN service")
set(CPACK_PACKAGE_DESCRIPTION "\
OrvelVPN signs in to the OrvelVPN service, downloads the account's server
list and connects through the chosen server: as a local proxy, as the
desktop's system proxy, or in TUN mode, which carries all of the computer's
traffic through a tunnel (that mode asks for an administrator's
authorisation through polkit).
This package holds the window (orvelvpn), the command-line client
(orvelvpn-cli), the proxy core and the tunnel program.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://orvelvpn.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# --- Debian -------------------------------------------------------------------
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)          # orvelvpn_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
# The linked libraries (Qt, OpenSSL, QtKeychain, QCoro, libc) come from
# dpkg-shlibdeps; these are what only the running programs load or start:
# the QML modules the screens import, the platform plugins, pkexec and the
# tools VeerTun and the TUN clean-up run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(ORVEL_RUNTIME_DEPENDS
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qt-labs-platform
  qt6-qpa-plugins
  pkexec nftables iproute2)
list(JOIN ORVEL_RUNTIME_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The order page opens in the browser without Qt WebEngine; system-proxy
# mode on GNOME sets the proxy through gsettings.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qml6-module-qtwebengine, libglib2.0-bin")
# System-proxy mode on KDE Plasma writes kioslaverc with kwriteconfig5 or
# kwriteconfig6 (Debian 12 has only the first); GNOME has no use for them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libkf5config-bin | libkf6config-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# --- RPM -----------------------------------------------------------------------
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "GPL-3.0-or-later")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
set(CPACK_RPM_PACKAGE_URL "${CPACK_PACKAGE_HOMEPAGE_URL}")
# Library requirements come from rpm's own scan; these are the run-time ones
# under the names Fedora and openSUSE use.
set(CPACK_RPM_PACKAGE_REQUIRES "polkit, nftables, iproute, qt6-qtdeclarative")
set(CPACK_RPM_PACKAGE_SUGGESTS "qt6-qtwebengine")
# Directories the distribution's own packages own.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/lib /usr/libexec /usr/share/applications /usr/share/doc /usr/share/icons
  /usr/share/icons/hicolor /usr/share/lintian /usr/share/lintian/overrides
  /usr/share/man /usr/share/man/man1 /usr/share/metainfo /usr/share/polkit-1
  /usr/share/polkit-1/actions)
foreach(size scalable 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 512x512)
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
       /usr/share/icons/hicolor/${size} /usr/share/icons/hicolor/${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
include(CPack)
