# Every outside library is found here, once, and exposed as an imported target. Only libraries that
# some code uses are looked for; a library joins with the first code that calls it.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SIGCXX REQUIRED IMPORTED_TARGET sigc++-2.0)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
# JPEG XR (HD Photo files): optional; without it writing them fails with a message.
pkg_check_modules(JXR IMPORTED_TARGET libjxr)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext xrandr xfixes xtst xi)
pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl glx)
pkg_check_modules(VULKAN REQUIRED IMPORTED_TARGET vulkan)
# The Direct3D 12 declarations (and Linux stand-ins of the COM headers) of the layer over Vulkan.
pkg_check_modules(DIRECTX_HEADERS REQUIRED IMPORTED_TARGET DirectX-Headers)
# The combined static library and the compiler libraries it leaves out: Debian's shared library lacks the
# dependencies on its compiler libraries.
pkg_check_modules(SHADERC REQUIRED IMPORTED_TARGET shaderc_combined)
pkg_check_modules(GLSLANG REQUIRED IMPORTED_TARGET glslang)
find_library(DRAV_GLSLANG_SPIRV SPIRV REQUIRED)
find_library(DRAV_SPIRV_TOOLS_OPT SPIRV-Tools-opt REQUIRED)
find_library(DRAV_SPIRV_TOOLS SPIRV-Tools REQUIRED)
target_link_libraries(PkgConfig::SHADERC INTERFACE ${DRAV_GLSLANG_SPIRV} PkgConfig::GLSLANG ${DRAV_SPIRV_TOOLS_OPT}
                      ${DRAV_SPIRV_TOOLS})
pkg_check_modules(SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo pangoft2 cairo fontconfig)

find_library(GIF_LIBRARY gif REQUIRED)
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
add_library(drav_gif INTERFACE)
target_link_libraries(drav_gif INTERFACE ${GIF_LIBRARY})
target_include_directories(drav_gif INTERFACE ${GIF_INCLUDE_DIR})

# Libraries that only some files or paths need are not linked into the programs but loaded the first time
# one does (QelPlatform/SharedLibrary.h): the code compiles against their headers and asks for them by the
# name the dynamic linker knows (the SONAME read from the library the package resolved to).
# drav_headers_of(NAME PACKAGE_TARGET): an interface target with the package's headers and flags only.
function(drav_headers_of name package)
  add_library(${name} INTERFACE)
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${package} ${property})
    if(value)
      set_property(TARGET ${name} PROPERTY ${property} ${value})
    endif()
  endforeach()
endfunction()
# drav_soname(VAR LIBRARY_FILE): the SONAME of the library file (following its links). file(READ_ELF)
# leaves it empty with some builds of CMake; readelf says it then.
function(drav_soname var library)
  file(REAL_PATH ${library} real)
  file(READ_ELF ${real} SONAME soname)
  if(NOT soname AND CMAKE_READELF)
    execute_process(COMMAND ${CMAKE_READELF} -d ${real} OUTPUT_VARIABLE dynamic ERROR_QUIET)
    if(dynamic MATCHES "Library soname: \\[([^]]+)\\]")
      set(soname ${CMAKE_MATCH_1})
    endif()
  endif()
  if(NOT soname)
    message(FATAL_ERROR "${library} has no SONAME to load it by")
  endif()
  set(${var} ${soname} PARENT_SCOPE)
endfunction()
drav_headers_of(drav_tiff_headers PkgConfig::TIFF)
drav_soname(DRAV_TIFF_SONAME ${pkgcfg_lib_TIFF_tiff})
drav_headers_of(drav_gif_headers drav_gif)
drav_soname(DRAV_GIF_SONAME ${GIF_LIBRARY})
drav_headers_of(drav_spirv_cross_headers PkgConfig::SPIRV_CROSS)
drav_soname(DRAV_SPIRV_CROSS_SONAME ${pkgcfg_lib_SPIRV_CROSS_spirv-cross-c-shared})
if(TARGET PkgConfig::JXR)
  drav_headers_of(drav_jxr_headers PkgConfig::JXR)
  drav_soname(DRAV_JXR_SONAME ${pkgcfg_lib_JXR_jxrglue})
endif()

# qoi ships as a single header; its implementation is compiled once in QelGraphics.
find_path(QOI_INCLUDE_DIR qoi.h PATH_SUFFIXES qoi REQUIRED)
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)

if(DRAV_TESTS AND NOT DRAV_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(DRAV_BENCH AND NOT DRAV_FUZZ)
  find_package(benchmark REQUIRED)
  # libsquish: a baseline of the block-decoder benchmark only (its pkg-config file has an empty
  # prefix, so it is found directly).
  find_library(SQUISH_LIBRARY squish)
  find_path(SQUISH_INCLUDE_DIR squish.h)
  if(SQUISH_LIBRARY AND SQUISH_INCLUDE_DIR)
    add_library(drav_squish INTERFACE)
    target_link_libraries(drav_squish INTERFACE ${SQUISH_LIBRARY})
    target_include_directories(drav_squish INTERFACE ${SQUISH_INCLUDE_DIR})
  endif()
  # libpng and TurboJPEG: baselines of the image-codec benchmark only.
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  pkg_check_modules(LIBPNG IMPORTED_TARGET libpng)
endif()

add_library(drav_qoi INTERFACE)
target_include_directories(drav_qoi INTERFACE ${QOI_INCLUDE_DIR})
add_library(drav_stb INTERFACE)
target_include_directories(drav_stb INTERFACE ${STB_INCLUDE_DIR})
