// GIF through giflib: the first frame only, read from memory (so the read is bounded by the
// file), after at most a fixed number of extension blocks. The frame's own rectangle is the
// picture; an interlaced frame is held whole below kMaxBufferedPixels.
#include <cstring>

#include <gif_lib.h>

#include "images/ImageDecoders.h"

namespace {

// The memory cursor giflib reads from: Bytes is the whole file and At is the next byte to hand
// out.
struct TGifSource {
  std::string_view Bytes;
  std::size_t At = 0;
};

// Copies at most the bytes left after At, so a read past the end returns a short count (0 at the
// end) and never reads beyond the buffer.
int ReadGif(GifFileType* gif, GifByteType* data, int length) {
  auto* source = static_cast<TGifSource*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(std::size_t(length), source->Bytes.size() - source->At);
  std::memcpy(data, source->Bytes.data() + source->At, n);
  source->At += n;
  return int(n);
}

// Bounds both the records skipped before the first frame and the sub-blocks drained from one
// extension, so a file of endless extensions ends in a failure.
constexpr int kMaxRecordsBeforeImage = 10000;

// Closes the giflib handle on every return path from DecodeGif once DGifOpen has succeeded.
struct TGifCloser {
  GifFileType* Gif;
  ~TGifCloser() {
    int error = 0;
    if (Gif != nullptr) DGifCloseFile(Gif, &error);
  }
};

}  // namespace

TResult DecodeGif(std::string_view bytes, TDecodedImage& out) {
  TGifSource source{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadGif, &error);
  if (gif == nullptr) return DamagedImage(TImageFormat::Gif, GifErrorString(error));
  TGifCloser closer{gif};
  // Prefers giflib's own text for the last error and falls back to the given step name when giflib
  // has none.
  const auto failed = [&](const char* what) {
    const char* text = GifErrorString(gif->Error);
    return DamagedImage(TImageFormat::Gif, text != nullptr ? text : what);
  };
  // The transparent index is taken from a graphics control extension before the frame; -1 means
  // none, so no index matches.
  int transparent = -1;
  for (int records = 0;; ++records) {
    if (records > kMaxRecordsBeforeImage) return DamagedImage(TImageFormat::Gif, "no frame");
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return failed("record");
    if (type == TERMINATE_RECORD_TYPE) return DamagedImage(TImageFormat::Gif, "no frame");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed("extension");
      // In a graphics control block, byte 0 is the block length, bit 0 of byte 1 is the
      // transparency flag and byte 4 is the transparent colour index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1))
        transparent = block[4];
      // Every remaining sub-block of the extension must be consumed before giflib can read the
      // next record.
      for (int blocks = 0; block != nullptr; ++blocks) {
        if (blocks > kMaxRecordsBeforeImage) return DamagedImage(TImageFormat::Gif, "extension");
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed("extension");
      }
      continue;
    }
    // Record types other than extension, image and terminator are skipped and counted toward the
    // limit.
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return failed("frame header");
    const GifImageDesc& desc = gif->Image;
    const std::uint32_t width = std::uint32_t(desc.Width), height = std::uint32_t(desc.Height);
    // An interlaced frame is held whole below, so it gets the smaller buffered-pixel cap.
    if (TResult r = CheckImageSize(TImageFormat::Gif, width, height,
                                   desc.Interlace ? kMaxBufferedPixels : kMaxPixels);
        !r)
      return r;
    // A frame's local colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) return DamagedImage(TImageFormat::Gif, "no colours");
    // Palette to luminance once; transparent pixels count as white paper.
    std::uint8_t lumaOf[256];
    for (int i = 0; i < 256; ++i) {
      // Indices beyond the map's ColorCount reuse entry 0, so every possible pixel value has a
      // luminance.
      const GifColorType c = map->Colors[i < map->ColorCount ? i : 0];
      lumaOf[i] = i == transparent ? 255 : Luma(c.Red, c.Green, c.Blue);
    }
    std::vector<GifPixelType> line(width);
    std::vector<std::uint8_t> luma(width);
    TLumaShrinker shrinker(width, height, WorkSide(width), WorkSide(height));
    if (!desc.Interlace) {
      for (std::uint32_t y = 0; y < height; ++y) {
        if (DGifGetLine(gif, line.data(), int(width)) == GIF_ERROR) return failed("frame data");
        for (std::uint32_t x = 0; x < width; ++x) luma[x] = lumaOf[line[x]];
        shrinker.AddRow(luma.data());
      }
    } else {
      std::vector<std::uint8_t> whole(std::size_t(width) * height);
      // The four interlace passes deliver rows starting at 0, 4, 2 and 1 with steps 8, 8, 4 and 2.
      // For a height of 5, the order is 0, 4, 2, 1, 3.
      static constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = kStart[pass]; y < height; y += kStep[pass]) {
          if (DGifGetLine(gif, line.data(), int(width)) == GIF_ERROR) return failed("frame data");
          for (std::uint32_t x = 0; x < width; ++x)
            whole[std::size_t(y) * width + x] = lumaOf[line[x]];
        }
      }
      // The buffered rows are fed to the shrinker in top-to-bottom order once all passes are read.
      for (std::uint32_t y = 0; y < height; ++y) shrinker.AddRow(whole.data() + std::size_t(y) * width);
    }
    out.Work = shrinker.Finish();
    out.Width = width;
    out.Height = height;
    return TResult::Success();
  }
}
