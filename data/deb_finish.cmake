# Run by CPack once it has made the package (CPACK_POST_BUILD_SCRIPTS): fills in what CPack
# cannot. Depends gets the shared libraries of every ELF file in the package and of those
# compiled into them (CPACK_VELL_EMBEDDED_ELF), through dpkg-shlibdeps, so it follows what the
# programs link; Built-Using names the font packages compiled in (CPACK_VELL_BUILT_USING).
# The package is unpacked and packed again with its files unchanged.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(deb_dir ${deb} DIRECTORY)
  set(work ${deb_dir}/_finish)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/shlibdeps/debian)
  file(TOUCH ${work}/shlibdeps/debian/control)  # dpkg-shlibdeps reads one, empty or not
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${work}/root COMMAND_ERROR_IS_FATAL ANY)

  # The ELF files, by their first bytes.
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${work}/root/usr/*)
  set(elf_args "")
  foreach(f IN LISTS files)
    if(NOT IS_SYMLINK ${f})
      file(READ ${f} magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        list(APPEND elf_args -e${f})
      endif()
    endif()
  endforeach()
  # dpkg-shlibdeps wants each file inside a package's tree: the embedded ones in one of their
  # own, where they would lie if they were files.
  foreach(f IN LISTS CPACK_VELL_EMBEDDED_ELF)
    get_filename_component(name ${f} NAME)
    file(COPY ${f} DESTINATION ${work}/embedded/usr/lib/vell)
    file(MAKE_DIRECTORY ${work}/embedded/DEBIAN)
    list(APPEND elf_args -e${work}/embedded/usr/lib/vell/${name})
  endforeach()
  # The package's own private library is found inside the unpacked tree (its DEBIAN folder
  # marks it as the package being built), so it needs no entry.
  execute_process(COMMAND dpkg-shlibdeps -O ${elf_args}
                  WORKING_DIRECTORY ${work}/shlibdeps
                  OUTPUT_VARIABLE shlibs ERROR_VARIABLE shlibs_err RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT shlibs MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${shlibs_err}${shlibs}")
  endif()
  set(shlib_depends "${CMAKE_MATCH_1}")
  if(shlibs_err)
    message(FATAL_ERROR "dpkg-shlibdeps warns: ${shlibs_err}")
  endif()

  file(READ ${work}/root/DEBIAN/control control)
  if(control MATCHES "\nDepends: ([^\n]*)\n")
    string(REPLACE "\nDepends: ${CMAKE_MATCH_1}\n" "\nDepends: ${CMAKE_MATCH_1}, ${shlib_depends}\n"
           control "${control}")
  else()
    string(REGEX REPLACE "\nDescription:" "\nDepends: ${shlib_depends}\nDescription:" control
           "${control}")
  endif()
  if(CPACK_VELL_BUILT_USING)
    string(REGEX REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_VELL_BUILT_USING}\nDescription:"
           control "${control}")
  endif()
  file(WRITE ${work}/root/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${work}/root ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${work})
endforeach()
