// The similar-content measure of a record pair: TDImage::BinarySimilarity.
// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <system_error>

#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "engine/Diff.h"
#include "engine/MemPools.h"
#include "engine/ThreadPool.h"
#include "platform/PathCodec.h"

namespace {

// One file opened for the measure, read from its start. It must still have the size the walk
// saw: a file that shrank or grew since would be measured on other bytes than were listed.
class TFileChunkSource final : public TChunkSource {
public:
  TFileChunkSource(const TDImage& record) : remaining_(record.Size) {
    const std::string path = EncodePath(record.GetFullName());
    // O_NONBLOCK: a name that became a FIFO must not block the worker; O_NOFOLLOW as the walk
    // never reports links to files.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open file");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail(errno);
    if (!S_ISREG(st.st_mode)) Fail(EINVAL);
    if (st.st_size != record.Size) Fail(ESTALE);
  }
  ~TFileChunkSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileChunkSource(const TFileChunkSource&) = delete;
  TFileChunkSource& operator=(const TFileChunkSource&) = delete;

  std::int32_t ReadChunk(std::uint8_t* buf, std::int32_t n) override {
    const std::int64_t want = std::min<std::int64_t>(n, remaining_);
    std::int64_t done = 0;
    while (done < want) {
      const ssize_t got = ::read(fd_, buf + done, static_cast<std::size_t>(want - done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return -1;  // a read error, or the file ended early: it shrank
      done += got;
    }
    remaining_ -= done;
    return static_cast<std::int32_t>(done);
  }

private:
  [[noreturn]] void Fail(int error) {
    ::close(fd_);
    fd_ = -1;
    throw std::system_error(error, std::generic_category(), "file changed since the scan");
  }

  int fd_ = -1;
  std::int64_t remaining_;
};

}  // namespace

float TDImage::BinarySimilarity(TDImage& other, TByteArrayPool& mainPool,
                                TByteArrayPool& bytePool, TIntArrayPool& intPool,
                                double threshold) {
  if (Size == other.Size && ContentEquals(other, mainPool)) return 1.0f;

  // The smaller file is old, the larger new; with equal sizes the other record is old.
  const bool otherIsOld = other.Size <= Size;
  const TDImage& oldRecord = otherIsOld ? other : *this;
  const TDImage& newRecord = otherIsOld ? *this : other;
  const std::int64_t m = oldRecord.Size;

  TPooledBuffer<std::uint8_t> oldChunk(bytePool), newChunk(bytePool);
  TPooledBuffer<std::int32_t> I(intPool), V(intPool);
  if (!oldChunk || !newChunk || !I || !V)
    throw std::system_error(ENOMEM, std::generic_category(), "no free measuring buffer");
  const TDiffBuffers buffers{
      std::span<std::uint8_t>(oldChunk.get(), bytePool.BufferLength()),
      std::span<std::uint8_t>(newChunk.get(), bytePool.BufferLength()),
      std::span<std::int32_t>(I.get(), intPool.BufferLength()),
      std::span<std::int32_t>(V.get(), intPool.BufferLength())};

  TFileChunkSource oldSource(oldRecord), newSource(newRecord);
  // A stopped scan or a job the worker pool gave up ends the measurement between chunks.
  const TDiffOutcome out = MeasureChunks(oldSource, newSource, m, threshold, buffers, [] {
    return StopRequested.load(std::memory_order_relaxed) || TThreadPool::CurrentJobAbandoned();
  });
  switch (out.End) {
    case TDiffEnd::Measured: return SimilarityFromCount(out.Count, m);
    case TDiffEnd::Below: return 0.0f;
    case TDiffEnd::Stopped:
      throw std::system_error(ECANCELED, std::generic_category(), "scan stopped");
    case TDiffEnd::Failed: break;
  }
  throw std::system_error(EIO, std::generic_category(), "cannot read file");
}
