#pragma once
// The texts the shader-compile worker adds around a pass source, and its way of parsing one.
#include <memory>
#include <string>

#include "Composition/DravContext.h"

namespace dravolith {

// The block put in front of a source that declares none: the common built-in uniforms and four 2D
// samplers.
const std::string& GetDefaultDefinitionBlock();

// Appended after a pass source: the fragment output and a main that calls the pass's
// "mainImage(out vec4 fragColor, in vec2 fragCoord)".
const std::string& GetMainWrapper();

// Sets the source and parses it; when the parse found no block and no error, parses it again with the
// default block in front. Returns dvxparse's result.
int ParsePassSource(DravContext* context, const std::string& name, const std::string& path,
                    const std::string& source);

// A pass source as the compile worker takes it: the main wrapper appended, the default block put in front
// when it declares none. The context when it parsed without error and met the end of a block, else null.
std::unique_ptr<DravContext> ParseWrappedPassSource(const std::string& name, const std::string& path,
                                                    const std::string& text);

}  // namespace dravolith
