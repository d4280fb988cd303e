# drav_library(NAME [DEPS ...] [PRIVATE ...] [EXCLUDE ...]): a static library of every .cpp below the calling
# folder but those below the EXCLUDE folders (relative to it; their code is built into other targets).
# Sources are globbed so that new files join without touching shared build files.
#
# DEPS are the library's direct dependencies that its users see too (its headers include them);
# PRIVATE ones only its own sources use, so their flags and include paths stop at the library
# (a static library still passes them on for linking).
#
# Each library has an include root of its own that holds only its folder (as a link named after the
# library), so "QelGraphics/..." resolves only for QelGraphics and the libraries above it: an include
# pointing up or sideways fails to compile. scripts/check-layers checks the same rule on the sources.
function(drav_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE;EXCLUDE" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(folder ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
