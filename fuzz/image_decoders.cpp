// Fuzz target of the picture decoders: any input either decodes to a working image that
// keeps the limits (sides within the working size, one byte a pixel, a picture size within
// the pixel limit) or is refused with a message. The fingerprint and its turns run on every
// decoded image. HEIF input also goes through the preview's colour decoder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "images/ImageDecoder.h"
#include "images/ImageFingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TDecodedImage image;
  const TResult r = DecodeImage(bytes, image);
  if (!r.ok()) {
    if (r.Message.empty() || !image.Work.Pixels.empty()) std::abort();
    return 0;
  }
  if (image.Format == TImageFormat::Heif) {
    TRgbPicture picture;
    if (DecodeHeifPicture(bytes, picture).ok() &&
        (std::uint64_t(picture.Width) * picture.Height > kMaxBufferedPixels ||
         picture.Pixels.size() != std::size_t(picture.Width) * picture.Height * 3))
      std::abort();
  }
  const TLumaImage& work = image.Work;
  if (image.Width == 0 || image.Height == 0 ||
      std::uint64_t(image.Width) * image.Height > kMaxPixels || work.Width == 0 ||
      work.Height == 0 || work.Width > kWorkSide || work.Height > kWorkSide ||
      work.Pixels.size() != std::size_t(work.Width) * work.Height)
    std::abort();
  const TImageHash hash = ImageFingerprint(work);
  if (FingerprintTurns(hash)[0] != hash) std::abort();
  return 0;
}
