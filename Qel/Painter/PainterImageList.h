#pragma once
// The decoration images of a window thread's painter, by style; made on first use.
namespace qel {

class PainterImageList {
 public:
  PainterImageList() = default;
  PainterImageList(const PainterImageList&) = delete;
  PainterImageList& operator=(const PainterImageList&) = delete;
};

}  // namespace qel
