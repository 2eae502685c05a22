// The spin edit's buttons, vertical drag and gestures, with a kind that
// records the steps it is asked for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/controls/ctrlEdit_Spin.h"
#include "tests/gui/controls/controlsTestUtil.h"
#include "tests/gui/controls/ctrlEditWinUtil.h"

namespace {

using editTest::Scene;
using editTest::Script;
using Ev = ctrlWindow::MouseEv;

class Recorder : public ctrlEdit_Spin {
public:
  explicit Recorder(ctrlWindow* parent) : ctrlEdit_Spin(parent, 0, 0, 20, 20, 0) {}
  void Apply() override { log.push_back("apply " + caption_); }
  void Revert() override {}
  bool KeyEvent(KeyEv kind, unsigned code) override {
    if (kind == KeyEv::Char && code >= '0' && code <= '9') {
      TextReplace(caption_ + char(code));
      MarkEdited();
      return true;
    }
    return ctrlEdit_Spin::KeyEvent(kind, code);
  }
  std::vector<std::string> log;

protected:
  void DoOnDropDown() override { log.push_back("drop"); }
  void DoOnSpinSteps(int steps) override { log.push_back("spin " + std::to_string(steps)); }
};

void At(Recorder& edit, Ev kind, int x, int y, int keys = 0) {
  ctrlMousePos = {x, y};
  edit.MouseEvent(kind, keys, 0);
}

// Edit 120 x 22 with a one-pixel frame: the client is [1, 119) x [1, 21),
// h = 20. The drop-down square is [99, 119); the spin column, 13 wide, is
// [86, 99) left of it: up [1, 10), down [12, 21).
TEST(CtrlEditSpin, ButtonsStepOnRelease) {
  Scene scene;
  Recorder edit(&scene.top);
  scene.Place(edit, 10, 10, 120, 22);
  edit.StyleSet(ctrlEdit_Spin::StyleSpinButtons | ctrlEdit_Spin::StyleDropDown);
  ctrlTest::Drain();
  Script(scene, edit, "{Focus}42");
  At(edit, Ev::Move, 92, 4);
  EXPECT_TRUE(edit.State() & ctrlEdit_Spin::StateOverUp);
  EXPECT_TRUE(edit.MouseCaptured());
  At(edit, Ev::LeftDown, 92, 4, MK_LBUTTON);
  ASSERT_EQ(edit.log.size(), 1u) << "the press applies the typed text";
  EXPECT_EQ(edit.log[0], "apply 42");
  EXPECT_NE(ctrlFocus, &edit);
  At(edit, Ev::LeftUp, 92, 4);
  ASSERT_EQ(edit.log.size(), 2u);
  EXPECT_EQ(edit.log[1], "spin 1");

  At(edit, Ev::Move, 92, 17);
  EXPECT_FALSE(edit.State() & ctrlEdit_Spin::StateOverUp);
  EXPECT_TRUE(edit.State() & ctrlEdit_Spin::StateOverDown);
  At(edit, Ev::LeftDown, 92, 17, MK_LBUTTON);
  At(edit, Ev::LeftUp, 92, 17);
  At(edit, Ev::Move, 110, 10);
  At(edit, Ev::LeftDown, 110, 10, MK_LBUTTON);
  At(edit, Ev::LeftUp, 110, 10);
  ASSERT_EQ(edit.log.size(), 4u);
  EXPECT_EQ(edit.log[2], "spin -1");
  EXPECT_EQ(edit.log[3], "drop");

  // Leaving every part clears the hover bits and releases the pointer.
  At(edit, Ev::Move, -1, -1);
  EXPECT_EQ(edit.State() & ctrlEdit_Spin::StateOverPart, 0u);
  EXPECT_FALSE(edit.MouseCaptured());
  // The arrow keys do not step.
  Script(scene, edit, "{Focus}");
  EXPECT_FALSE(edit.KeyEvent(ctrlWindow::KeyEv::KeyDown, VK_UP));
  EXPECT_EQ(edit.log.size(), 4u);
}

TEST(CtrlEditSpin, VerticalDragSteps) {
  Scene scene;
  Recorder edit(&scene.top);
  scene.Place(edit, 10, 10, 120, 22);
  At(edit, Ev::Move, 30, 10);
  At(edit, Ev::LeftDown, 30, 10, MK_LBUTTON);
  At(edit, Ev::Move, 30, -5, MK_LBUTTON); // 6 pixels above the client top
  At(edit, Ev::Move, 30, -8, MK_LBUTTON);
  At(edit, Ev::Move, 30, 10, MK_LBUTTON); // back inside: nothing
  At(edit, Ev::Move, 30, 24, MK_LBUTTON); // 3 below the client bottom
  const std::vector<std::string> expected = {"spin 6", "spin 3", "spin -3"};
  EXPECT_EQ(edit.log, expected);
  EXPECT_TRUE(edit.State() & ctrlEdit_Spin::StateDragging);
  At(edit, Ev::LeftUp, 30, 24);
  At(edit, Ev::Move, 200, 200); // released and outside
  EXPECT_FALSE(edit.State() & ctrlEdit_Spin::StateDragging);
  EXPECT_EQ(edit.Accumulator(), 0);
}

TEST(CtrlEditSpin, PanGestureDragsLikeTheMouse) {
  Scene scene;
  Recorder edit(&scene.top);
  scene.Place(edit, 10, 10, 120, 22);
  ctrlMousePos = {30, 10};
  edit.GesturePan(true);
  ctrlMousePos = {30, -3};
  edit.GesturePan(false);
  edit.GestureEnd();
  const std::vector<std::string> expected = {"spin 4"};
  EXPECT_EQ(edit.log, expected);
  EXPECT_FALSE(edit.MouseCaptured());
}

// A kind that reports every commit through OnChange, on memory that is
// poisoned, not reused, once deleted.
class Committing : public Recorder {
public:
  using Recorder::Recorder;
  static void operator delete(void* p, size_t n) { controlsTest::Poison::Free(p, n); }
  void Apply() override {
    Recorder::Apply();
    Changed();
  }
};

// A wheel turn or a drag over a focused edit commits first; an owner whose
// OnChange destroys the edit ends the event there.
TEST(CtrlEditSpin, CommitThatDestroysTheEditEndsTheEvent) {
  struct Case {
    const char* name;
    std::function<void(Committing&)> turn;
  };
  const Case cases[] = {
      {"wheel", [](Committing& e) { e.MouseEvent(Ev::Wheel, 0, 120); }},
      {"drag",
       [](Committing& e) {
         At(e, Ev::LeftDown, 30, 10, MK_LBUTTON);
         At(e, Ev::Move, 30, -5, MK_LBUTTON);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    auto* edit = new Committing(&scene.top);
    scene.Place(*edit, 10, 10, 120, 22);
    bool destroyed = false;
    edit->OnChange = [&] {
      destroyed = true;
      edit->Destroy();
    };
    Script(scene, *edit, "{Focus}42");
    At(*edit, Ev::Move, 30, 10); // hovered: the edit holds the capture
    ASSERT_TRUE(edit->MouseCaptured());
    c.turn(*edit);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(scene.top.FirstChild(), &scene.other);
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "written after its delete";
    ctrlTest::Drain();
  }
}

} // namespace
