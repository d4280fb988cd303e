#pragma once
// Every fixed source site of the toolkit in one table: the header path and line that the missing-global
// report names for each global's accessor, and the creation sites that some factories pass on in place
// of their caller's. They are names, not places in our files: each stays as the reports have always
// written it, separators included, whatever the file is called or wherever the line moves.
namespace qel {

struct SourceSite {
  const char* file;
  int line;
};

namespace sites {

// Accessors of the core globals (their missing-global reports).
inline constexpr SourceSite kGlobalData{"QelCore\\Platform", 56};
inline constexpr SourceSite kObjectStats{"QelCore\\Object", 50};
inline constexpr SourceSite kNullOutput{"QelCore\\OutputDevice", 56};
inline constexpr SourceSite kLogFileOutput{"QelCore\\OutputDevice", 64};
inline constexpr SourceSite kVisualOutputConsole{"QelCore\\OutputDevice", 103};
inline constexpr SourceSite kPrintfOutputConsole{"QelCore\\OutputDevice", 118};
inline constexpr SourceSite kLogOutputRedirector{"QelCore\\OutputDevice", 132};
inline constexpr SourceSite kProcess{"QelCore\\OSWin32", 31};
inline constexpr SourceSite kUniqueIndex{"QelCore/NUniqueIndex", 14};
inline constexpr SourceSite kFileManager{"QelCore/FileManager/NFileManagerWindows", 77};

// Accessors of the graphics globals.
inline constexpr SourceSite kRenderingStats{"QelGraphics/RunTimeStats", 31};
inline constexpr SourceSite kGraphicsResources{"QelGraphics/QelGraphicsResources", 33};

// Device textures whose factories name their own header whatever the caller gives.
inline constexpr SourceSite kTexture2DArray{"QelGraphics/IOpenGLTexture2DArray", 34};
inline constexpr SourceSite kVolumeTexture{"QelGraphics/IOpenGLVolumeTexture", 85};

// Copies of texture resources (Clone): Texture2D, Texture2DSparse, and every other kind.
inline constexpr SourceSite kTexture2DClone{"QelGraphics/GLTextureResourceManager", 189};
inline constexpr SourceSite kTexture2DSparseClone{"QelGraphics/GLTextureResourceManager", 405};
inline constexpr SourceSite kTextureClone{"QelGraphics/GLTextureResourceManager", 80};

// Resources made without a site of their own (buffers, vertex arrays, frame buffers, device copies).
inline constexpr SourceSite kUndefined{"<undefined>", 0};

}  // namespace sites
}  // namespace qel
