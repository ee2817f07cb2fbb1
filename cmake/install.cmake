# Install rules: the module, its public headers, a CMake package and a
# pkg-config file. The library keeps the plain name libkippamo_fenzo.so as its
# SONAME, since hosts load the module by that file name.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kippamo_fenzo EXPORT kippamo_fenzoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/velkor
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${VELKOR_GENERATED_DIR}/velkor/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velkor)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kippamo_fenzo)
install(EXPORT kippamo_fenzoTargets NAMESPACE kippamo_fenzo:: DESTINATION ${package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kippamo_fenzoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kippamo_fenzoConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kippamo_fenzoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kippamo_fenzoConfig.cmake
              ${PROJECT_BINARY_DIR}/kippamo_fenzoConfigVersion.cmake
  DESTINATION ${package_dir})

# The pkg-config file finds its prefix from where it lies, so that an install
# with `cmake --install --prefix` elsewhere still points at its own files.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix /${pc_dir} /)
set(VELKOR_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kippamo_fenzo.pc.in
  ${PROJECT_BINARY_DIR}/kippamo_fenzo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kippamo_fenzo.pc DESTINATION ${pc_dir})
