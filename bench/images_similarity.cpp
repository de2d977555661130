// Similar-images quality and decode cost on a generated picture set (a plain program, not
// Google Benchmark). Base pictures with photographic structure are turned into resized,
// recompressed, converted, cropped, brightened and overlaid copies; every file is decoded
// and fingerprinted, the pairs are searched at the default similarity, and the program
// reports per kind of change how many copies were paired with their original, and how many
// of all reported pairs join pictures of different bases. Each base also has a look-alike
// (the same scene with its shapes moved: another picture), which counts as a different base.
//   build-release/bench/bench_images_similarity [BASES=100] [SIMILARITY=90] [FOLDER]
//   build-release/bench/bench_images_similarity --12mp FOLDER
//   build-release/bench/bench_images_similarity --decode FILE...
// With FOLDER the picture set is also written there (for runs of whole programs on the same
// pictures: bench/images_vs_dupeguru.sh). Last it measures a few 12-megapixel JPEGs, made in
// a temporary folder; --12mp measures only those and leaves them in FOLDER (for perf).
// --decode measures only the cost of reading, decoding and fingerprinting the given files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "../tests/images/TestPictures.h"
#include "images/ImageDecoder.h"
#include "images/ImageFingerprint.h"
#include "images/ImageSearch.h"

using namespace testpics;

