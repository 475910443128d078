# debian_staging: finishes each part's staging tree as Debian's own packaging tools would, run by
# CPack after it has installed the parts and before it packs them (a plain `cmake --install`
# stays as it is). Each package gets /usr/share/doc/<package>/copyright and changelog.gz;
# manual pages and the changelog are compressed with gzip -9n (no name or time inside, so the
# same sources give the same bytes); programs and libraries lose their debugging symbols and
# the compiler's .comment notes.
cmake_policy(VERSION 3.20)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component})
    message(FATAL_ERROR "no staging tree for ${component} in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()

  set(doc ${root}/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  configure_file(${CPACK_LUMQ_COPYRIGHT} ${doc}/copyright COPYONLY)
  configure_file(${CPACK_LUMQ_CHANGELOG} ${doc}/changelog COPYONLY)
  file(GLOB_RECURSE pages ${root}/share/man/*)
  foreach(file IN LISTS pages ITEMS ${doc}/changelog)
    if(NOT file MATCHES "\\.gz$")
      execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${file} failed")
      endif()
    endif()
  endforeach()
  file(CHMOD_RECURSE ${root}/share/doc FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

  # The same options as Debian's dh_strip, by kind of file.
  file(GLOB programs LIST_DIRECTORIES false ${root}/bin/*)
  file(GLOB_RECURSE shared_libraries LIST_DIRECTORIES false ${root}/lib/*.so.*)
  file(GLOB_RECURSE archives LIST_DIRECTORIES false ${root}/lib/*.a)
  set(keep_out --remove-section=.comment --remove-section=.note)
  foreach(kind programs shared_libraries archives)
    if(kind STREQUAL "programs")
      set(options ${keep_out})
    elseif(kind STREQUAL "shared_libraries")
      set(options ${keep_out} --strip-unneeded)
    else()
      set(options ${keep_out} --strip-debug --enable-deterministic-archives)
    endif()
    foreach(file IN LISTS ${kind})
      if(IS_SYMLINK ${file})
        continue()
      endif()
      execute_process(COMMAND ${CPACK_LUMQ_STRIP} ${options} ${file} RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CPACK_LUMQ_STRIP} ${file} failed")
      endif()
    endforeach()
  endforeach()
endforeach()
