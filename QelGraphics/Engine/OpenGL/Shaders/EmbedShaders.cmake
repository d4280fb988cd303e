# The GLSL sources of this folder, compiled into the library as one table of named texts, so that the
# program needs no resource path for its shaders.
#
# Included by a CMakeLists: drav_embed_shaders(target) adds the generated table to the target and
# regenerates it whenever a source changes. Run with -P (SHADER_DIR, OUTPUT set): writes the table.

set(DRAV_SHADER_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(drav_embed_shaders target)
  get_filename_component(dir ${DRAV_SHADER_EMBED_SCRIPT} DIRECTORY)
  file(GLOB shaders CONFIGURE_DEPENDS ${dir}/*.vert ${dir}/*.frag ${dir}/*.comp)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedShaders.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSHADER_DIR=${dir} -DOUTPUT=${output} -P ${DRAV_SHADER_EMBED_SCRIPT}
    DEPENDS ${shaders} ${DRAV_SHADER_EMBED_SCRIPT}
    COMMENT "Embedding the OpenGL shaders"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OUTPUT)
  file(GLOB shaders RELATIVE ${SHADER_DIR} ${SHADER_DIR}/*.vert ${SHADER_DIR}/*.frag ${SHADER_DIR}/*.comp)
  list(SORT shaders)
  set(text "// Generated from the GLSL files beside EmbedShaders.cmake; edit those.\n")
  string(APPEND text "#include \"QelGraphics/Engine/OpenGL/ShaderSources.h\"\n\n")
  string(APPEND text "namespace qel {\nnamespace {\n\n")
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
  string(APPEND text "}  // namespace qel\n")
  # Written only when it changes, so that an unchanged table is not compiled again.
  file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
endif()
