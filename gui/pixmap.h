// Bitmap images in memory: a plain description (pixmap) and an owning image
// that converts whatever is assigned to it into its own depth (pixmapDyn).
#pragma once

#include <cstddef>
#include <cstdint>

// Rows run top to bottom, each padded to a multiple of 4 bytes. Pixels of
// less than a byte are packed from the most significant bit down; a 32-bit
// pixel is 0xAARRGGBB (bytes B, G, R, A), a 24-bit one the bytes B, G, R,
// and 16 bits are RGB565. A plain pixmap owns nothing.
struct pixmap {
  uint32_t Width = 0;
  uint32_t Height = 0;
  // 1, 4 or 8 index the palette; 16, 24, 32 are direct. -d: Pixels holds
  // compressed data that expands to d bits per pixel.
  int32_t BitsPerPixel = 0;
  uint32_t PaletteCount = 0;
  const uint32_t* Palette = nullptr; // entries 0x00RRGGBB
  const uint8_t* Pixels = nullptr;   // rows, or the compressed data
  uint32_t PixelBytes = 0;           // stride x height, or the compressed size
};

// Bytes per row of an image: 4 x ceil(|bits| x width / 32).
size_t pixmapStride(int32_t bitsPerPixel, uint32_t width);

// Owns its palette and pixels (memory-manager buffers). The owner sets
// BitsPerPixel (16 or 32 for conversions) before assigning an image.
struct pixmapDyn : pixmap {
  // The pixel buffer holds the height rounded up to a multiple of this many
  // rows (0 counts as 1).
  uint32_t RowGranularity = 1;
  uint32_t Stride = 0;

  pixmapDyn() = default;
  ~pixmapDyn();
  pixmapDyn(const pixmapDyn&) = delete;

  // Takes the source's size and converts its pixels into this depth.
  // Pixels the source does not hold (rows past its byte count, indexes past
  // its palette, data that does not expand) come out as zero. A depth
  // combination other than the ones listed in pixmap.cpp is a programming
  // error (the fatal internal error).
  pixmapDyn& operator=(const pixmap& source);
  pixmapDyn& operator=(const pixmapDyn& source) {
    return *this = static_cast<const pixmap&>(source);
  }

  uint8_t* PixelBuffer() { return const_cast<uint8_t*>(Pixels); }
  uint32_t* PaletteBuffer() { return const_cast<uint32_t*>(Palette); }

private:
  void CopySame(const pixmap& source);
  void Expand(const pixmap& source);
  void To32(const pixmap& source);
  void To16(const pixmap& source);
};
