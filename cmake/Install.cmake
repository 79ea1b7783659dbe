# What an installation carries besides the programs: the desktop entry, the
# icons, the AppStream metainfo, the man pages, the polkit action for the
# tunnel program, and the package documentation (changelog and copyright).
# Included by the top-level CMakeLists.txt after every target exists.

set(ORVEL_LINUX_DIR ${CMAKE_SOURCE_DIR}/deployment/linux)
set(ORVEL_DATA_OUT ${CMAKE_BINARY_DIR}/install-data)
file(MAKE_DIRECTORY ${ORVEL_DATA_OUT})
set(orvel_data_outputs "")

# --- desktop entry and icons --------------------------------------------------
install(FILES ${ORVEL_LINUX_DIR}/orvelvpn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(ORVEL_ICON_SVG ${CMAKE_SOURCE_DIR}/qml/assets/brand/orvelvpn-mark-color.svg)
install(FILES ${ORVEL_ICON_SVG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME orvelvpn.svg)
# Menus and docks that draw only bitmaps get the mark rendered at the usual
# sizes; rsvg-convert (librsvg2-bin) is what scripts/setup installs for it.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  foreach(size 16 22 24 32 48 64 128 256 512)
    set(png ${ORVEL_DATA_OUT}/icons/${size}/orvelvpn.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVEL_DATA_OUT}/icons/${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ORVEL_ICON_SVG}
      DEPENDS ${ORVEL_ICON_SVG} VERBATIM)
    list(APPEND orvel_data_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert not found: only the scalable icon is installed (scripts/setup installs librsvg2-bin)")
endif()

# --- AppStream metainfo -----------------------------------------------------------
# The release date is the last commit's, so the same tree gives the same file.
execute_process(COMMAND git log -1 --format=%cs WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE ORVEL_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT ORVEL_RELEASE_DATE)
  string(TIMESTAMP ORVEL_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
set(ORVEL_METAINFO ${ORVEL_DATA_OUT}/org.orvelvpn.OrvelVPN.metainfo.xml)
configure_file(${ORVEL_LINUX_DIR}/org.orvelvpn.OrvelVPN.metainfo.xml.in ${ORVEL_METAINFO} @ONLY)
install(FILES ${ORVEL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- the polkit action --------------------------------------------------------------
# pkexec matches the program's path against the action's exec.path, so the
# action names the tunnel program at its installed place. That place is the
# prefix of the installation being made, not the one the tree was configured
# with: cpack installs under its own prefix (/usr) whatever the tree says, so
# the file is written at install time, from the prefix in force then.
set(ORVEL_POLICY_IN ${ORVEL_LINUX_DIR}/org.orvelvpn.veertun.policy.in)
install(CODE "
  set(ORVEL_VEERTUN_INSTALLED \"\${CMAKE_INSTALL_PREFIX}/${ORVEL_INSTALL_LIBEXECDIR}/VeerTun\")
  set(policy \"${ORVEL_DATA_OUT}/installed/org.orvelvpn.veertun.policy\")
  configure_file(\"${ORVEL_POLICY_IN}\" \"\${policy}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/polkit-1/actions\"
       TYPE FILE FILES \"\${policy}\")
")

# --- man pages ------------------------------------------------------------------------
# Made by help2man from the programs' own --help, so they never drift from
# what the programs say: in English whatever language the builder's store
# holds. The window answers --help without a display.
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
if(HELP2MAN)
  foreach(prog orvelvpn orvelvpn-cli)
    if(NOT TARGET ${prog})
      continue()
    endif()
    set(include ${ORVEL_LINUX_DIR}/${prog}.h2m)
    set(page ${ORVEL_DATA_OUT}/man/${prog}.1)
    set(help_option --help)
    if(prog STREQUAL "orvelvpn-cli")
      set(help_option "--locale en --help")
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVEL_DATA_OUT}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              HOME=${ORVEL_DATA_OUT}/man LC_ALL=C.UTF-8
              ${HELP2MAN} --no-info --section=1 "--help-option=${help_option}"
              "--version-string=${PROJECT_VERSION}" --include=${include}
              --output=${page} $<TARGET_FILE:${prog}>
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${prog} ${include} VERBATIM)
    list(APPEND orvel_data_outputs ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(WARNING "help2man not found: no man pages (scripts/setup installs it)")
endif()

# --- package documentation --------------------------------------------------------------
# changelog.gz from the history, copyright from the project's and the bundled
# works' licence files; made at every build (the history moves without any
# file here changing).
set(ORVEL_MAINTAINER "OrvelVPN developers <support@orvelvpn.example>")
find_package(Python3 COMPONENTS Interpreter)
if(TARGET libcore AND Python3_Interpreter_FOUND)
  add_custom_target(orvel_package_docs ALL
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/debian_docs.py
            --source ${CMAKE_SOURCE_DIR} --out ${ORVEL_DATA_OUT}/doc
            --version ${PROJECT_VERSION} --maintainer ${ORVEL_MAINTAINER} --go ${GO_EXECUTABLE}
    BYPRODUCTS ${ORVEL_DATA_OUT}/doc/changelog.gz ${ORVEL_DATA_OUT}/doc/copyright
    COMMENT "Writing the package's changelog and copyright" VERBATIM)
  install(FILES ${ORVEL_DATA_OUT}/doc/changelog.gz ${ORVEL_DATA_OUT}/doc/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvelvpn)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvelvpn)

add_custom_target(orvel_install_data ALL DEPENDS ${orvel_data_outputs})
