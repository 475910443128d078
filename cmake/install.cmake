# install: what `cmake --install` puts where, the files that let other programs build against
# the libraries (headers, pkg-config file, CMake package), in the parts the Debian packages take.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed programs link lumq::lumq (liblumq.so) or lumq::lumq_static (liblumq.a); inside this
# tree the targets keep their names lumq_shared and lumq_core.
set_target_properties(lumq_shared PROPERTIES EXPORT_NAME lumq)
set_target_properties(lumq_core PROPERTIES EXPORT_NAME lumq_static)
foreach(library lumq_shared lumq_core)
  # Installed consumers write #include <lumq/lumq.hpp>.
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${library} INTERFACE $<INSTALL_INTERFACE:cxx_std_17>)
endforeach()

# An instrumented library needs its sanitizer runtimes wherever it is linked.
set(LUMQ_PC_EXTRA_LIBS "")
if(LUMQ_SANITIZERS)
  set(LUMQ_PC_EXTRA_LIBS " -fsanitize=${LUMQ_SANITIZERS}")
  foreach(library lumq_shared lumq_core)
    target_link_options(${library} INTERFACE $<INSTALL_INTERFACE:-fsanitize=${LUMQ_SANITIZERS}>)
  endforeach()
endif()

# Three parts, as Debian splits them into packages: the command, the shared library, and what
# building against the library needs.
install(TARGETS lumq RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
install(TARGETS lumq_shared EXPORT lumq-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS lumq_core EXPORT lumq-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The public interface alone: nothing internal is installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/lumq DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/doc/lumq.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT command)
# What makes a .lmq file known for what it is: the MIME type (shared-mime-info reads the
# packages folder) and a file(1) rule, which a package may not add to /etc/magic and is kept
# with lumq's own data for `file -m` or an administrator's /etc/magic.
install(FILES ${PROJECT_SOURCE_DIR}/data/lumq-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME lumq.xml COMPONENT command)
install(FILES ${PROJECT_SOURCE_DIR}/data/lumq.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/lumq
  COMPONENT command)
install(FILES ${PROJECT_SOURCE_DIR}/completion/lumq.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME lumq COMPONENT command)

# lumqgrep, where it is built, in a part of its own: the Debian packages do not take it yet.
if(TARGET lumqgrep)
  install(TARGETS lumqgrep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT grep)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/lumqgrep.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT grep)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/lumqgrep.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME lumqgrep
    COMPONENT grep)
endif()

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
install(FILES ${PROJECT_BINARY_DIR}/lumq.pc DESTINATION ${LUMQ_PC_DIR} COMPONENT development)

set(LUMQ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lumq)
install(EXPORT lumq-targets NAMESPACE lumq:: DESTINATION ${LUMQ_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lumq-config.cmake.in
  ${PROJECT_BINARY_DIR}/lumq-config.cmake INSTALL_DESTINATION ${LUMQ_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lumq-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lumq-config.cmake ${PROJECT_BINARY_DIR}/lumq-config-version.cmake
  DESTINATION ${LUMQ_CMAKE_DIR} COMPONENT development)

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

# The Debian packages: `cpack -G DEB` in the build directory (packaging/test_deb.sh tries them).
include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)
