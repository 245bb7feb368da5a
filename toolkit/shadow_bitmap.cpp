#include "toolkit/shadow_bitmap.h"

#include <algorithm>
#include <cmath>

namespace skin {

std::uint32_t ShadowColorAt(std::uint32_t color, std::uint8_t alpha) {
  std::uint32_t red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
  return (std::uint32_t(alpha) << 24) | ((red * alpha / 255) << 16) | ((green * alpha / 255) << 8) |
         (blue * alpha / 255);
}

ShadowBitmap MakeShadowBitmap(const ShadowParams& params, int w, int h, const std::vector<ShadowSpan>& ownerSpans) {
  const int s = params.size, p = params.sharpness, d = params.darkness;
  const int ox = params.xOffset, oy = params.yOffset;
  ShadowBitmap out;
  out.width = std::max(w + 2 * s, 0);
  out.height = std::max(h + 2 * s, 0);
  out.x = ox - s;
  out.y = oy - s;
  out.erosions = std::max(p - s, 0);
  const int K = std::max(s, p);
  const int C = std::max(s - p, 0);
  out.kernelRadius = K;
  out.coreRadius = C;
  const int W = out.width, H = out.height;
  out.pixels.assign(std::size_t(W) * std::size_t(H), 0);
  if (W == 0 || H == 0) return out;

  // Owner spans, one per owner row (missing rows are empty).
  std::vector<ShadowSpan> owner(std::size_t(std::max(h, 0)), ShadowSpan{w, 0});
  for (std::size_t y = 0; y < owner.size() && y < ownerSpans.size(); ++y) owner[y] = ownerSpans[y];

  // Shadow spans: row i of the shadow is spans[i + 1]; one empty sentinel row at each end.
  const ShadowSpan empty{w, 0};
  std::vector<ShadowSpan> spans(std::size_t(H) + 2, empty);
  for (int i = 0; i < H; ++i) {
    int y = i - s;
    if (y < 0 || y >= h) continue;
    const ShadowSpan& o = owner[std::size_t(y)];
    if (o.left < o.right) spans[std::size_t(i) + 1] = {o.left + s, o.right + s};
  }

  for (int n = 0; n < out.erosions; ++n) {
    std::vector<ShadowSpan> next = spans;
    for (std::size_t k = 1; k + 1 < spans.size(); ++k) {
      next[k].left = std::max({spans[k - 1].left, spans[k].left, spans[k + 1].left}) + 1;
      next[k].right = std::min({spans[k - 1].right, spans[k].right, spans[k + 1].right}) - 1;
    }
    spans.swap(next);
  }

  const std::uint32_t core = ShadowColorAt(params.color, std::uint8_t(d));
  const int side = 2 * K + 1;
  std::vector<std::uint32_t> kernel(std::size_t(side) * std::size_t(side), 0);
  for (int dy = -K; dy <= K; ++dy) {
    for (int dx = -K; dx <= K; ++dx) {
      double r = std::sqrt(double(dx * dx + dy * dy));
      std::uint32_t v = 0;
      if (r < C) {
        v = core;
      } else if (r <= K) {
        double a = (1.0 - (r - C) / (p + 1)) * d;
        v = ShadowColorAt(params.color, std::uint8_t(std::clamp(std::floor(a), 0.0, 255.0)));
      }
      kernel[std::size_t(dy + K) * std::size_t(side) + std::size_t(dx + K)] = v;
    }
  }
  auto stamp = [&](int cx, int cy) {
    for (int dy = -K; dy <= K; ++dy) {
      int y = cy + dy;
      if (y < 0 || y >= H) continue;
      for (int dx = -K; dx <= K; ++dx) {
        int x = cx + dx;
        if (x < 0 || x >= W) continue;
        std::uint32_t& px = out.pixels[std::size_t(y) * std::size_t(W) + std::size_t(x)];
        px = std::max(px, kernel[std::size_t(dy + K) * std::size_t(side) + std::size_t(dx + K)]);
      }
    }
  };
  auto fill = [&](int row, int from, int to, std::uint32_t value) {
    from = std::max(from, 0);
    to = std::min(to, W);
    for (int x = from; x < to; ++x) out.pixels[std::size_t(row) * std::size_t(W) + std::size_t(x)] = value;
  };

  // Soft border: the kernel laid on every column of a row that has no neighbour above or below.
  for (int i = K; i < H - K; ++i) {
    const ShadowSpan& row = spans[std::size_t(i) + 1];
    const ShadowSpan& above = spans[std::size_t(i)];
    const ShadowSpan& below = spans[std::size_t(i) + 2];
    if (row.left >= row.right) continue;
    int x = row.left;
    for (int end = std::min(std::max(above.left, below.left) + 1, row.right); x < end; ++x) stamp(x, i);
    for (x = std::max(x, std::min(above.right, below.right) - 1); x < row.right; ++x) stamp(x, i);
  }

  // Solid core, with the owner's own pixels left clear.
  int first = std::min(K, std::max(s - oy, 0));
  int stop = std::min(std::max(H - K, std::min(h + s - oy, h + 2 * s)), H);
  for (int i = first; i < stop; ++i) {
    const ShadowSpan& row = spans[std::size_t(i) + 1];
    int y = i - s + oy;
    if (y < 0 || y >= h) {
      fill(i, row.left, row.right, core);
      continue;
    }
    const ShadowSpan& o = owner[std::size_t(y)];
    fill(i, row.left, std::min(o.left + s - ox, row.right), core);
    fill(i, std::max(o.left + s - ox, 0), std::min(o.right + s - ox, W), 0);
    fill(i, std::max(o.right + s - ox, row.left), row.right, core);
  }
  return out;
}

}  // namespace skin
