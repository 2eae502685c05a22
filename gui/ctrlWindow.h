// The base of every window and control. A window without a parent, or one
// made independent, owns a native window; every other is windowless and
// draws into a bitmap of its own that is composited into its parent.
//
// Threads: the GUI thread (the creator of the first native window) runs
// every window procedure, paint, handler and all posted work. From
// other threads only RunInUIThread, Invalidate, InvalidateTree,
// LayoutRequest, Show, Hide, Destroy of a native window, IsUIThread and the
// atomic state and style words may be used.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/Canvas.h"

class settingsStore;

class ctrlWindow : public Canvas {
public:
  enum class MouseEv : uint8_t {
    Move,
    Wheel,
    LeftDown,
    LeftUp,
    LeftDouble,
    MiddleDown,
    MiddleUp,
    MiddleDouble,
    RightDown,
    RightUp,
    RightDouble
  };
  enum class KeyEv : uint8_t { Char, KeyDown, KeyUp };

  // Creation flags (fixed at construction).
  static constexpr unsigned FlagAutoSize = 0x01;
  static constexpr unsigned FlagDPIAware = 0x02;
  static constexpr unsigned FlagOwnStyles = 0x04; // style bits 0x80 and up invalidate
  static constexpr unsigned FlagKeepsCapture = 0x08;
  static constexpr unsigned FlagHideOnClose = 0x10; // and a modal loop does not delete
  static constexpr unsigned FlagIndependent = 0x20;
  static constexpr unsigned FlagToolWindow = 0x40;
  static constexpr unsigned FlagFramed = 0x80;

  // Style bits.
  static constexpr unsigned StyleTopmost = 0x01;
  static constexpr unsigned StyleFocusable = 0x02;
  static constexpr unsigned StyleFollowWidth = 0x04;
  static constexpr unsigned StyleFollowHeight = 0x08;
  static constexpr unsigned StyleFollowRight = 0x10;
  static constexpr unsigned StyleFollowBottom = 0x20;
  static constexpr unsigned StyleMaximizeAtShow = 0x40;

  // State bits.
  static constexpr unsigned StateChildrenChanged = 0x01;
  static constexpr unsigned StateClosing = 0x02;
  static constexpr unsigned StateDirty = 0x04;
  static constexpr unsigned StateChildDirty = 0x08;
  static constexpr unsigned StateLayoutPending = 0x10;
  static constexpr unsigned StateNeverShown = 0x20;
  static constexpr unsigned StateInProc = 0x40;
  static constexpr unsigned StateMaximized = 0x80;
  static constexpr unsigned StateMinimized = 0x100;
  static constexpr unsigned StateNewTarget = 0x200;
  static constexpr unsigned StatePainting = 0x800;
  static constexpr unsigned StateRepaintRequested = 0x1000;
  static constexpr unsigned StateModal = 0x2000;
  static constexpr unsigned StateVisible = 0x4000;

  // Frame options (framed native windows).
  static constexpr uint8_t FrameClosable = 0x01;
  static constexpr uint8_t FrameMaximizeBox = 0x02;
  static constexpr uint8_t FrameMaximizable = 0x04;
  static constexpr uint8_t FrameMinimizeBox = 0x08;
  static constexpr uint8_t FrameResizable = 0x20;

  // OnEvent codes of the toolkit; classes raise 5 and up.
  static constexpr int EventTab = 0;
  static constexpr int EventLeftPress = 1;
  static constexpr int EventPainted = 2;
  static constexpr int EventRightPress = 3;
  static constexpr int EventResized = 4;

  ctrlWindow(ctrlWindow* parent, int x, int y, unsigned width, unsigned height, unsigned flags);
  ctrlWindow(ctrlWindow* parent, unsigned flags);

  // ---- Virtual operations, in this order (the first seven are Canvas's) ----

