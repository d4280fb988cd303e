# Shader sources of a folder, compiled into the library as one table of named texts, so that the program
# needs no resource path for its shaders.
#
# Included by a CMakeLists: drav_embed_shaders(target [DIR d] [PATTERNS p...] [HEADER h] [NAMESPACE n]
# [OUTPUT_NAME f]) adds the generated table to the target and regenerates it whenever a source changes; the
# defaults are the GLSL files beside this script, declared in QelGraphics/Engine/OpenGL/ShaderSources.h.
# Run with -P (SHADER_DIR, PATTERNS, HEADER, NAMESPACE, OUTPUT set): writes the table.

set(DRAV_SHADER_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(drav_embed_shaders target)
  cmake_parse_arguments(ARG "" "DIR;HEADER;NAMESPACE;OUTPUT_NAME" "PATTERNS" ${ARGN})
  get_filename_component(dir ${DRAV_SHADER_EMBED_SCRIPT} DIRECTORY)
  if(ARG_DIR)
    set(dir ${ARG_DIR})
  endif()
  if(NOT ARG_PATTERNS)
    set(ARG_PATTERNS *.vert *.frag *.comp)
  endif()
  if(NOT ARG_HEADER)
    set(ARG_HEADER QelGraphics/Engine/OpenGL/ShaderSources.h)
  endif()
  if(NOT ARG_NAMESPACE)
    set(ARG_NAMESPACE qel)
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME EmbeddedShaders.cpp)
  endif()
  list(TRANSFORM ARG_PATTERNS PREPEND ${dir}/ OUTPUT_VARIABLE globs)
  file(GLOB shaders CONFIGURE_DEPENDS ${globs})
  string(REPLACE ";" "|" patterns "${ARG_PATTERNS}")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT_NAME})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSHADER_DIR=${dir} "-DPATTERNS=${patterns}" -DHEADER=${ARG_HEADER}
            -DNAMESPACE=${ARG_NAMESPACE} -DOUTPUT=${output} -P ${DRAV_SHADER_EMBED_SCRIPT}
    DEPENDS ${shaders} ${DRAV_SHADER_EMBED_SCRIPT}
    COMMENT "Embedding the shaders of ${dir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OUTPUT)
  string(REPLACE "|" ";" PATTERNS "${PATTERNS}")
  list(TRANSFORM PATTERNS PREPEND ${SHADER_DIR}/ OUTPUT_VARIABLE globs)
  file(GLOB shaders RELATIVE ${SHADER_DIR} ${globs})
  list(SORT shaders)
  set(text "// Generated from the shader files of ${SHADER_DIR}; edit those.\n")
  string(APPEND text "#include \"${HEADER}\"\n\n")
  string(APPEND text "namespace ${NAMESPACE} {\nnamespace {\n\n")
  string(APPEND text "struct EmbeddedShader {\n  std::string_view name;\n  std::string_view source;\n};\n\n")
  string(APPEND text "constexpr EmbeddedShader kShaders[] = {\n")
  foreach(name ${shaders})
    file(READ ${SHADER_DIR}/${name} source)
    string(FIND "${source}" ")glsl\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${name} holds the raw-string delimiter )glsl\"")
    endif()
    string(APPEND text "    {\"${name}\", R\"glsl(${source})glsl\"},\n")
  endforeach()
  string(APPEND text "};\n\n}  // namespace\n\n")
  string(APPEND text "std::string_view FindShaderSource(std::string_view name) {\n")
  string(APPEND text "  for (const EmbeddedShader& shader : kShaders) {\n")
  string(APPEND text "    if (shader.name == name) return shader.source;\n  }\n  return {};\n}\n\n")
  string(APPEND text "}  // namespace ${NAMESPACE}\n")
  # Written only when it changes, so that an unchanged table is not compiled again.
  file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
endif()
