// The similar-content measure of a record pair.
#include "engine/DImage.h"

float TDImage::BinarySimilarity(TDImage& /*other*/, TByteArrayPool& /*mainPool*/,
                                TByteArrayPool& /*bytePool*/, TIntArrayPool& /*intPool*/) {
  return 0.0f;
}
