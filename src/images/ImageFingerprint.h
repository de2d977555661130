#pragma once
// The perceptual fingerprint of a picture and the similarity scale.
//
// Choice: a 64-bit DCT sign hash. The working image is averaged down to 32 x 32 luminance,
// transformed by a 2-D DCT-II, and the signs of the 64 lowest-frequency coefficients (u, v
// in 0..7, with the constant DC term replaced by the (8, 8) coefficient) become the bits.
//  - Resizing and recompression change mostly the high frequencies, which are not used;
//    JPEG at quality 50 keeps the low ones nearly intact.
//  - Format changes (lossless) change nothing; lossy ones behave like recompression.
//  - Brightness moves only the DC term (not used); contrast scales every AC coefficient by
//    the same factor, which keeps the signs. Together about +-10 % leave the hash as it is.
//  - A crop of a few percent shifts and stretches the picture slightly; the lowest
//    frequencies move little, so a few bits change.
//  - A small overlay (a logo, a date stamp) adds a small amount to each coefficient and
//    flips only the bits whose coefficients were near zero.
// Signs (instead of the usual comparison with the median) make the turns and mirrors exact
// bit operations: mirroring left-right multiplies coefficient (u, v) by (-1)^u, upside down
// by (-1)^v, and a transposition swaps u and v; (8, 8) stays in place under all of them.
// So the eight orientations of a picture's fingerprint cost a few bit operations
// (FingerprintTurns), not eight decodes.
#include <array>
#include <cstdint>

#include "images/ImageDecoder.h"

using TImageHash = std::uint64_t;

// The version of the fingerprint's computation (decoding, working size, transform): stored
// with every cached fingerprint; change it whenever a picture would get another hash.
inline constexpr std::uint32_t kFingerprintVersion = 1;

// The fingerprint of a working image (any size from 1 x 1; orientation already applied).
TImageHash ImageFingerprint(const TLumaImage& work);

// The fingerprints of the picture turned and mirrored, in the order of the EXIF
// orientations 1..8 applied to the picture ([0] is the hash itself). Equal (up to ties of
// coefficients at exactly zero) to the fingerprint of the transformed working image.
std::array<TImageHash, 8> FingerprintTurns(TImageHash hash);

inline int HammingDistance(TImageHash a, TImageHash b) {
  return __builtin_popcountll(a ^ b);
}

// The similarity setting (30..100, the higher the closer) as the largest Hamming distance
// between fingerprints still counted as similar. Piecewise linear:
//   100 -> 0 (same fingerprint), 95 -> 5, 90 (default) -> 10, 60 -> 16, 30 -> 22.
// Above 90 each point is one bit; below 90 the steps are five points a bit, because
// unrelated photographs start at about 20 bits (random fingerprints average 32), so the low
// settings only widen slowly into the range where unrelated pictures meet. The default was
// measured (bench/images_similarity.cpp): at 10 bits 99.6 % of the copies were found with
// 0.4 % wrong pairs; at 12 bits 99.9 % with 1.5 % wrong pairs. Values outside
// 30..100 are clamped.
int SimilarityToDistance(int similarity);

// The similarity shown for a pair at this Hamming distance: the highest setting at which the
// pair is still found (0 -> 100, 10 -> 90, 16 -> 60); 0 beyond the reach of every setting.
int DistanceToSimilarity(int distance);