  // Shares an ancestor's brush of the same colour and opacity when one
  // exists.
  void Brush(ID2D1Brush* shared) override;
  // Shares an ancestor's text format of the same font when one exists; made
  // at the UI scale.
  void TextFormat(IDWriteTextFormat* shared) override;
  ~ctrlWindow() override;
  void ColourSet(COLORREF colour) override;
  // Children first.
  void ReleaseResources() override;
  // len 0: up to the terminating zero; no clip: the client rectangle.
  void TextDraw(const RECT* box, const char* text, uint8_t flags, size_t len,
                const RECT* clip) override;
  // Own family, else the parent's, else the theme's.
  const char* FontName() const override;
  virtual void Activated(bool active);
  // A close request (system close command, a page's close button).
  virtual void Close();
  virtual void GestureBegin() {}
  virtual void GestureEnd() {}
  virtual void GesturePan(bool /*begin*/) {}
  virtual void Moved() {}
  // Shown, hidden, minimized, maximized or restored.
  virtual void StateChanged() {}
  // A child's caption or enabled state changed (a parent that draws them,
  // such as a tab strip, repaints).
  virtual void ChildChanged(ctrlWindow* /*child*/) {}
  // A windowless child is destroyed and about to leave the child list,
  // where it still is; one that left during a pass is named again at its
  // deletion, no longer listed then. Bookkeeping only: no handler may run.
  virtual void ChildLeaving(ctrlWindow* /*child*/) {}
  virtual bool DoOnEvent(int code);
  virtual void MouseEvent(MouseEv kind, int keys, int wheel);
  // Border and background; classes call it first and draw inside Client().
  virtual void Paint();
  virtual void SizeSet(unsigned width, unsigned height);
  virtual LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam);
  virtual COLORREF BackColour();
  virtual COLORREF ChildBackColour(int code);
  // Places the children; runs at the end of a paint when a layout is
  // pending.
  virtual void Layout() {}
  virtual void Enable(bool enable);
  virtual void Focused(bool gained);
  virtual COLORREF FrameColour();
  virtual void BorderWidthSet(unsigned width);
  virtual bool KeyEvent(KeyEv kind, unsigned code);
  virtual void Show();
  virtual void WidthSet(unsigned width);

  // ---- Tree ----

  // This window when native, else the nearest ancestor that is.
  ctrlWindow* TopWindow();
  // 0 = head: paints first, lies beneath the others; past the end appends.
  void ChildOrderSet(ctrlWindow* child, size_t position);
  bool IsVisible() const;
  bool IsEnabled() const;
  bool IsDPIAware();
  bool IsNative() const { return native_; }
  ctrlWindow* Parent() const { return parent_; }
  ctrlWindow* FirstChild() const { return firstChild_; }
  ctrlWindow* NextSibling() const { return nextSibling_; }
  ctrlWindow* FirstOwned() const { return firstOwned_; }
  // Liveness token: expires when the destructor starts. Work and ticks that
  // refer to a control hold it instead of trusting a raw pointer.
  std::weak_ptr<const void> Life() const { return life_; }

  // ---- Geometry ----

  void PositionSet(int x, int y, unsigned width, unsigned height, bool force);
  void HeightSet(unsigned height);
  void WidthLimitsSet(unsigned minimum, unsigned maximum);
  void HeightLimitsSet(unsigned minimum, unsigned maximum);
  static unsigned BorderSize(uint8_t style, unsigned width);
  void Center();
  // (x, y) in this window's coordinates becomes a screen point; the work
  // area of its monitor comes back with right and bottom inclusive.
  bool ScreenWorkArea(int& x, int& y, RECT& area);
  int X() const { return x_; }
  int Y() const { return y_; }
  unsigned MinWidth() const { return minWidth_; }
  unsigned MaxWidth() const { return maxWidth_; }
  unsigned MinHeight() const { return minHeight_; }
  unsigned MaxHeight() const { return maxHeight_; }
  int RestoreX() const { return restoreX_; }
  int RestoreY() const { return restoreY_; }
  unsigned RestoreWidth() const { return restoreWidth_; }
  unsigned RestoreHeight() const { return restoreHeight_; }
  // The size the last paint measured; owners' layouts read it.
  unsigned ContentWidth() const { return contentWidth_; }
  unsigned ContentHeight() const { return contentHeight_; }
  const RECT& Client() const { return client_; }

  // ---- Appearance and state ----

  void CaptionSet(const char* text);
  const std::string& Caption() const { return caption_; }
  void StyleSet(unsigned bits);
  void StyleClear(unsigned bits);
  void FrameOptionsSet(uint8_t set, uint8_t clear);
  // Colour codes: see BackColour and FrameColour. Store and invalidate when
  // changed.
  void BackColourSet(int32_t colour);
  void FrameColourSet(int32_t colour);
  void BorderStyleSet(uint8_t style);
  int32_t BackColourCode() const { return backColour_; }
  int32_t FrameColourCode() const { return frameColour_; }
  uint8_t BorderStyle() const { return borderStyle_; }
  unsigned BorderWidth() const { return borderWidth_; }
  unsigned Flags() const { return flags_; }
  unsigned Style() const { return style_.load(); }
  unsigned State() const { return state_.load(); }
  uint8_t FrameOptions() const { return frameOptions_; }
  bool IsActive() const { return active_; }
  bool IsEnabledSelf() const { return enabled_.load() != 0; }
  HWND Handle() const { return hwnd_; }
  // When the pending repaint was requested (steady clock, ns).
  int64_t RepaintTime() const { return repaintTime_.load(); }
  // 0 keeps the control out of the Tab order.
  void TabIndexSet(unsigned index) { tabIndex_ = index; }
  unsigned TabIndex() const { return tabIndex_; }

  // ---- Geometry settings (ctrlWindowSettingsWin.cpp) ----

  // Position, size and maximized state of a native window: read from the
  // store and applied, or written. Values out of range count as missing.
  void SettingsLoad(settingsStore& store);
  void SettingsSave(settingsStore& store);

  // ---- Showing, enabling, focus ----

  void Hide();
  void Restore();
  // Maximizes now, or at the first Show when never shown.
  void Maximize();
  void FocusSet();
  // This window's top window activated again (a box or form it opened has
  // closed): the keys go back to the control of it that had them, or to
  // this window when none can take them.
  void FocusBack();
  void FocusNext();

  // ---- Painting ----

  // Lock-free, any thread. self false only marks the way up.
  void Invalidate(bool self = true);
  // Invalidate calls made on the GUI thread so far, wrapping: a window
  // that holds its paints back tells by it whether the input it handled
  // changed anything. GUI thread.
  static uint32_t UIInvalidations();
  void InvalidateTree(bool self = true);
  // Lock-free, any thread; returns the native window.
  ctrlWindow* LayoutRequest();
  // whole: the parent's surface under this window was drawn again (or what
  // lies beneath it changed), so all of it is composited, not only what
  // this pass repainted.
  void Render(bool whole = true);
  void PaintBegin();
  void ColourSet(COLORREF colour, bool dimIfDisabled);
  void BorderDraw(uint8_t style, unsigned width, COLORREF colour, RECT* rect);
  // Clipped to the client rectangle.
  void RectFill(const RECT& rect);
  void RectFill(float left, float top, float right, float bottom);
  void DropArrowDraw();

  // ---- Input ----

  void MouseDispatch(MouseEv kind, unsigned keys, int x, int y, int wheel);
  void MouseCapture();
  bool MouseCaptured();
  void MouseRelease();
  void CursorSet(uint8_t kind);
  // The gesture part of WM_GESTURE once GetGestureInfo has filled `info`.
  // Returns true when the message is handled (no default processing).
  bool GestureDispatch(const GESTUREINFO& info);
  ctrlWindow* CaptureOwner() const { return captureOwner_; }
  ctrlWindow* GestureTarget() const { return gestureTarget_; }

  // ---- Message loop, posted work, closing, modal loops ----

  static bool IsUIThread();
  // Runs the callback on the GUI thread: post true always in a later loop
  // turn; post false at once on the GUI thread, else blocking the caller
  // until the GUI thread has run it. Posted work survives the absence of
  // native windows: it runs at the next loop step.
  static void RunInUIThread(std::function<void()> callback, bool post);
  // The same, but the work is dropped when `control` has been destroyed by
  // the time it would run.
  static void RunInUIThread(const ctrlWindow* control, std::function<void()> callback, bool post);
  static LRESULT CALLBACK WndProcStatic(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void MessagesProcess();
  static bool MessageLoopStep(bool wait);
  // Posted work queued and not yet run (any thread).
  static size_t PostedPending();

  void Destroy();
  // Deletes the window the way the toolkit does: ticks and posted work
  // that name it stop before any part of it is torn down.
  void Delete();
  bool ModalCancelTree();
  int ShowModal(bool resetResult);
  // A nonzero result ends a running modal loop.
  void ModalResultSet(int result);
  int ModalResult() const { return modalResult_.load(); }

  std::function<bool(int code)> OnEvent;
  std::function<void()> OnDoubleClick;

protected:
  std::atomic<int64_t> repaintTime_{0}; // steady clock, ns; native windows
  ctrlWindow* gestureTarget_ = nullptr;
  ctrlWindow* captureOwner_ = nullptr;
  uint32_t flags_ = 0;
  std::atomic<int32_t> modalResult_{-1};
  std::atomic<uint32_t> style_{0};
  uint8_t frameOptions_ = 0;
  bool active_ = false;
  std::atomic<uint8_t> enabled_{1};
  uint8_t borderStyle_ = 0;
  uint32_t contentHeight_ = 0;
  uint32_t contentWidth_ = 0;
  int32_t backColour_ = -1;
  RECT client_{};
  int32_t frameColour_ = -1;
  uint32_t borderWidth_ = 1;
  uint32_t maxHeight_ = 0;
  uint32_t minHeight_ = 0;
  int32_t x_ = 0;
  uint32_t restoreHeight_ = 0;
  int32_t restoreX_ = 0;
  int32_t restoreY_ = 0;
  uint32_t restoreWidth_ = 0;
  std::atomic<uint32_t> state_{0x34};
  uint32_t tabIndex_ = 0;
  int32_t y_ = 0;
  uint32_t maxWidth_ = 0;
  uint32_t minWidth_ = 0;
  ctrlWindow* firstChild_ = nullptr;
  ctrlWindow* nextSibling_ = nullptr; // in the parent's child or owned list
  ctrlWindow* firstOwned_ = nullptr;
  ctrlWindow* parent_ = nullptr;
  std::string caption_ = "Untitled";
  HWND hwnd_ = nullptr;
  bool targetReported_ = false; // a native target failure was told once
  // What the last render pass changed, own coordinates: a few boxes, so
  // that far-apart small changes do not carry the area between them.
  struct Damage {
    static constexpr unsigned Max = 8;
    RECT box[Max];
    unsigned count = 0;
    void Add(const RECT& r, const RECT& bounds);
    bool Overlaps(const RECT& r) const;
  } damage_;

private:
  void NativeCreate(int x, int y, unsigned width, unsigned height);
  void ClientToWindowRect(RECT& rect, UINT dpi);
  // From the parent's child or owned list, under the lock. keepNext: a walk
  // of the list that stands on it goes on to the sibling that followed it.
  void Unlink(bool keepNext = false);
  // Controls that left `parent` during the pass and kept `from` as their
  // next go on to `to` instead.
  static void NextHandOn(const ctrlWindow* parent, const ctrlWindow* from, ctrlWindow* to);
  // Destroyed during its window's render pass: out of its parent's children
  // and of the input now, deleted once the pass is over.
  void LeaveDuringPass();
  bool NativePaintTarget();
  void ReportTargetFailure(HRESULT hr);
  void WindowPaint();
  void RetryLater();
  // Deletes the windows whose deletion waited and may go now: native ones
  // out of their window procedure and modal loop, controls whose window's
  // render pass is over.
  static void DeferredSweep();
  // ctrlFocus when it lies in this native window.
  ctrlWindow* FocusIn();
  // To the focused control, then to this window; true when handled.
  bool KeyOffer(KeyEv kind, unsigned code);
  LRESULT CharReceived(WPARAM unit, LPARAM lParam);
  ctrlWindow* HitTarget(int& x, int& y);
  void OnSizing(WPARAM edge, RECT* rect);
  // WM_GETDPISCALEDSIZE: the window size at the new DPI.
  void ScaledSize(UINT dpi, SIZE* size);
  // WM_DPICHANGED: the suggested rectangle, and the content laid out again.
  void DpiChanged(const RECT* suggested);

  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  bool native_ = false;
  unsigned procDepth_ = 0;    // nesting of WindowProc; 0x40 while above 0
  unsigned renderDepth_ = 0;  // nesting of render passes; native windows
  // A control that left during the pass held the mouse: the system capture
  // goes as the pass ends, not from inside a paint.
  bool captureReleaseDue_ = false;
  // A native window: lets the system capture go when a release is due.
  void CaptureReleaseDue();
  // A native window: the control that had the keys when the window lost
  // them, which gets them back when the window is activated again.
  ctrlWindow* focusKept_ = nullptr;
  std::weak_ptr<const void> focusKeptLife_;
  void FocusKeep(ctrlWindow* control);
  // WM_SETFOCUS without a control of ours named: the kept one, when it can
  // still take the keys.
  ctrlWindow* FocusKept();
};

// Program-wide input state, GUI thread only.
struct ctrlPoint {
  int x = 0;
  int y = 0;
};
struct ctrlPending {
  int left = 0, top = 0, width = 0, height = 0;
  bool valid = false;
  HWND window = nullptr; // the window being placed; no other is held to it
  bool For(HWND w) const { return valid && window == w; }
};
extern ctrlWindow* ctrlFocus;
extern ctrlPoint ctrlMousePos;
extern uint8_t ctrlCursorKind;
// The window rectangle the constructor or PositionSet is applying, which
// the position-changing and DPI messages of that window answer from; valid
// only during its SetWindowPos calls.
extern ctrlPending ctrlPendingRect;
// Native windows whose WM_CLOSE arrived while they were busy (inside their
// window procedure or a modal loop), and controls destroyed during their
// window's render pass; deleted once they are not busy, or the pass is over.
extern std::vector<ctrlWindow*> ctrlDeferredClose;
