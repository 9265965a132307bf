# The programs built with the hardening of the Debian system they are built
# on, as dpkg-buildflags gives it with every hardening feature on: the C
# library's fortified calls, a stack protector, format checks, and the
# relocations read only and bound at start-up (relro, bindnow).  Only the
# hardening flags are taken (the optimisation stays the build type's), and
# only where dpkg-buildflags is there; not for Windows, nor for the
# sanitizer builds, whose own checks cover the same ground.  The fortified
# calls need the optimiser: build types without it get the rest.
if(NOT WIN32 AND NOT QPST_SANITIZE)
  find_program(QPST_DPKG_BUILDFLAGS dpkg-buildflags)
  if(QPST_DPKG_BUILDFLAGS)
    foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${QPST_DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      foreach(flag IN LISTS flags)
        if(flag MATCHES "^-D_FORTIFY_SOURCE")
          add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${flag}>)
        elseif(flag MATCHES "^-fstack-|^-fcf-protection|^-Wformat|^-Werror=format")
          add_compile_options(${flag})
        elseif(flag MATCHES "^-Wl,-z,")
          add_link_options(${flag})
        endif()
      endforeach()
    endforeach()
  endif()
endif()
