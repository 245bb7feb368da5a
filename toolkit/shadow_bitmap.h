// The drop shadow's picture, computed from the owner window's shape alone: no Qt, no window.
#pragma once

#include <cstdint>
#include <vector>

namespace skin {

// One row of the owner's shape: the columns [left, right) that lie in it. A row outside the shape is
// the empty span (width, 0).
struct ShadowSpan {
  int left = 0;
  int right = 0;
  bool operator==(const ShadowSpan& other) const { return left == other.left && right == other.right; }
};

struct ShadowParams {
  std::uint8_t darkness = 150;  // alpha of the core
  std::uint8_t sharpness = 5;   // width of the soft edge, 0..20
  std::int8_t size = 0;         // how far the shadow reaches beyond the owner on every side, -20..20
  std::int8_t xOffset = 5;      // shift against the owner, -20..20 each
  std::int8_t yOffset = 5;
  std::uint32_t color = 0;  // 0x00BBGGRR: red in the lowest byte; the top byte is ignored
};

struct ShadowBitmap {
  int width = 0;  // owner width + 2 * size
  int height = 0;
  int x = 0;  // position against the owner's top-left corner
  int y = 0;
  int erosions = 0;
  int kernelRadius = 0;
  int coreRadius = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied 0xAARRGGBB, rows from the top
};

// The colour at alpha `alpha`, premultiplied.
std::uint32_t ShadowColorAt(std::uint32_t color, std::uint8_t alpha);

// The shadow of a `width` × `height` owner whose shape is `ownerSpans` (one per row; an empty list
// counts as a window without shape, whose shadow is fully transparent). The shadow never covers the
// owner's own pixels: the owner's shape, shifted by the offsets, is a hole in it.
ShadowBitmap MakeShadowBitmap(const ShadowParams& params, int width, int height,
                              const std::vector<ShadowSpan>& ownerSpans);

}  // namespace skin
