#include "images/ImageFingerprint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kSide = 32;    // DCT input side
constexpr int kFreqs = 9;    // frequencies 0..8 are computed (8 only for the (8, 8) bit)

// cos(pi * (2x + 1) * u / 64), the DCT-II basis.
const std::array<std::array<double, kSide>, kFreqs>& Basis() {
  static const auto table = [] {
    std::array<std::array<double, kSide>, kFreqs> t{};
    for (int u = 0; u < kFreqs; ++u)
      for (int x = 0; x < kSide; ++x)
        t[u][x] = std::cos(std::numbers::pi * (2 * x + 1) * u / (2.0 * kSide));
    return t;
  }();
  return table;
}

// Area average to 32 x 32; a side shorter than 32 is repeated (nearest neighbour).
std::array<double, kSide * kSide> Reduce(const TLumaImage& image) {
  std::array<double, kSide * kSide> out{};
  const std::uint32_t w = image.Width, h = image.Height;
  for (int oy = 0; oy < kSide; ++oy) {
    const std::uint32_t y0 = std::uint32_t(std::uint64_t(oy) * h / kSide);
    const std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(std::uint64_t(oy + 1) * h / kSide));
    for (int ox = 0; ox < kSide; ++ox) {
      const std::uint32_t x0 = std::uint32_t(std::uint64_t(ox) * w / kSide);
      const std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(std::uint64_t(ox + 1) * w / kSide));
      std::uint32_t sum = 0;
      for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) sum += image.at(x, y);
      out[oy * kSide + ox] = double(sum) / double((y1 - y0) * (x1 - x0));
    }
  }
  return out;
}

int Bit(int u, int v) { return v * 8 + u; }

// Bit masks of the coefficients whose sign a mirror flips: odd u (left-right), odd v
// (upside down).
constexpr TImageHash OddMask(bool horizontal) {
  TImageHash mask = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      if (!(u == 0 && v == 0) && ((horizontal ? u : v) & 1)) mask |= TImageHash(1) << (v * 8 + u);
  return mask;
}

TImageHash Transpose(TImageHash h) {
  TImageHash t = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      if (h >> Bit(u, v) & 1) t |= TImageHash(1) << Bit(v, u);
  return t;
}

}  // namespace

TImageHash ImageFingerprint(const TLumaImage& work) {
  if (work.Width == 0 || work.Height == 0) return 0;
  const auto pixels = Reduce(work);
  const auto& basis = Basis();
  // Rows first (horizontal frequency u), then columns (vertical frequency v).
  std::array<std::array<double, kFreqs>, kSide> rows{};
  for (int y = 0; y < kSide; ++y)
    for (int u = 0; u < kFreqs; ++u) {
      double s = 0;
      for (int x = 0; x < kSide; ++x) s += pixels[y * kSide + x] * basis[u][x];
      rows[y][u] = s;
    }
  const auto coefficient = [&](int u, int v) {
    double s = 0;
    for (int y = 0; y < kSide; ++y) s += rows[y][u] * basis[v][y];
    return s;
  };
  TImageHash hash = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      const double c = u == 0 && v == 0 ? coefficient(8, 8) : coefficient(u, v);
      // Rounding keeps coefficients that are zero but for floating-point noise at zero
      // (a flat picture gives the same hash turned or not).
      if (std::round(c * 1e6) > 0) hash |= TImageHash(1) << Bit(u, v);
    }
  return hash;
}

std::array<TImageHash, 8> FingerprintTurns(TImageHash hash) {
  constexpr TImageHash kH = OddMask(true), kV = OddMask(false);
  const TImageHash t = Transpose(hash);
  // EXIF orientation n applied to the picture:
  // 1 none, 2 left-right, 3 half turn, 4 upside down, 5 transpose, 6 quarter turn clockwise,
  // 7 transverse, 8 quarter turn anticlockwise.
  // A quarter turn clockwise is transpose-then-mirror left-right: D(x, y) = S(y, h-1-x) is
  // the transposed picture mirrored upside down in the source frame, i.e. (-1)^u after the
  // swap of u and v.
  return {hash, hash ^ kH, hash ^ kH ^ kV, hash ^ kV, t, t ^ kH, t ^ kH ^ kV, t ^ kV};
}

int SimilarityToDistance(int similarity) {
  const int s = std::clamp(similarity, 30, 100);
  if (s >= 90) return 100 - s;
  return 10 + (90 - s) / 5;
}

int DistanceToSimilarity(int distance) {
  for (int s = 100; s >= 30; --s)
    if (SimilarityToDistance(s) >= distance) return s;
  return 0;
}
