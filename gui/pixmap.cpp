#include "gui/pixmap.h"

#include <algorithm>
#include <cstring>

#include "foundation/dataUnpack.h"
#include "foundation/dbgOut.h"
#include "foundation/mem.h"

// Conversions (own depth d, source depth s):
//   s == d                      copy pixels and palette;
//   s < 0                       expand, then convert as below;
//   d == 32, s 1/4/8/16/24      palette lookup or channel expansion;
//   d == 16, s != 16            through 32 bits, then packed to RGB565;
//   anything else               programming error.

namespace {

uint32_t Magnitude(int32_t bits) { return bits < 0 ? 0u - uint32_t(bits) : uint32_t(bits); }

// stride x rows, or the fatal error when it does not fit the 32-bit byte
// count of an image.
uint32_t CheckedBytes(uint64_t stride, uint64_t rows) {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(stride, rows, &bytes) || bytes > UINT32_MAX)
    fatalInternal("pixmapDyn - image too large");
  return uint32_t(bytes);
}

uint32_t ReadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// An index past the palette reads as 0 rather than past its end.
uint32_t Entry(const pixmap& image, uint32_t index) {
  return image.Palette && index < image.PaletteCount ? image.Palette[index] : 0;
}

} // namespace

size_t pixmapStride(int32_t bitsPerPixel, uint32_t width) {
  const uint64_t bits = uint64_t(Magnitude(bitsPerPixel)) * width;
  return size_t(((bits + 31) / 8) & ~uint64_t(3));
}

pixmapDyn::~pixmapDyn() {
  memFree(PixelBuffer());
  memFree(PaletteBuffer());
}

pixmapDyn& pixmapDyn::operator=(const pixmap& source) {
  if (&source == static_cast<const pixmap*>(this))
    return *this;
  Width = source.Width;
  Height = source.Height;
  const uint64_t stride = pixmapStride(BitsPerPixel, Width);
  PixelBytes = CheckedBytes(stride, Height);
  Stride = uint32_t(stride);

  const uint64_t granularity = RowGranularity ? RowGranularity : 1;
  const uint64_t rows = (uint64_t(Height) + granularity - 1) / granularity * granularity;
  const uint32_t capacity = CheckedBytes(stride, rows);
  Pixels = static_cast<uint8_t*>(memRealloc(PixelBuffer(), capacity));

  const int32_t d = BitsPerPixel;
  const int32_t s = source.BitsPerPixel;
  if (s == d)
    CopySame(source);
  else if (s < 0)
    Expand(source);
  else if (d == 32 && (s == 1 || s == 4 || s == 8 || s == 16 || s == 24))
    To32(source);
  else if (d == 16)
    To16(source);
  else
    fatalInternal("pixmapDyn - unsupported depth conversion");
  return *this;
}

void pixmapDyn::CopySame(const pixmap& source) {
  const size_t have = source.Pixels ? source.PixelBytes : 0;
  const size_t n = std::min<size_t>(PixelBytes, have);
  // memmove: the source may be a plain view of this very buffer.
  if (n)
    std::memmove(PixelBuffer(), source.Pixels, n);
  if (n < PixelBytes)
    std::memset(PixelBuffer() + n, 0, PixelBytes - n);

  if (PaletteCount != source.PaletteCount) {
    PaletteCount = source.PaletteCount;
    Palette = static_cast<uint32_t*>(memRealloc(PaletteBuffer(), size_t(PaletteCount) * 4, 0));
  }
  if (!PaletteCount)
    return;
  if (source.Palette)
    std::memmove(PaletteBuffer(), source.Palette, size_t(PaletteCount) * 4);
  else
    std::memset(PaletteBuffer(), 0, size_t(PaletteCount) * 4);
}

