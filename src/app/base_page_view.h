#pragma once
// The base of every page: it holds the request that created it and an ordered list of drawing
// objects, and routes painting, mouse, keys, forwarded answers ("QZ Message") and push
// notifications (message 1152) to them. It also carries the commands every page answers: the
// function keys of the menus, "联动" and the page font.
//
// Painting fills the clip box with the page background (palette colour 87 for board-like pages and
// rankings, colour 1 otherwise), runs the page's own drawing, then draws each object whose
// needs-drawing test passes, in list order. The front end paints into an off-screen image and
// copies it to the window in one operation, so the steps never flicker on the screen. Printing
// runs the same steps straight on the printer, scaled to the paper (app/page_printing.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/draw_obj.h"
#include "app/page_request.h"
#include "app/sys_control.h"
#include "app/view.h"
#include "market/code_records.h"

namespace qz {

class HostServices;

// Commands every page answers.
constexpr uint32_t kCmdKeyEsc = 32902;      // "后退(Esc)": Esc to the main frame
constexpr uint32_t kCmdKeyPageUp = 32903;   // the keys below go to the focused page
constexpr uint32_t kCmdKeyPageDown = 32904;
constexpr uint32_t kCmdKeyHome = 32905;
constexpr uint32_t kCmdKeyEnd = 32906;
constexpr uint32_t kCmdKeyF5 = 32907;
constexpr uint32_t kCmdKeyF8 = 32908;
constexpr uint32_t kCmdKeyF10 = 32909;
constexpr uint32_t kCmdPageFont = 33139;      // "当前窗口字体设置"
constexpr uint32_t kCmdPageFontLarger = 33165;  // "当前窗口字体扩大"
constexpr uint32_t kCmdPageFontSmaller = 33166;  // "当前窗口字体缩小"
constexpr uint32_t kCmdLinking = 35361;       // "联动"

// Page fonts stop growing above this height and shrinking at or below the other.
inline constexpr int kPageFontMaxPixels = 40;
inline constexpr int kPageFontMinPixels = 9;

// What a page needs from where it lives. Unset members do nothing (and the linking switch reads
// as off); a null sysControl means the process-wide one.
struct PageEnvironment {
  CSysControl* sysControl = nullptr;
  HostServices* host = nullptr;
  std::function<bool()> linkingSwitch;             // the global window-linking switch
  std::function<void(uint32_t key)> frameKey;      // a key for the main frame
  std::function<void(CBasePageView& page)> activate;  // the page becomes its pane's active page
};

class CBasePageView : public CView {
 public:
  CBasePageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment = {});
  ~CBasePageView() override;

  const PageRequest& request() const { return m_request; }
  PageRequest& request() { return m_request; }
  uint16_t pageType() const { return m_request.pageType; }
  const PageEnvironment& environment() const { return m_env; }
  void setEnvironment(PageEnvironment environment) { m_env = std::move(environment); }
  CSysControl& sysControl() const;

  // Set when the page could not start (the navigation reads it and goes back).
  bool failedToStart() const { return m_failedToStart; }
  void setFailedToStart(bool failed) { m_failedToStart = failed; }
  // Runs once the navigation has put the page into its pane (it has its area): the page asks for
  // its data here, and sets the failed flag when it cannot.
  virtual void startPage() {}
  // Shows another instrument in place of its own (the minute and K-line charts of a security);
  // the base takes the instrument into its request and redraws.
  virtual void retarget(const CodeRef& instrument);

  // ---- drawing objects, in list order
  CDrawObj* addObject(std::unique_ptr<CDrawObj> object);
  std::unique_ptr<CDrawObj> removeObject(const CDrawObj* object);
  size_t objectCount() const { return m_objects.size(); }
  CDrawObj* objectAt(size_t i) const { return i < m_objects.size() ? m_objects[i].get() : nullptr; }

  // ---- fonts
  // The page's font number (0 until it gets a font of its own or a screen file gives it one).
  uint16_t fontNumber() const { return m_fontNumber; }
  void setFontNumber(uint16_t number) { m_fontNumber = number; }
  bool hasOwnFont() const;
  // Its own font when it has one, else font 18.
  FontSpec pageFont() const;
  // Replaces (or creates) the page's own font and lays the page out again.
  void setPageFont(const FontSpec& font);
  // One pixel larger (+1) or smaller (-1); false when the limit stops it.
  bool stepPageFont(int delta);

  // ---- what a screen file keeps of the page beyond its request and font (the multi-contract
  // view's settings); pages that keep nothing more answer empty.
  virtual std::string screenSettings() const { return {}; }
  virtual void restoreScreenSettings(std::string_view settings) { (void)settings; }

  // ---- background
  static uint32_t backgroundColourId(uint16_t pageType);
  Colour backgroundColour() const;

  // ---- invalidation: the union of the areas asked for since the last take
  void invalidateRect(const Rect& area);
  Rect takeInvalidRect();

  // ---- CView
  void onDraw(Canvas& canvas) final;
  bool onKeyDown(uint32_t key, uint32_t modifiers) override;
  bool onChar(const std::string& text) override;
  void onMouse(const MouseEvent& event) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  void onFocus() override;
  int64_t onMessage(const Message& message) override;

  // The routes, callable directly (the frame's dispatch and tests use them).
  void routeAnswer(const TransportEvent& event);
  // lParam 0: after a push packet; lParam 1: the first update after the page was created.
  void routePushUpdate(int64_t lParam);
  // The palette or a display setting changed: lay out again (spacing, grid) and redraw.
  virtual void displaySettingsChanged() {
    layoutObjects();
    invalidate();
  }
  // Checks change highlights against the seconds clock (the main frame's one-second tick); the
  // base has none.
  virtual void checkHighlights(int64_t now) { (void)now; }

 protected:
  // The page's own drawing, between the background and the objects.
  virtual void drawPage(Canvas& canvas, const Rect& clip) {
    (void)canvas;
    (void)clip;
  }
  // Lays the objects out for the current client rectangle and font.
  virtual void layoutObjects() {}
  void onSize() override { layoutObjects(); }

 private:
  bool sendKeyToPage(uint32_t key);

  PageRequest m_request;
  PageEnvironment m_env;
  std::vector<std::unique_ptr<CDrawObj>> m_objects;
  uint16_t m_fontNumber = 0;
  bool m_failedToStart = false;
  Rect m_invalid;
  uint32_t m_qzMessage;
};

}  // namespace qz
