# Debian's hardening flags, taken from dpkg-buildflags as Debian's own packages
# take them, all of them ("hardening=+all": fortified functions, a stack
# protector, read-only relocations bound at start). Not the rest of what it
# gives (optimisation, debugging, reproducible paths), which the build type
# decides, and not with the sanitizers, whose checks fortified functions
# would bypass. Where dpkg-buildflags is missing, nothing is added.
option(SVIRAC_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

function(svirac_debian_flags kind output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all qa=-all"
            "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
            ${SVIRAC_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${output} ${flags} PARENT_SCOPE)
endfunction()

find_program(SVIRAC_DPKG_BUILDFLAGS dpkg-buildflags)
if(SVIRAC_HARDENING AND NOT SVIRAC_SANITIZE AND SVIRAC_DPKG_BUILDFLAGS)
  svirac_debian_flags(CPPFLAGS svirac_cppflags)
  svirac_debian_flags(CXXFLAGS svirac_cxxflags)
  svirac_debian_flags(LDFLAGS svirac_ldflags)
  # Fortified functions need the optimiser, which a debug build goes without.
  add_compile_options(${svirac_cxxflags} "$<$<NOT:$<CONFIG:Debug>>:${svirac_cppflags}>")
  add_link_options(${svirac_ldflags})
endif()
