// The u-blox view as the screen shows it on a receiver that reports its RF
// spectrum: the PPS page with points in its graph, then the spectrum page
// with a trace in each graph. Both pictures are kept in the build folder.
#include <gtest/gtest.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <string>

#include "foundation/utf.h"
#include "gui/ctrlTheme.h"
#include "gui/controls/ctrlPage.h"
#include "gui/gfxFactories.h"
#include "tests/app/ubxview/ubxViewSim.h"

namespace {

using namespace ubxViewTest;
using ctrlTest::Pixels;
using ctrlTest::ReadBack;
using Microsoft::WRL::ComPtr;

// Pixels of `colour` inside the control's rectangle, a border's width in.
size_t CountIn(const Pixels& px, const ctrlWindow* control, COLORREF colour) {
  const POINT o = Host::Origin(control);
  size_t n = 0;
  for (int y = o.y + 2; y < o.y + int(control->Height()) - 2; ++y)
    for (int x = o.x + 2; x < o.x + int(control->Width()) - 2; ++x)
      n += px.At(x, y) == colour;
  return n;
}

// Writes the window's pixels as a PNG for people to look at; a failure
// here fails nothing.
void Save(const ctrlWindow& window, const char* name) {
  CreateDirectoryA(ORB_SCREENSHOT_DIR, nullptr);
  const std::string path = std::string("Z:") + ORB_SCREENSHOT_DIR + "/" + name;
  std::wstring wide;
  utf8To16(wide, path.c_str(), utfAll);
  const UINT w = window.Width(), h = window.Height();
  std::vector<uint8_t> rows(size_t(w) * h * 4);
  const Pixels px(window);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      const COLORREF c = px.At(int(x), int(y));
      uint8_t* p = &rows[(size_t(y) * w + x) * 4];
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c), p[3] = 0xFF;
    }
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  IWICImagingFactory2* factory = gfx.Imaging;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (!factory || FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromFilename(wide.c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(w, h)) || FAILED(frame->SetPixelFormat(&format)) ||
      FAILED(frame->WritePixels(h, w * 4, UINT(rows.size()), rows.data())) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    std::fprintf(stderr, "screenshot %s not written\n", path.c_str());
}

class UbxViewScreenshot : public SimTest {};

TEST_F(UbxViewScreenshot, PpsPointsAndSpectrumTraces) {
  // A few pulses drawn.
  ASSERT_TRUE(s->PumpUntil([&] { return TraceCount(s->view->PpsGraph()) >= 3; }));
  ASSERT_TRUE(s->host->Settle());
  const ctrlGraphTrace* pps = s->view->PpsGraph();
  {
    // Points are small squares in the trace colour inside the plot.
    const Pixels px = ReadBack(*s->host, [&](const Pixels& p) {
      return CountIn(p, pps, ctrlTheme::TraceColour) >= 9u;
    });
    ASSERT_TRUE(px.Ok());
    EXPECT_GE(CountIn(px, pps, ctrlTheme::TraceColour), 9u);
    Save(*s->host, "ubxview-pps.png");
  }

  s->view->Pages()->PageSelect(1);
  ASSERT_TRUE(s->PumpUntil([&] { return s->SpectraFilled(); }));
  ASSERT_TRUE(s->host->Settle());
  const auto traced = [&](const Pixels& p, const ctrlGraphSpectrum* g) {
    return CountIn(p, g, ctrlTheme::TraceColour) >= 100u;
  };
  const Pixels px = ReadBack(*s->host, [&](const Pixels& p) {
    for (const ctrlGraphSpectrum* g : s->view->SpectrumGraphs())
      if (!traced(p, g))
        return false;
    return true;
  });
  ASSERT_TRUE(px.Ok());
  for (const ctrlGraphSpectrum* g : s->view->SpectrumGraphs())
    EXPECT_TRUE(traced(px, g)) << "a trace across the graph: "
                               << CountIn(px, g, ctrlTheme::TraceColour) << " pixels";
  Save(*s->host, "ubxview-spectrum.png");
}

} // namespace
