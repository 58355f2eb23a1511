# What `cmake --install` puts where, and the .deb that `cpack -G DEB` builds
# from it: programs in bin/, the shared libraries they load in lib/,
# fimbrel's catalog and sample profile in share/fimbrel/, the emulated demo
# device set in share/quellan-fimbrel/, the manuals in share/man/man1/.
include(GNUInstallDirs)

set(qf_programs fimbrel quellan-cli)
if(TARGET quellan)
  list(APPEND qf_programs quellan)
endif()
install(TARGETS ${qf_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS platform wnaspi32 LIBRARY DESTINATION ${QF_INSTALL_LIBDIR} NAMELINK_SKIP)
install(FILES ${PROJECT_SOURCE_DIR}/data/fimbrel.msg ${PROJECT_SOURCE_DIR}/data/fimbrel.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fimbrel)
install(FILES ${PROJECT_SOURCE_DIR}/data/devices/demo.devices DESTINATION ${CMAKE_INSTALL_DATADIR}/quellan-fimbrel)

# Manual pages: each page's source lies beside the program's help text and
# takes that text from the built program, so the two cannot drift.
set(qf_man_pages)
function(qf_man_page program help_args source)   # further arguments: files the help text is read from
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DHELP_ARGS=${help_args}"
            -DSOURCE=${source} -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${source} ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake data_files
    COMMENT "Writing the manual page ${program}(1)")
  set(qf_man_pages ${qf_man_pages} ${page} PARENT_SCOPE)
endfunction()
qf_man_page(fimbrel "help" ${PROJECT_SOURCE_DIR}/data/fimbrel.1.in ${PROJECT_SOURCE_DIR}/data/fimbrel.msg)
qf_man_page(quellan-cli "--help" ${PROJECT_SOURCE_DIR}/quellan/cli/quellan-cli.1.in)
if(TARGET quellan)
  qf_man_page(quellan "--help" ${PROJECT_SOURCE_DIR}/quellan/ui/quellan.1.in)
endif()
add_custom_target(man_pages ALL DEPENDS ${qf_man_pages})
install(FILES ${qf_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quellan-fimbrel)
get_directory_property(qf_version DIRECTORY ${PROJECT_SOURCE_DIR}/quellan DEFINITION QUELLAN_VERSION)
set(CPACK_PACKAGE_VERSION ${qf_version})
set(CPACK_PACKAGE_CONTACT "Quellan and fimbrel maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tape drive diagnostics (quellan) and firmware update (fimbrel)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# Dependencies from the libraries the programs link; the package's own
# libraries are found in its lib/.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
include(CPack)
