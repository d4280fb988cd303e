#pragma once
// The boundary of the module that holds every call into the OpenEXR library. The viewer loads it with
// the first OpenEXR file it reads, so a start that meets none maps none of the library's parts. Only
// plain C crosses it: bytes come in through a read function, the header goes out as plain records,
// pixels go straight into the caller's buffers, and a failure is a text; the module catches every
// exception of the library inside.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The file's bytes: read_at copies `bytes` bytes at `offset` into `into`, nonzero when they were all there.
typedef struct DravExrSource {
  void* context;
  int64_t size;
  int (*read_at)(void* context, int64_t offset, void* into, int64_t bytes);
} DravExrSource;

typedef struct DravExrChannel {
  const char* name;     // the full name in the file
  int32_t pixel_type;   // as the library numbers them: 0 UINT, 1 HALF, 2 FLOAT
  int32_t x_sampling;
  int32_t y_sampling;
} DravExrChannel;

// The first part's header; the texts stay valid until the file is closed.
typedef struct DravExrHeader {
  int32_t min_x, min_y, max_x, max_y;  // the data window, both corners included
  int32_t channel_count;
  const DravExrChannel* channels;  // in the library's order (by name)
  float luminance_weights[3];      // of the file's chromaticities
} DravExrHeader;

// One channel into the caller's memory: `data` receives the data window's first sample.
typedef struct DravExrSlice {
  const char* name;
  int32_t pixel_type;
  uint8_t* data;
  uint64_t x_stride;
  uint64_t y_stride;
  int32_t x_sampling;
  int32_t y_sampling;
} DravExrSlice;

typedef struct DravExrFile DravExrFile;

// Opens a file whose magic number, version and flags (`version`, the second four bytes) were checked and
// whose attributes fit the file. Every part's header is checked against the file's size, and the first
// part's pixels and chunks against `decoded_bytes_limit`, before the library sizes anything.
// Null with the reason in `error` (cut to `error_size` bytes, always ended) when it cannot be read.
DravExrFile* DravExrOpen(const DravExrSource* source, int32_t version, int64_t decoded_bytes_limit,
                         DravExrHeader* header, char* error, size_t error_size);
// Reads the slices in one pass through the first part's pixels; zero with the reason in `error` when it
// fails. The source given to DravExrOpen must still be readable.
int DravExrRead(DravExrFile* file, const DravExrSlice* slices, int32_t count, char* error, size_t error_size);
void DravExrClose(DravExrFile* file);

#ifdef __cplusplus
}
#endif
