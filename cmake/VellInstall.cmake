# Where the programs and their private library are installed, and how they find it.
#
# The private library (the fonts both programs share) lives in VELL_PRIVATE_LIBDIR, a directory
# of the package's own, reached through the programs' RUNPATH relative to $ORIGIN, so that
# `cmake --install --prefix DIR` works wherever DIR is. RUNPATH, not RPATH: LD_LIBRARY_PATH
# keeps precedence, as Debian wants for private libraries.
set(VELL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vell)
file(RELATIVE_PATH _vell_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${VELL_PRIVATE_LIBDIR})

# Installs a program of the package; installed stripped (`cmake --install --strip`, the
# package) it also loses its .comment section, the compilers' version strings.
function(vell_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${_vell_bin_to_lib}")
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  vell_install_drop_comment(${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>)
endfunction()

# After the strip of an installed ELF file, its .comment section goes too (as dh_strip does).
function(vell_install_drop_comment installed)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"objcopy --remove-section=.comment ${installed} failed\")
      endif()
    endif()")
endfunction()
