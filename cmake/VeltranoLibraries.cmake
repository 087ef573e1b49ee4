# veltrano_library_headers(<target>)
# The library's headers are included as "<folder>/<Header>.h" (e.g. "api/RestClient.h"), the folder's path under
# src/ for a folder there (e.g. "app/settings/IniFile.h"), through an include root of its own in the build tree,
# which holds only a link to the library's folder. A target that links the library sees its headers; one that
# does not cannot include them by accident.
function(veltrano_library_headers target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^\\.\\.")
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Sanitizer builds: every program that links `target` (the library that loads Firebird) carries the leak checker's
# defaults for the Firebird libraries, cmake/LeakCheckerDefaults.cpp. Other builds get nothing.
function(veltrano_leak_checker_defaults target)
  if(VELTRANO_SANITIZE)
    target_sources(${target} INTERFACE
      $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${PROJECT_SOURCE_DIR}/cmake/LeakCheckerDefaults.cpp>)
  endif()
endfunction()
