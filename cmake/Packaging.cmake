# The CMake package (find_package(Attainex)) and the Debian package
# (cpack -G DEB in a build configured with -DCMAKE_INSTALL_PREFIX=/usr).
include(CMakePackageConfigHelpers)
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Attainex)
install(EXPORT AttainexTargets NAMESPACE Attainex:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/AttainexConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/AttainexConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/AttainexConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/AttainexConfig.cmake ${PROJECT_BINARY_DIR}/AttainexConfigVersion.cmake
        DESTINATION ${config_dir})

set(CPACK_PACKAGE_NAME attainex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Attainex developers <attainex@invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # attainex_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)   # the libraries' packages, from the programs
# The Python module links no libpython: it needs the interpreter.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.11), python3 (<< 3.12)")
# Qt's Russian texts, for the window's file dialogs and standard buttons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Whether a communication network is reliable enough.\n The window attainex, the command-line tool attainex-cli and the Python module\n attainex compute the probability that all nodes, or chosen ones, of a network\n whose links fail independently are connected, and the mean pairwise\n connectivity: exactly, as sound bounds, or as a statistical estimate.")
set(CPACK_STRIP_FILES ON)
include(CPack)
