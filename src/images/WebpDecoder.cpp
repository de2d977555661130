// WebP through libwebp, reduced by the decoder's own scaler straight to the working size.
// Animated files are decoded by their first frame only through the demuxer.
#include <webp/decode.h>
#include <webp/demux.h>

#include "images/ImageDecoders.h"

namespace {

// Decodes a still WebP bitstream. CheckImageSize vets the header's full size before anything is
// decoded, libwebp scales to WorkSide of each side while decoding, and each RGB pixel becomes one
// luma value in out.Work.
TResult DecodeStill(const std::uint8_t* data, std::size_t size, TDecodedImage& out) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return DamagedImage(TImageFormat::Webp, "library version");
  if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK)
    return DamagedImage(TImageFormat::Webp, "header");
  const std::uint32_t width = std::uint32_t(config.input.width);
  const std::uint32_t height = std::uint32_t(config.input.height);
  if (TResult r = CheckImageSize(TImageFormat::Webp, width, height); !r) return r;
  // The decoder scales while it decodes, so the full-size picture is never held in memory.
  config.options.use_scaling = 1;
  config.options.scaled_width = int(WorkSide(width));
  config.options.scaled_height = int(WorkSide(height));
  config.output.colorspace = MODE_RGB;
  const VP8StatusCode status = WebPDecode(data, size, &config);
  if (status != VP8_STATUS_OK) {
    WebPFreeDecBuffer(&config.output);
    // The buffer WebPDecode may have allocated is freed first. Only NOT_ENOUGH_DATA counts as
    // truncated; any other status is reported as a damaged bitstream.
    return DamagedImage(TImageFormat::Webp, status == VP8_STATUS_NOT_ENOUGH_DATA ? "truncated"
                                                                                 : "bitstream");
  }
  const WebPRGBABuffer& rgb = config.output.u.RGBA;
  TLumaImage& work = out.Work;
  work.Width = std::uint32_t(config.output.width);
  work.Height = std::uint32_t(config.output.height);
  work.Pixels.resize(std::size_t(work.Width) * work.Height);
  for (std::uint32_t y = 0; y < work.Height; ++y) {
    // MODE_RGB packs 3 bytes per pixel, and rows start stride bytes apart.
    const std::uint8_t* p = rgb.rgba + std::size_t(y) * std::size_t(rgb.stride);
    for (std::uint32_t x = 0; x < work.Width; ++x, p += 3)
      work.Pixels[std::size_t(y) * work.Width + x] = Luma(p[0], p[1], p[2]);
  }
  WebPFreeDecBuffer(&config.output);
  // The file's own size is kept here, while Work holds the reduced one.
  out.Width = width;
  out.Height = height;
  return TResult::Success();
}

}  // namespace

TResult DecodeWebp(std::string_view bytes, TDecodedImage& out) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
    return DamagedImage(TImageFormat::Webp, "header");
  if (!features.has_animation) return DecodeStill(data, bytes.size(), out);
  const WebPData whole{data, bytes.size()};
  WebPDemuxer* demux = WebPDemux(&whole);
  if (demux == nullptr) return DamagedImage(TImageFormat::Webp, "animation");
  WebPIterator frame;
  TResult r = DamagedImage(TImageFormat::Webp, "no frame");
  // Demuxer frames count from 1, so this asks for the first frame. If it is absent, r keeps the
  // "no frame" reason. The demuxer is deleted only after that frame is decoded.
  if (WebPDemuxGetFrame(demux, 1, &frame)) {
    r = DecodeStill(frame.fragment.bytes, frame.fragment.size, out);
    WebPDemuxReleaseIterator(&frame);
  }
  WebPDemuxDelete(demux);
  return r;
}