namespace {

struct TKind {
  const char* Name;
  std::function<std::string(const TRgb&)> Make;
};

std::vector<TKind> Kinds() {
  return {
      {"half size jpeg", [](const TRgb& p) { return EncodeJpeg(Resize(p, p.Width / 2, p.Height / 2), 85); }},
      {"quarter size png", [](const TRgb& p) { return EncodePng(Resize(p, p.Width / 4, p.Height / 4)); }},
      {"jpeg quality 50", [](const TRgb& p) { return EncodeJpeg(p, 50); }},
      {"webp", [](const TRgb& p) { return EncodeWebp(p, false); }},
      {"gif", [](const TRgb& p) { return EncodeGif(Resize(p, p.Width / 2, p.Height / 2)); }},
      {"crop 3 %", [](const TRgb& p) {
         const std::uint32_t dx = p.Width * 3 / 100, dy = p.Height * 3 / 100;
         return EncodeJpeg(Crop(p, dx, dy, p.Width - 2 * dx, p.Height - 2 * dy), 85);
       }},
      {"brighter 10 %", [](const TRgb& p) { return EncodeJpeg(Adjust(p, 1.0, 25), 85); }},
      {"contrast 10 %", [](const TRgb& p) { return EncodeJpeg(Adjust(p, 1.1, 0), 85); }},
      {"overlay", [](const TRgb& p) {
         return EncodeJpeg(Overlay(p, p.Width * 3 / 4, p.Height * 7 / 8, p.Width / 5, p.Height / 12), 85);
       }},
  };
}

double CpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

const char* Extension(TImageFormat format) {
  switch (format) {
    case TImageFormat::Png: return "png";
    case TImageFormat::Webp: return "webp";
    case TImageFormat::Gif: return "gif";
    case TImageFormat::Bmp: return "bmp";
    case TImageFormat::Tiff: return "tif";
    case TImageFormat::Heif: return "heic";
    default: return "jpg";
  }
}


// A 4000 x 3000 picture like a camera's: the base structure plus grain. Luminance grain
// (the same for the three channels) is what a phone leaves after its noise reduction;
// colour grain (each channel its own) is stronger than a camera's, whose chroma is smooth.
TRgb MakeCameraPhoto(int lumaGrain, int colourGrain) {
  TRgb camera = MakePhoto(7, 4000, 3000);
  std::uint32_t noise = 12345;
  const auto next = [&](int amplitude) {
    noise = noise * 1664525u + 1013904223u;
    return amplitude == 0 ? 0 : int((noise >> 8) % unsigned(2 * amplitude)) - amplitude;
  };
  for (std::size_t i = 0; i < camera.Pixels.size(); i += 3) {
    const int luma = next(lumaGrain);
    for (std::size_t k = 0; k < 3; ++k)
      camera.Pixels[i + k] = std::uint8_t(std::clamp(int(camera.Pixels[i + k]) + luma + next(colourGrain), 0, 255));
  }
  return camera;
}

volatile TImageHash gKeep;  // keeps the fingerprints from being optimised away

// Processor time of reading, decoding and fingerprinting one file (the similar-images pass's
// work for one picture), in ms, averaged over `rounds`; negative when it cannot be read.
double DecodeFileMs(const std::filesystem::path& file, int rounds) {
  TDecodedImage image;
  TImageHash sink = 0;
  const double start = CpuSeconds();
  for (int i = 0; i < rounds; ++i) {
    if (!DecodeImageFile(file, image).ok()) return -1;
    sink ^= ImageFingerprint(image.Work);
  }
  gKeep = sink;
  return 1000 * (CpuSeconds() - start) / rounds;
}

// The cost of one 12-megapixel JPEG, decoded at 1/8 scale, for a few kinds of file. The
// files stay in FOLDER when given (for perf), else they are made in a temporary folder.
void TwelveMegapixelCosts(const std::string& folder) {
  const std::filesystem::path dir =
      folder.empty() ? std::filesystem::temp_directory_path() / ("bench_images_12mp." + std::to_string(getpid()))
                     : std::filesystem::path(folder);
  std::filesystem::create_directories(dir);
  struct TFile { const char* Name; const char* What; std::string Bytes; };
  // Independent grain in every channel: chroma as busy as luma, unlike a camera's.
  const TRgb grainy = MakeCameraPhoto(0, 8);
  // Like a phone's photo: 4:2:0, quality 92, luminance grain, little colour grain, 4-5 MB.
  const TRgb phone = MakeCameraPhoto(14, 2);
  std::vector<TFile> files;
  files.push_back({"12mp_grain_q92.jpg", "12 MP JPEG, colour grain, q92 4:2:0", EncodeJpeg(grainy, 92)});
  files.push_back({"12mp_phone_q92.jpg", "12 MP JPEG, phone-like, q92 4:2:0", EncodeJpeg(phone, 92)});
  files.push_back({"12mp_grain_q92_progressive.jpg", "12 MP progressive, from its DC scan",
                   EncodeJpeg(grainy, 92, 0, true)});
  for (const TFile& f : files) {
    const std::filesystem::path path = dir / f.Name;
    std::ofstream(path, std::ios::binary) << f.Bytes;
    const double ms = DecodeFileMs(path, 10);
    if (ms < 0) {
      std::fprintf(stderr, "%s could not be decoded\n", f.Name);
      std::exit(1);
    }
    std::printf("  %-38s %6.2f ms processor time to read, decode at 1/8 and fingerprint (%.2f MB)\n",
                f.What, ms, double(f.Bytes.size()) / 1e6);
    if (folder.empty()) std::filesystem::remove(path);
  }
  if (folder.empty()) std::filesystem::remove(dir);
}

// --decode FILE...: the per-file cost of given pictures (a camera's own photos, say).
int DecodeFiles(int count, char** files) {
  for (int i = 0; i < count; ++i) {
    const double ms = DecodeFileMs(files[i], 10);
    if (ms < 0)
      std::printf("%s: cannot be read\n", files[i]);
    else
      std::printf("%s: %.2f ms processor time to read, decode and fingerprint\n", files[i], ms);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--decode") return DecodeFiles(argc - 2, argv + 2);
  if (argc > 2 && std::string(argv[1]) == "--12mp") {
    TwelveMegapixelCosts(argv[2]);
    return 0;
  }
  const int bases = argc > 1 ? std::atoi(argv[1]) : 100;
  const int similarity = argc > 2 ? std::atoi(argv[2]) : 90;
  const int threshold = SimilarityToDistance(similarity);
  const std::string folder = argc > 3 ? argv[3] : "";
  if (!folder.empty()) std::filesystem::create_directories(folder);
  const std::vector<TKind> kinds = Kinds();

  std::vector<TImageHash> hashes;
  std::vector<int> baseOf, kindOf;  // kind -1: the original
  double decodeSeconds = 0;
  int decoded = 0;
  for (int b = 0; b < bases; ++b) {
    const TRgb photo = MakePhoto(std::uint32_t(1000 + b), 1024, 768);
    std::vector<std::pair<int, std::string>> files = {{-1, EncodeJpeg(photo, 92)}};
    for (std::size_t k = 0; k < kinds.size(); ++k) files.emplace_back(int(k), kinds[k].Make(photo));
    files.emplace_back(-2, EncodeJpeg(MakePhoto(std::uint32_t(1000 + b), 1024, 768, 1), 92));
    for (auto& [kind, bytes] : files) {
      if (!folder.empty()) {
        const std::string name = folder + "/b" + std::to_string(b) + "_" +
                                 (kind == -1 ? "original" : kind == -2 ? "lookalike" : "copy" + std::to_string(kind)) +
                                 "." + Extension(DetectImageFormat(bytes));
        std::ofstream(name, std::ios::binary) << bytes;
      }
      TDecodedImage image;
      const double start = CpuSeconds();
      const TResult r = DecodeImage(bytes, image);
      decodeSeconds += CpuSeconds() - start;
      ++decoded;
      if (!r.ok()) {
        std::fprintf(stderr, "decode failed (base %d, kind %d)\n", b, kind);
        return 1;
      }
      hashes.push_back(ImageFingerprint(image.Work));
      baseOf.push_back(kind == -2 ? bases + b : b);  // a look-alike is its own picture
      kindOf.push_back(kind);
    }
  }
  const double searchStart = CpuSeconds();
  const std::vector<TImagePair> pairs = FindSimilarPairs(hashes, threshold);
  const double searchSeconds = CpuSeconds() - searchStart;

  std::map<int, int> found;
  long wrong = 0, lookAlike = 0;
  for (const TImagePair& p : pairs) {
    if (baseOf[p.First] != baseOf[p.Second]) {
      ++wrong;
      lookAlike += std::abs(baseOf[p.First] - baseOf[p.Second]) == bases;
    } else if (kindOf[p.First] == -1) {
      ++found[kindOf[p.Second]];
    }
  }
  std::printf("%d base pictures (1024 x 768), similarity %d = at most %d bits apart\n", bases,
              similarity, threshold);
  int allFound = 0;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    allFound += found[int(k)];
    std::printf("  %-18s %5.1f %% of copies paired with their original\n", kinds[k].Name,
                100.0 * found[int(k)] / bases);
  }
  std::printf("  all copies         %5.1f %%\n", 100.0 * allFound / (bases * double(kinds.size())));
  std::printf("  wrong pairs        %ld of %zu reported (%.2f %%), %ld of them with a look-alike\n",
              wrong, pairs.size(), pairs.empty() ? 0.0 : 100.0 * double(wrong) / double(pairs.size()),
              lookAlike);
  std::printf("  decode + reduce    %.2f ms processor time a file (mixed sizes)\n",
              1000 * decodeSeconds / decoded);
  std::printf("  pair search        %.2f ms for %zu fingerprints\n", 1000 * searchSeconds, hashes.size());

  TwelveMegapixelCosts("");
  return 0;
}