void pixmapDyn::Expand(const pixmap& source) {
  const uint32_t depth = Magnitude(source.BitsPerPixel);
  if (depth > 32)
    fatalInternal("pixmapDyn - unsupported depth conversion");

  pixmapDyn expanded;
  expanded.BitsPerPixel = int32_t(depth);
  expanded.Width = source.Width;
  expanded.Height = source.Height;
  const uint64_t stride = pixmapStride(expanded.BitsPerPixel, source.Width);
  expanded.Stride = uint32_t(stride);
  expanded.PixelBytes = CheckedBytes(stride, source.Height);
  expanded.Pixels = static_cast<uint8_t*>(memAlloc(expanded.PixelBytes));
  if (expanded.PixelBytes)
    std::memset(expanded.PixelBuffer(), 0, expanded.PixelBytes);

  // Output shorter than the image leaves the rest zero; longer output is
  // cut to the image, so the conversion never reads past what was made.
  uint8_t* out = nullptr;
  size_t outLength = 0;
  if (source.Pixels && dataUnpack(source.Pixels, source.PixelBytes, &out, &outLength)) {
    const size_t n = std::min<size_t>(outLength, expanded.PixelBytes);
    if (n)
      std::memcpy(expanded.PixelBuffer(), out, n);
    memFree(out);
  }

  expanded.PaletteCount = source.PaletteCount;
  if (source.PaletteCount) {
    const size_t bytes = size_t(source.PaletteCount) * 4;
    expanded.Palette = static_cast<uint32_t*>(memAlloc(bytes));
    if (source.Palette)
      std::memcpy(expanded.PaletteBuffer(), source.Palette, bytes);
    else
      std::memset(expanded.PaletteBuffer(), 0, bytes);
  }
  *this = expanded;
}

void pixmapDyn::To32(const pixmap& source) {
  const unsigned s = unsigned(source.BitsPerPixel);
  const size_t sourceStride = pixmapStride(source.BitsPerPixel, Width);
  const size_t have = source.Pixels ? source.PixelBytes : 0;
  const size_t rowBytes = size_t((uint64_t(s) * Width + 7) / 8);
  for (uint32_t y = 0; y < Height; ++y) {
    uint8_t* out = PixelBuffer() + size_t(y) * Stride;
    const size_t offset = size_t(y) * sourceStride;
    // A row the source does not hold in full stays black.
    if (offset > have || have - offset < rowBytes) {
      std::memset(out, 0, size_t(Width) * 4);
      continue;
    }
    const uint8_t* row = source.Pixels + offset;
    for (uint32_t x = 0; x < Width; ++x) {
      uint32_t p = 0;
      switch (s) {
      case 1:
        p = Entry(source, (row[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      case 4:
        p = Entry(source, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
        break;
      case 8:
        p = Entry(source, row[x]);
        break;
      case 16: {
        // The low bits stay zero: 0xFFFF becomes 0xF8FCF8, not white.
        const uint32_t v = ReadLe16(row + 2 * size_t(x));
        p = 0xFF000000 | ((v >> 11) & 0x1F) << 19 | ((v >> 5) & 0x3F) << 10 | (v & 0x1F) << 3;
        break;
      }
      case 24: {
        const uint8_t* b = row + 3 * size_t(x);
        p = 0xFF000000 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        break;
      }
      }
      WriteLe32(out + 4 * size_t(x), p);
    }
  }
}

void pixmapDyn::To16(const pixmap& source) {
  pixmapDyn wide;
  wide.BitsPerPixel = 32;
  wide = source;
  for (uint32_t y = 0; y < Height; ++y) {
    uint8_t* out = PixelBuffer() + size_t(y) * Stride;
    const uint8_t* in = wide.Pixels + size_t(y) * wide.Stride;
    for (uint32_t x = 0; x < Width; ++x) {
      const uint32_t p = ReadLe32(in + 4 * size_t(x));
      const uint32_t v = ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
      out[2 * size_t(x)] = uint8_t(v);
      out[2 * size_t(x) + 1] = uint8_t(v >> 8);
    }
    std::memset(out + 2 * size_t(Width), 0, Stride - 2 * size_t(Width));
  }
}
