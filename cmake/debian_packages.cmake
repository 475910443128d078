# debian_packages: the three Debian packages CPack makes from the install parts, in the usual
# split: lumq (command, manual, completion), liblumq1 (the shared library) and liblumq-dev.
set(LUMQ_PACKAGE_MAINTAINER "lumq developers <lumq@example.org>"
  CACHE STRING "Maintainer field of the Debian packages")
set(LUMQ_DEB_VERSION ${PROJECT_VERSION})

set(CPACK_PACKAGE_NAME lumq)
set(CPACK_PACKAGE_VENDOR "the lumq developers")
set(CPACK_PACKAGE_VERSION ${LUMQ_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT "${LUMQ_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL command runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMQ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE lumq)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# xz, as dpkg-deb itself compresses packages.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME lumq)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_COMMAND_DESCRIPTION "compressor for plain text by pair coding
lumq compresses plain-text files by replacing the most frequent pairs of
adjacent bytes by unused byte values, after normalising spaces, blank lines,
hyphenation and line length. Its compressed files are line-oriented text
with a readable table of definitions, and lumq -d expands them again.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME liblumq1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library for compressing plain text by pair coding
liblumq compresses plain text by replacing the most frequent pairs of
adjacent bytes by unused byte values, and expands such texts again, in
memory. It is the library behind the lumq command, with a C and a C++
interface.
.
This package holds the shared library.")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs through dpkg's trigger, once for all packages installed together.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/liblumq1/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liblumq-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_LUMQ_DEV_PACKAGE ${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "liblumq1 (= ${LUMQ_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "library for compressing plain text by pair coding (development)
liblumq compresses plain text by replacing the most frequent pairs of
adjacent bytes by unused byte values, and expands such texts again, in
memory. It is the library behind the lumq command, with a C and a C++
interface.
.
This package holds the headers, the static library, a pkg-config file and
a CMake package for programs built against liblumq.")

find_program(LUMQ_DPKG dpkg)
if(LUMQ_DPKG)
  execute_process(COMMAND ${LUMQ_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
find_program(LUMQ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LUMQ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "libc6")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# Every package carries the copyright file in Debian's machine-readable form, made from LICENSE,
# and the changelog; the documents go in after CPack has installed each part.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE LUMQ_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\n" "" LUMQ_LICENSE_TEXT "${LUMQ_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" LUMQ_LICENSE_TEXT "${LUMQ_LICENSE_TEXT}")
string(REPLACE "\n\n" "\n.\n" LUMQ_LICENSE_TEXT "${LUMQ_LICENSE_TEXT}")
string(REPLACE "\n" "\n " LUMQ_LICENSE_TEXT " ${LUMQ_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright
  @ONLY)
set(CPACK_LUMQ_COPYRIGHT ${PROJECT_BINARY_DIR}/debian/copyright)
set(CPACK_LUMQ_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
if(CMAKE_STRIP)
  set(CPACK_LUMQ_STRIP ${CMAKE_STRIP})
else()
  set(CPACK_LUMQ_STRIP strip)
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_library_control.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)
