# AddressSanitizer with LeakSanitizer, and UndefinedBehaviorSanitizer, for
# every target that follows: the libraries, the tests and the program the
# end-to-end tests start. Undefined behaviour stops the process at its first
# report, so no test can pass over it. scripts/test.sh runs the tests of such
# a build with the options of tests/sanitizers/environment.sh.
option(SVIRAC_SANITIZE "Build with AddressSanitizer, LeakSanitizer and UBSan" OFF)
if(SVIRAC_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    message(FATAL_ERROR "SVIRAC_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  set(svirac_sanitizer_flags
      -fsanitize=address,undefined
      -fno-sanitize-recover=undefined
      # Frame pointers let the fast unwinder give whole stacks of our code.
      -fno-omit-frame-pointer)
  add_compile_options(${svirac_sanitizer_flags})
  add_link_options(${svirac_sanitizer_flags})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's shared UBSan runtime, loaded beside ASan's, ignores log_path, and
    # the reports of programs that tests start could not be collected. The
    # static one is a second copy of the sanitizers' common part, so its
    # symbols stay inside each program: exported, they answered ASan's own
    # calls, and ASan set the other copy's report file and printed its leak
    # reports on the standard error, leaving only their last line in the file.
    add_link_options(-static-libubsan -Wl,--exclude-libs,libubsan.a)
  endif()

  # Every program: exempts what the shared libraries allocate while loading.
  add_library(svirac_sanitizer_startup OBJECT
              ${PROJECT_SOURCE_DIR}/tests/sanitizers/library_startup.cpp)
  link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:svirac_sanitizer_startup>)
endif()
