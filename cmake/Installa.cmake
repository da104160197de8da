# What `cmake --install` ships, in one place: the libraries with their sonames, the public
# headers, the programs, a CMake package for each library and a pkg-config file for each.
# Installed files carry no RUNPATH: under the standard library folder none is needed.
include(CMakePackageConfigHelpers)

install(TARGETS libzefaextra EXPORT ZefaExtraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT sviluppo
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/zefaextra DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT sviluppo)

install(TARGETS pandex EXPORT PandexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT sviluppo
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/pandex/include/pandex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT sviluppo)

# The loader is only ever dlopen'ed by its soname: no link-time name, no header.
install(TARGETS caricatoredb2 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)

install(TARGETS zefaextra_tool caricatoredb2-carica pandexd-genera RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pandexd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# CMake packages: find_package(ZefaExtra CONFIG) gives ZefaExtra::zefaextra and, through the
# Pandex package beside it, Pandex::pandex; find_package(Pandex CONFIG) the latter alone.
set(ZEFA_CARTELLA_CMAKE ${CMAKE_INSTALL_LIBDIR}/cmake)
foreach(pacchetto ZefaExtra Pandex)
  install(EXPORT ${pacchetto}Targets NAMESPACE ${pacchetto}:: DESTINATION ${ZEFA_CARTELLA_CMAKE}/${pacchetto}
    COMPONENT sviluppo)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/${pacchetto}Config.cmake.in
    ${CMAKE_BINARY_DIR}/pacchetti/${pacchetto}Config.cmake INSTALL_DESTINATION ${ZEFA_CARTELLA_CMAKE}/${pacchetto})
  # One soname per major version: a new major is a new, incompatible package.
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/pacchetti/${pacchetto}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/pacchetti/${pacchetto}Config.cmake
    ${CMAKE_BINARY_DIR}/pacchetti/${pacchetto}ConfigVersion.cmake
    DESTINATION ${ZEFA_CARTELLA_CMAKE}/${pacchetto} COMPONENT sviluppo)
endforeach()

# pkg-config files that find their prefix from where they lie, so that a tree installed
# under any prefix (a package, a temporary root) is usable as it is.
file(RELATIVE_PATH ZEFA_PC_RISALITA /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZEFA_PC_RISALITA "${ZEFA_PC_RISALITA}")
foreach(pc zefaextra pandex)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/pacchetti/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pacchetti/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT sviluppo)
endforeach()
