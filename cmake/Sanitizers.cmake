# AddressSanitizer with LeakSanitizer, and UndefinedBehaviorSanitizer, for
# every target that follows: the libraries, the tests and the program the
# end-to-end tests start. Undefined behaviour stops the process at the first
# report, so a test cannot pass past it. scripts/test.sh runs the tests of
# such a build with the options of tests/sanitizers/environment.sh.
option(SVIRAC_SANITIZE "Build with AddressSanitizer, LeakSanitizer and UBSan" OFF)
if(SVIRAC_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SVIRAC_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  set(svirac_sanitizer_flags
      -fsanitize=address,undefined
      -fno-sanitize-recover=undefined
      # Frame pointers give the reports whole stacks from the fast unwinder.
      -fno-omit-frame-pointer)
  add_compile_options(${svirac_sanitizer_flags})
  add_link_options(${svirac_sanitizer_flags})
endif()
