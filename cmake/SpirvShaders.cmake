# SPIR-V files of the Vulkan passes, compiled from GLSL at build time with glslangValidator and checked
# with spirv-val; a file that fails the check is not left behind, so the next build tries again.
#
# The stage and the entry point come from the file name, "spirv_<stage>_<shader>[@<entry>].spv" (stage vs,
# ps or cs): the GLSL's main becomes the named entry point.
find_program(DRAV_GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(DRAV_SPIRV_VAL spirv-val REQUIRED)

set(DRAV_SPIRV_TARGET_ENV vulkan1.2)

# drav_spirv_command(OUTPUT SOURCE DEFINITIONS): the rule that makes one file.
function(drav_spirv_command output source definitions)
  get_filename_component(name ${output} NAME)
  if(NOT name MATCHES "^spirv_(vs|ps|cs)_[^@]+(@([A-Za-z_][A-Za-z0-9_]*))?\\.spv$")
    message(FATAL_ERROR "${name} is not a SPIR-V file name of the form spirv_<stage>_<shader>[@<entry>].spv")
  endif()
  set(stage_vs vert)
  set(stage_ps frag)
  set(stage_cs comp)
  set(stage ${stage_${CMAKE_MATCH_1}})
  set(entry ${CMAKE_MATCH_3})
  set(args -V --target-env ${DRAV_SPIRV_TARGET_ENV} -S ${stage})
  if(entry)
    list(APPEND args -e ${entry} --source-entrypoint main)
  endif()
  separate_arguments(definitions UNIX_COMMAND "${definitions}")
  foreach(definition ${definitions})
    list(APPEND args -D${definition})
  endforeach()
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${DRAV_GLSLANG_VALIDATOR} -q ${args} -o ${output}.tmp ${source}
    COMMAND ${DRAV_SPIRV_VAL} --target-env ${DRAV_SPIRV_TARGET_ENV} ${output}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp ${output}
    DEPENDS ${source}
    COMMENT "Compiling ${name}"
    VERBATIM)
endfunction()

# drav_spirv_table(TARGET TABLE FOLDER): a target that makes every file of the table's folder that has a
# source, into the same folder below the build tree. The table is the one the code reads its file names
# from (QelGraphics/QuadShaders/SpirvFiles.def).
function(drav_spirv_table target table folder)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} rows REGEX "^DRAV_SPIRV_FILE\\(")
  set(outputs "")
  foreach(row ${rows})
    if(NOT row MATCHES "^DRAV_SPIRV_FILE\\([A-Za-z0-9_]+, *\"([^\"]*)\", *\"([^\"]*)\", *\"([^\"]*)\", *\"([^\"]*)\"\\)$")
      message(FATAL_ERROR "${table}: cannot read the row ${row}")
    endif()
    set(row_folder ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(source ${CMAKE_MATCH_3})
    set(definitions "${CMAKE_MATCH_4}")
    if(NOT row_folder STREQUAL folder OR source STREQUAL "")
      continue()
    endif()
    set(output ${PROJECT_BINARY_DIR}/${folder}/${name})
    drav_spirv_command(${output} ${PROJECT_SOURCE_DIR}/${source} "${definitions}")
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# drav_hlsl_spirv_command(OUTPUT SOURCE STAGE ENTRY [DEFINITIONS [INCLUDED]]): one entry of an HLSL file
# (stage vert, frag or comp) compiled to SPIR-V the way the Direct3D 12 layer's run-time compiler does it:
# registers b, t, s and u become bindings from 0, 16, 32 and 48, vertex inputs keep their semantics,
# constant buffers take HLSL offsets, and the entry point keeps its name. DEFINITIONS: "NAME=VALUE ..."
# given to the preprocessor; INCLUDED: files the source includes, which remake it too.
function(drav_hlsl_spirv_command output source stage entry)
  get_filename_component(dir ${output} DIRECTORY)
  get_filename_component(name ${output} NAME)
  set(defines "")
  set(included "")
  if(ARGC GREATER 5)
    set(included ${ARGV5})
  endif()
  if(ARGC GREATER 4)
    separate_arguments(definitions UNIX_COMMAND "${ARGV4}")
    foreach(definition ${definitions})
      list(APPEND defines -D${definition})
    endforeach()
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${DRAV_GLSLANG_VALIDATOR} -q -D -V -S ${stage} -e ${entry} ${defines} --hlsl-iomap --hlsl-offsets
            -fhlsl_functionality1 --shift-UBO-binding 0 --shift-texture-binding 16 --shift-ssbo-binding 16
            --shift-sampler-binding 32 --shift-UAV-binding 48 --shift-image-binding 48 -o ${output}.tmp ${source}
    COMMAND ${DRAV_SPIRV_VAL} ${output}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp ${output}
    DEPENDS ${source} ${included}
    COMMENT "Compiling ${name}"
    VERBATIM)
endfunction()

# drav_dxil_table(TARGET TABLE FOLDER): a target that makes every file of the table's folder, below the build
# tree. Rows: DRAV_DXIL_FILE(constant, "folder", "dxil_<shader>@<entry>.bin", "source", "stage", "definitions")
# with stage vert, frag or comp; the code reads its file names from the same table.
function(drav_dxil_table target table folder)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} rows REGEX "^DRAV_DXIL_FILE\\(")
  set(outputs "")
  foreach(row ${rows})
    if(NOT row MATCHES "^DRAV_DXIL_FILE\\([A-Za-z0-9_]+, *\"([^\"]*)\", *\"([^\"]*)\", *\"([^\"]*)\", *\"(vert|frag|comp)\", *\"([^\"]*)\"\\)$")
      message(FATAL_ERROR "${table}: cannot read the row ${row}")
    endif()
    set(row_folder ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(source ${CMAKE_MATCH_3})
    set(stage ${CMAKE_MATCH_4})
    set(definitions "${CMAKE_MATCH_5}")
    if(NOT row_folder STREQUAL folder)
      continue()
    endif()
    if(NOT name MATCHES "^dxil_[^@]+@([A-Za-z_][A-Za-z0-9_]*)\\.bin$")
      message(FATAL_ERROR "${name} is not a file name of the form dxil_<shader>@<entry>.bin")
    endif()
    set(output ${PROJECT_BINARY_DIR}/${folder}/${name})
    # The shared parts a source includes live beside it; a change to one remakes every row of the folder.
    get_filename_component(source_dir ${PROJECT_SOURCE_DIR}/${source} DIRECTORY)
    file(GLOB included CONFIGURE_DEPENDS ${source_dir}/*.hlsli)
    drav_hlsl_spirv_command(${output} ${PROJECT_SOURCE_DIR}/${source} ${stage} ${CMAKE_MATCH_1} "${definitions}"
                            "${included}")
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
