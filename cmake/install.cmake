# install: what `cmake --install` puts where, the files that let other programs build against
# the libraries (headers, pkg-config file, CMake package, manual pages), in the parts the Debian
# packages take (debian/ builds them).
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

# The C interface's pages, one for each family of calls, and for each call a page that points
# to its family's, so that `man lumq_compress` finds it too: the calls a page's NAME section
# lists.
file(GLOB LUMQ_MAN3_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.3)
foreach(page ${LUMQ_MAN3_PAGES})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
  get_filename_component(page_name ${page} NAME_WE)
  file(READ ${page} page_text)
  string(REGEX MATCH "\n\\.SH NAME\n([^\\]*)" name_section "${page_text}")
  string(REGEX MATCHALL "lumq_[a-z_0-9]+" calls "${CMAKE_MATCH_1}")
  foreach(call ${calls})
    if(NOT call STREQUAL page_name)
      file(WRITE ${PROJECT_BINARY_DIR}/man3/${call}.3 ".so man3/${page_name}.3\n")
      install(FILES ${PROJECT_BINARY_DIR}/man3/${call}.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)
    endif()
  endforeach()
endforeach()

set(LUMQ_HOMEPAGE "https://lumq.example.org/" CACHE STRING
  "The project's home page, the URL of lumq.pc (debian/control's Homepage says the same)")

# A command that links the shared library finds it in a prefix of its own through a path
# relative to itself; in a directory the dynamic loader searches anyway (the packages' /usr)
# it needs none.
if(NOT LUMQ_STANDALONE_COMMAND)
  set(LUMQ_FULL_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${LUMQ_FULL_LIBDIR}" LUMQ_LIBDIR_IS_SYSTEM)
  if(LUMQ_LIBDIR_IS_SYSTEM EQUAL -1)
    file(RELATIVE_PATH LUMQ_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${LUMQ_FULL_LIBDIR})
    foreach(program lumq lumqgrep)
      if(TARGET ${program})
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${LUMQ_BIN_TO_LIB}")
      endif()
    endforeach()
  endif()
endif()

# The pkg-config file names the prefix it is installed into, written when it is installed
# (`cmake --install --prefix` or the package's /usr), so that pkg-config sees /usr/include and
# the multiarch directory as the system's own and adds no flag for them.
set(LUMQ_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(LUMQ_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(LUMQ_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(LUMQ_PC_PREFIX "@LUMQ_PC_INSTALL_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumq.pc.in ${PROJECT_BINARY_DIR}/lumq.pc.in @ONLY)
install(CODE "set(LUMQ_PC_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/lumq.pc.in\" \"${PROJECT_BINARY_DIR}/installed/lumq.pc\" @ONLY)"
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/installed/lumq.pc DESTINATION ${LUMQ_PC_DIR} COMPONENT development)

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

