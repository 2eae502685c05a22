// A graph painted into a WIC bitmap of its own, without a screen: the
// paint runs as the toolkit runs it and the pixels are read back.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/graph/ctrlGraphTrace.h"

namespace graphTest {

// A hidden native window holding the graphs of one test.
inline std::unique_ptr<ctrlWindow> Host() {
  return std::make_unique<ctrlWindow>(nullptr, 0, 0, 800, 600, 0);
}

template <class Base> class Painted : public Base {
public:
  template <class... Args> explicit Painted(Args&&... args) : Base(std::forward<Args>(args)...) {}

  // Resizes (before the first paint only: a target keeps its size).
  void Size(unsigned width, unsigned height) { this->PositionSet(0, 0, width, height, true); }

  void PaintNow() {
    if (!this->RenderTarget())
      this->RenderTargetCreate(nullptr);
    this->state_.fetch_or(ctrlWindow::StateDirty);
    this->Render();
  }
  // A paint that keeps the labels: no new target, no layout asked.
  void PaintPlotOnly() {
    this->state_.fetch_and(~unsigned(ctrlWindow::StateNewTarget | ctrlWindow::StateChildrenChanged));
    this->state_.fetch_or(ctrlWindow::StateDirty);
    this->Render();
    this->state_.fetch_or(ctrlWindow::StateNewTarget);
  }

  COLORREF At(int x, int y) {
    Read();
    const uint32_t p = pixels_.at(size_t(y) * this->Width() + size_t(x));
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
  }

  using Base::client_;
  using Base::state_;

private:
  void Read() {
    pixels_.assign(size_t(this->Width()) * this->Height(), 0);
    IWICBitmap* bitmap = this->WicBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_HRESULT_SUCCEEDED(bitmap->CopyPixels(nullptr, this->Width() * 4,
                                                UINT(pixels_.size() * 4),
                                                reinterpret_cast<BYTE*>(pixels_.data())));
  }

  std::vector<uint32_t> pixels_;
};

using TraceGraph = Painted<ctrlGraphTrace>;
using SpectrumGraph = Painted<ctrlGraphSpectrum>;

} // namespace graphTest
