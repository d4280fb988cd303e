#pragma once
// A deck of layers: the children lie on top of each other and exactly one, the active layer, is drawn and
// given the mouse and the keyboard. Each child added as a layer keeps a small record: whether it takes the
// whole layout rectangle, or else its own place and size.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <sigc++/connection.h>

#include "Qel/Layouts/Layout.h"

namespace qel {

class MultiLayerLayout : public Layout {
  QEL_OBJECT_TYPE(MultiLayerLayout, Layout)

 public:
  struct LayeredChildProperties {
    bool expand = true;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    sigc::connection connection;
  };

  explicit MultiLayerLayout(const char* file = nullptr, int line = 0);
  ~MultiLayerLayout() override;

  // Nothing for null or an area that has a parent. The first layer becomes the active one.
  void AddLayer(Area* child, bool expand, int32_t x, int32_t y, int32_t width, int32_t height);
  // Both add an expanded layer; the placement arguments mean nothing in a deck.
  void AppendLayout(Layout* layout, int32_t stretch = 1, int32_t minor_position = MINOR_POSITION_START,
                    int32_t minor_size_policy = MINOR_SIZE_FULL, float percentage = 100.0f) override;
  void AppendView(View* view, int32_t stretch = 1, int32_t minor_position = MINOR_POSITION_START,
                  int32_t minor_size_policy = MINOR_SIZE_FULL, float percentage = 100.0f) override;
  // Only layers; removing the active one activates the first remaining child.
  void RemoveChild(Area* child) override;
  void RemoveLayer(Area* child) { RemoveChild(child); }
  void RemoveAllLayers();
  void Clear() override;

  int32_t GetLayerCount() const { return static_cast<int32_t>(GetChildCount()); }
  int32_t GetActiveLayerIndex() const { return active_index_; }
  Area* GetActiveArea() const { return active_area_; }
  // Clamped into the layers; the active index again changes nothing.
  void SetActiveLayer(int32_t index);
  void SetActiveArea(Area* area);
  const LayeredChildProperties* GetLayerProperties(const Area* child) const;

  // Sizes every layer, grows to the largest expanded one and answers how it compares with the layout.
  int32_t ComputeContentSize() override;
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  Area* FindKeyFocusTarget(KeyNavDirection direction) override;
  void CollectViews(std::vector<View*>& views) override;
  void DrawIfNeeded(GraphicsEngine& engine, bool force) override;
  // A layer's own draw requests stay with it: the deck draws only its active layer.
  void ChildRequestedRedraw(Area*) override {}

 private:
  void OnLayerVisibilityChanged(Area*, bool) { RequestRedraw(); }
  void DrawLayer(Area* child, GraphicsEngine& engine, bool force);
  int32_t IndexOf(const Area* child) const;

  std::map<const Area*, std::shared_ptr<LayeredChildProperties>> layers_;
  int32_t active_index_ = 0;
  Area* active_area_ = nullptr;
};

}  // namespace qel
