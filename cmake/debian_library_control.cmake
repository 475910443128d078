# debian_library_control: run by CPack once the packages are built, to finish the control part
# of the shared library's package. CPack gives it postinst and postrm scripts that call
# ldconfig; dpkg's ldconfig trigger (packaging/liblumq1/triggers) does that job once for every
# package of a run, and Debian asks for the trigger alone, so the scripts are taken out. The
# symbols file (every exported name and the version that brought it, all 1.2 so far: the first
# release of the shared library) is made from the library by dpkg-gensymbols. Then the package
# is packed again with dpkg-deb, owner and group root as before.
cmake_policy(VERSION 3.20)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(unpacked ${deb}.contents)
  file(REMOVE_RECURSE ${unpacked})
  execute_process(COMMAND dpkg-deb -R ${deb} ${unpacked} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  if(EXISTS ${unpacked}/DEBIAN/triggers)
    file(REMOVE ${unpacked}/DEBIAN/postinst ${unpacked}/DEBIAN/postrm)
    execute_process(COMMAND dpkg-deb -f ${deb} Package OUTPUT_VARIABLE package
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND dpkg-gensymbols -q -p${package} -P${unpacked} -v${CPACK_PACKAGE_VERSION}
      -O${unpacked}/DEBIAN/symbols -c0 RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-gensymbols for ${deb} failed")
    endif()
    # Tells dpkg-shlibdeps which development package a build against the library used.
    file(READ ${unpacked}/DEBIAN/symbols symbols)
    string(FIND "${symbols}" "\n" first_line_end)
    math(EXPR rest_begin "${first_line_end} + 1")
    string(SUBSTRING "${symbols}" 0 ${rest_begin} header)
    string(SUBSTRING "${symbols}" ${rest_begin} -1 entries)
    set(symbols "${header}* Build-Depends-Package: ${CPACK_LUMQ_DEV_PACKAGE}\n${entries}")
    file(WRITE ${unpacked}/DEBIAN/symbols "${symbols}")
    file(CHMOD ${unpacked}/DEBIAN/symbols PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${unpacked} ${deb}
      OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
    endif()
  endif()
  file(REMOVE_RECURSE ${unpacked})
endforeach()
