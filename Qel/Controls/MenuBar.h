#pragma once
// The strip of menu titles at the top of a window. Each title shows its label and opens its descriptor's
// page in a floating window of its own, directly below the title; the page and its rows are built when the
// menu first opens, so a window whose menus stay closed lays out none of their labels. A press on a title opens its page; while
// a page is open, moving onto another title switches pages; releasing on an enabled row runs the row's
// command; a second click on the open title, a press outside the pages or the window losing the focus
// closes the menu.
#include <cstdint>
#include <string>
#include <vector>

#include "Qel/Areas/View.h"
#include "QelCore/Object.h"

namespace qel {

class ActionItem;
class BasicView;
class Frame;
class HLayout;
class MenuBar;
class MenuPage;
class MenuPageDescriptor;
class Texture2D;
struct Event;
struct TextBlock;

class MenuTitle : public Object {
  QEL_OBJECT_TYPE(MenuTitle, Object)

 public:
  MenuTitle(const std::string& label, MenuBar* bar, MenuPageDescriptor* descriptor);
  ~MenuTitle() override;

  const std::string& GetLabel() const { return label_; }
  Texture2D* GetLabelTexture() const { return label_texture_.Get(); }
  BasicView* GetView() const { return view_.Get(); }
  Frame* GetFrame() const { return frame_.Get(); }
  // The descriptor's page, built into the title's frame on the first call (null without a descriptor).
  MenuPage* GetPage();
  // Whether the page was built; builds nothing.
  bool HasPage() const { return page_.Get() != nullptr; }
  MenuPageDescriptor* GetDescriptor() const { return descriptor_; }

 private:
  std::string label_;
  ObjectWeakRef<MenuBar> bar_;
  bool page_built_ = false;
  TextBlock* text_block_ = nullptr;
  ObjectRef<Texture2D> label_texture_;
  ObjectRef<BasicView> view_;
  ObjectRef<Frame> frame_;
  ObjectWeakRef<MenuPage> page_;
  // One reference, taken by the title.
  MenuPageDescriptor* descriptor_ = nullptr;
};

class MenuBar : public View {
  QEL_OBJECT_TYPE(MenuBar, View)

 public:
  static constexpr int32_t kHeight = 23;
  static constexpr int32_t kMaximumRows = 10;

  explicit MenuBar(const char* file = nullptr, int line = 0);
  ~MenuBar() override;

  // Ignores a null descriptor and one that another title already serves.
  void AddMenu(const std::string& label, MenuPageDescriptor* descriptor);

  size_t GetTitleCount() const { return titles_.size(); }
  MenuTitle* GetTitle(size_t index) const { return index < titles_.size() ? titles_[index].Get() : nullptr; }
  bool IsOpen() const { return open_; }
  bool IsPressed() const { return pressed_; }
  MenuTitle* GetCurrentTitle() const { return current_; }
  // The rectangle a title's page frame gets, from the title view at (x, y); builds the page.
  Geometry ComputePageGeometry(MenuTitle* title, int32_t x, int32_t y) const;

  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;

 private:
  friend class MenuTitle;
  // The bar hears the choices and dismissals of a page its title just built.
  void ConnectPage(MenuPage* page);
  MenuTitle* FindTitle(const BasicView* view) const;
  void CloseCurrentPage();
  void OpenPage(MenuTitle* title, int32_t x, int32_t y);
  void UngrabPointer();

  void OnTitlePress(int x, int y, unsigned long buttons, unsigned long keys, BasicView* view);
  void OnTitleRelease(int x, int y, unsigned long buttons, unsigned long keys, BasicView* view);
  void OnTitleEnter(int x, int y, unsigned long buttons, unsigned long keys, BasicView* view);
  void OnTitleLeave(int x, int y, unsigned long buttons, unsigned long keys);
  void OnDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnFocusLost();
  void OnEventDispatched(const Event& event);
  // Heard before the release is routed, in window coordinates.
  void OnOpeningRelease(int x, int y);
  void OnChoice(MenuPage* page, ActionItem* item);
  void OnDismissed();
  void OnPressedOutside(MenuPage* page);

  std::vector<ObjectRef<MenuTitle>> titles_;
  HLayout* layout_ = nullptr;
  bool open_ = false;
  // One of titles_, which live as long as the bar; a plain pointer, so that opening connects nothing.
  MenuTitle* current_ = nullptr;
  bool pressed_ = false;
};

}  // namespace qel
