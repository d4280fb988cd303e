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
