# Every header is included by its path from the project's root, wherever it is
# included from: #include "window/toolkit/form.h", #include "mci/mci.h". A
# library gives its users its public headers and nothing else: each header is
# linked, under that path, into a folder of the library's own in the build
# tree, and that folder is the only include folder its users get. The
# library's own sources get a second folder with its private headers too.
#
#   svirac_headers(target [PUBLIC header...] [PRIVATE header...])
#
# Headers are named relative to the calling CMakeLists.txt. A library with
# private headers also gets an interface target, <target>_internals, that
# gives them to its white-box tests.

function(svirac_headers target)
  # The project's root, also when another project (the benchmarks, the fuzz
  # targets) builds a part of it from a folder of its own.
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH svirac_source_root)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(scope IN ITEMS PUBLIC PRIVATE)
    string(TOLOWER ${scope} folder)
    foreach(header IN LISTS arg_${scope})
      cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                 NORMALIZE OUTPUT_VARIABLE source)
      file(RELATIVE_PATH relative ${svirac_source_root} ${source})
      cmake_path(GET relative PARENT_PATH parent)
      file(MAKE_DIRECTORY ${root}/${folder}/${parent})
      file(CREATE_LINK ${source} ${root}/${folder}/${relative} SYMBOLIC)
    endforeach()
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}/public)
  else()
    target_include_directories(${target} PUBLIC ${root}/public)
    if(arg_PRIVATE)
      target_include_directories(${target} PRIVATE ${root}/private)
      add_library(${target}_internals INTERFACE)
      target_include_directories(${target}_internals INTERFACE ${root}/private)
      target_link_libraries(${target}_internals INTERFACE ${target})
    endif()
  endif()
endfunction()
