# install: what `cmake --install` puts where, the files that let other programs build against
# the library (headers, pkg-config file, CMake package), and the Debian package made by CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The library installs as liblumq.a; inside this tree the target keeps its name lumq_core.
set_target_properties(lumq_core PROPERTIES OUTPUT_NAME lumq EXPORT_NAME lumq)
# Installed consumers write #include <lumq/lumq.hpp>.
target_include_directories(lumq_core INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(lumq_core INTERFACE $<INSTALL_INTERFACE:cxx_std_17>)

# An instrumented library needs its sanitizer runtimes wherever it is linked.
set(LUMQ_PC_EXTRA_LIBS "")
if(LUMQ_SANITIZE)
  set(LUMQ_PC_EXTRA_LIBS " -fsanitize=address,undefined")
  target_link_options(lumq_core INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()


install(TARGETS lumq RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lumq_core EXPORT lumq-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The public interface alone: nothing internal is installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/lumq DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/lumq.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/lumq.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME lumq)

# The pkg-config file finds its prefix from its own place, so one file serves every prefix the
# tree is installed into (`cmake --install --prefix`, the package's /usr).
set(LUMQ_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(LUMQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH LUMQ_PC_UP "/prefix/${LUMQ_PC_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" LUMQ_PC_UP "${LUMQ_PC_UP}")
  set(LUMQ_PC_PREFIX "\${pcfiledir}/${LUMQ_PC_UP}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumq.pc.in ${PROJECT_BINARY_DIR}/lumq.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumq.pc DESTINATION ${LUMQ_PC_DIR})

set(LUMQ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lumq)
install(EXPORT lumq-targets NAMESPACE lumq:: DESTINATION ${LUMQ_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lumq-config.cmake.in
  ${PROJECT_BINARY_DIR}/lumq-config.cmake INSTALL_DESTINATION ${LUMQ_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lumq-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lumq-config.cmake ${PROJECT_BINARY_DIR}/lumq-config-version.cmake
  DESTINATION ${LUMQ_CMAKE_DIR})

# The install test installs this very tree and builds the example against it with the same tools.
if(TARGET lumq_tests)
  target_compile_definitions(lumq_tests PRIVATE
    LUMQ_BUILD_DIR="${PROJECT_BINARY_DIR}"
    LUMQ_CMAKE_COMMAND="${CMAKE_COMMAND}"
    LUMQ_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
    LUMQ_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
    LUMQ_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
    LUMQ_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    LUMQ_INSTALL_INCLUDEDIR="${CMAKE_INSTALL_INCLUDEDIR}"
    LUMQ_INSTALL_DATADIR="${CMAKE_INSTALL_DATADIR}"
    LUMQ_INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}")
endif()

# Debian package: `cpack -G DEB` in the build directory (packaging/test_deb.sh tries it out).
set(LUMQ_PACKAGE_MAINTAINER "lumq developers <lumq@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME lumq)
set(CPACK_PACKAGE_VENDOR "the lumq developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compressor for plain text by pair coding")
set(CPACK_PACKAGE_CONTACT "${LUMQ_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMQ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "lumq compresses plain-text files by replacing the most frequent pairs of
adjacent bytes by unused byte values, after normalising spaces, blank lines,
hyphenation and line length. Its compressed files are line-oriented text
with a readable table of definitions.
.
The package also holds the static library and headers for programs that
embed the compressor, with a pkg-config file and a CMake package.")
find_program(LUMQ_DPKG dpkg)
if(LUMQ_DPKG)
  execute_process(COMMAND ${LUMQ_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
find_program(LUMQ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LUMQ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)
