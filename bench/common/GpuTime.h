#pragma once
// The GPU time of one piece of drawing, read from a GL_TIME_ELAPSED query, so a benchmark times the device
// and not the driver's queueing.

#include <GL/glew.h>

#include <utility>

namespace qel::bench {

template <class Work>
double GpuSeconds(GLuint query, Work&& work) {
  glBeginQuery(GL_TIME_ELAPSED, query);
  std::forward<Work>(work)();
  glEndQuery(GL_TIME_ELAPSED);
  GLuint64 nanoseconds = 0;
  glGetQueryObjectui64v(query, GL_QUERY_RESULT, &nanoseconds);
  return static_cast<double>(nanoseconds) * 1e-9;
}

}  // namespace qel::bench
