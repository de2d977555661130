#include "engine/DImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/MemPools.h"
#include "engine/RecordList.h"
#include "engine/MurmurHash.h"
#include "platform/FileDescriptor.h"
#include "platform/PathCodec.h"
#include "platform/TextCompare.h"

namespace {

constexpr std::uint32_t HashSeed = 32768;
constexpr std::uint32_t CrcStart = 32768;

std::int16_t Cut16(std::size_t n) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(n)); }

// Reads up to `len` bytes at `offset`, retrying on EINTR and short reads; -1 on error.
std::int64_t ReadAt(int fd, std::uint8_t* buf, std::int64_t len, std::int64_t offset) {
  std::int64_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, buf + done, static_cast<std::size_t>(len - done),
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// A record's file opened for reading; invalid when it cannot be opened or is no longer a
// regular file. No link is followed, and O_NONBLOCK keeps a FIFO put in the file's place from
// blocking the scan.
TFileDescriptor OpenRegularFile(std::u16string_view folder, std::u16string_view name) {
  // Per-thread scratch path: no allocation per call once it has grown.
  thread_local std::string path;
  path.clear();
  EncodePathInto(folder, path);
  EncodePathInto(name, path);
  TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (fd && (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.Reset();
  return fd;
}

// The text of every empty folder; its one reference is never given back, so it lives on.
const TSharedFolder::Data* EmptyText() {
  static const TSharedFolder::Data empty;
  empty.refs.fetch_add(1, std::memory_order_relaxed);
  return &empty;
}

bool IsAsciiSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// True when text[p..] is empty or a run of ".xxx" parts with non-empty parts; `last` gets
// the start of the last part.
bool MatchesExtensionRun(const std::u16string& text, std::size_t p, std::size_t& last) {
  last = std::u16string::npos;
  if (p == text.size()) return true;
  if (text[p] != u'.') return false;
  while (p < text.size()) {
    if (text[p] != u'.') return false;
    std::size_t q = p + 1;
    while (q < text.size() && text[q] != u'.') ++q;
    if (q == p + 1) return false;  // empty part
    last = p;
    p = q;
  }
  return true;
}

// Matches "\s*-\s*Copy" at p and gives the end positions to try next: with the optional
// "\s*(\d+)" first, then without it. Returns the number of positions written.
int MatchCopySuffix(const std::u16string& t, std::size_t p, std::size_t ends[2]) {
  while (p < t.size() && IsAsciiSpace(t[p])) ++p;
  if (p >= t.size() || t[p] != u'-') return 0;
  ++p;
  while (p < t.size() && IsAsciiSpace(t[p])) ++p;
  if (t.compare(p, 4, u"Copy") != 0) return 0;
  p += 4;
  int n = 0;
  std::size_t q = p;
  while (q < t.size() && IsAsciiSpace(t[q])) ++q;
  if (q < t.size() && t[q] == u'(') {
    std::size_t d = q + 1;
    while (d < t.size() && IsAsciiDigit(t[d])) ++d;
    if (d > q + 1 && d < t.size() && t[d] == u')') ends[n++] = d + 1;
  }
  ends[n++] = p;
  return n;
}

// The pattern "^(.*?)(?:\s*-\s*Copy(?:\s*\(\d+\))?)?(\.[^.]+)*$" worked out by hand: the
// shortest prefix after which an optional copy suffix and a run of extensions end the name.
// The kept name is the trimmed prefix plus the last extension of the run.
std::u16string StripDashCopySuffix(const std::u16string& fileName) {
  for (std::size_t p = 0; p <= fileName.size(); ++p) {
    std::size_t ends[2];
    const int n = MatchCopySuffix(fileName, p, ends);
    std::size_t tailStart = std::u16string::npos, last = std::u16string::npos;
    for (int i = 0; i < n && tailStart == std::u16string::npos; ++i)
      if (MatchesExtensionRun(fileName, ends[i], last)) tailStart = ends[i];
    if (tailStart == std::u16string::npos && MatchesExtensionRun(fileName, p, last))
      tailStart = p;
    if (tailStart == std::u16string::npos) continue;
    std::u16string result = TrimText(fileName.substr(0, p));
    if (last != std::u16string::npos) result += fileName.substr(last);
    return result;
  }
  return fileName;  // not reached: the pattern matches every name
}

bool AllDigits(std::u16string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

// The English ordinal suffix of a decimal number: 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st.
std::u16string_view OrdinalSuffix(std::u16string_view digits) {
  const bool teen = digits.size() > 1 && digits[digits.size() - 2] == u'1';
  switch (teen ? 0 : digits.back()) {
    case u'1': return u"st";
    case u'2': return u"nd";
    case u'3': return u"rd";
    default: return u"th";
  }
}

// The words inside a copy mark's parentheses: "1", "copy", "another copy", "3rd copy".
bool IsCopyMarkText(std::u16string_view text) {
  if (AllDigits(text) || text == u"copy" || text == u"another copy") return true;
  constexpr std::u16string_view kCopy = u" copy";
  if (!text.ends_with(kCopy) || text.size() < kCopy.size() + 3) return false;
  const std::u16string_view ordinal = text.substr(0, text.size() - kCopy.size());
  const std::u16string_view digits = ordinal.substr(0, ordinal.size() - 2);
  return AllDigits(digits) && ordinal.substr(digits.size()) == OrdinalSuffix(digits);
}

// Length of the copy mark "\s*(...)" that ends stem (see IsCopyMarkText); 0 when there is
// none or nothing would be left before it.
std::size_t CopyMarkLength(std::u16string_view stem) {
  if (!stem.ends_with(u')')) return 0;
  const std::size_t open = stem.rfind(u'(');
  if (open == std::u16string_view::npos || !IsCopyMarkText(stem.substr(open + 1, stem.size() - open - 2)))
    return 0;
  std::size_t start = open;
  while (start > 0 && IsAsciiSpace(stem[start - 1])) --start;
  return start == 0 ? 0 : stem.size() - start;
}

// The copy names of Linux programs, on a name whose dash-Copy suffix is already gone:
// "name (copy).ext", "name (another copy).ext", "name (3rd copy).ext" (GNOME Files),
// "name (1).ext" (browsers, KDE), repeated marks ("name (1) (2).ext") and "Copy of name.ext".
// The extension is the part from the last dot, unless that dot starts the name. A name
// without any of these marks comes back unchanged.
std::u16string StripLinuxCopyMarks(std::u16string name) {
  const std::size_t dot = name.rfind(u'.');
  const std::size_t stemEnd = dot == std::u16string::npos || dot == 0 ? name.size() : dot;
  std::size_t end = stemEnd;
  while (const std::size_t mark = CopyMarkLength(std::u16string_view(name).substr(0, end)))
    end -= mark;
  name.erase(end, stemEnd - end);
  constexpr std::u16string_view kCopyOf = u"Copy of ";
  std::size_t begin = 0;
  while (std::u16string_view(name).substr(begin, end - begin).starts_with(kCopyOf)) {
    std::size_t next = begin + kCopyOf.size();
    while (next < end && IsAsciiSpace(name[next])) ++next;
    if (next == end) break;  // "Copy of .txt" names nothing
    begin = next;
  }
  name.erase(0, begin);
  return name;
}

}  // namespace

// The Windows form first ("name - Copy (2).ext"), then the marks Linux programs add.
std::u16string NormalizeCopyName(const std::u16string& fileName) {
  return StripLinuxCopyMarks(StripDashCopySuffix(fileName));
}

std::u16string ExtractExtensionLower(const std::u16string& fileName) {
  const auto dot = fileName.rfind(u'.');
  if (dot == std::u16string::npos) return {};
  return AsciiLowerCase(std::u16string_view(fileName).substr(dot));
}


// --- TSharedFolder -------------------------------------------------------------------------

TSharedFolder::TSharedFolder() : data_(EmptyText()) {}
TSharedFolder::TSharedFolder(std::u16string text) : data_(new Data{std::move(text), 0, 0, false}) {}
TSharedFolder::TSharedFolder(std::u16string text, std::uint64_t device, std::uint64_t inode)
    : data_(new Data{std::move(text), device, inode, true}) {}

TSharedFolder::TSharedFolder(const TSharedFolder& other) noexcept : data_(other.data_) {
  data_->refs.fetch_add(1, std::memory_order_relaxed);
}

// A moved-from folder reads as the empty folder.
TSharedFolder::TSharedFolder(TSharedFolder&& other) noexcept : data_(other.data_) {
  other.data_ = EmptyText();
}

TSharedFolder& TSharedFolder::operator=(const TSharedFolder& other) noexcept {
  other.data_->refs.fetch_add(1, std::memory_order_relaxed);
  Release();
  data_ = other.data_;
  return *this;
}

TSharedFolder& TSharedFolder::operator=(TSharedFolder&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, EmptyText());
  }
  return *this;
}

TSharedFolder::~TSharedFolder() { Release(); }

void TSharedFolder::Release() noexcept {
  if (data_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete data_;
}

// --- TRecordName --------------------------------------------------------------------------

std::size_t TRecordName::HeaderUnits(std::size_t length) {
  // Past 32 bits (two shifts: no shift by the width of a 32-bit size_t).
  if (((length >> 16) >> 16) != 0) throw std::length_error("file name too long");
  return length < LongLength ? 1 : 3;
}

void TRecordName::WriteHeader(char16_t* text, std::size_t length, bool owned) {
  const char16_t owner = owned ? OwnedBit : 0;
  if (length < LongLength) {
    text[-1] = static_cast<char16_t>(owner | length);
    return;
  }
  const auto count = static_cast<std::uint32_t>(length);
  text[-3] = static_cast<char16_t>(count & 0xFFFFu);
  text[-2] = static_cast<char16_t>(count >> 16);
  text[-1] = static_cast<char16_t>(owner | LongLength);
}

void TRecordName::SetOwned(std::u16string_view text) {
  const std::size_t header = HeaderUnits(text.size());
  auto* block = new char16_t[header + text.size()];
  WriteHeader(block + header, text.size(), true);
  std::copy(text.begin(), text.end(), block + header);
  Release();
  text_ = block + header;
}

void TRecordName::SetStored(const char16_t* stored) {
  Release();
  text_ = stored;
}

void TRecordName::Release() noexcept {
  if (text_ && (text_[-1] & OwnedBit)) delete[] (text_ - (Length(text_) < LongLength ? 1 : 3));
  text_ = nullptr;
}

// --- TBlockHashes --------------------------------------------------------------------------

TBlockHashes::~TBlockHashes() {
  if (OnHeap()) std::free(Heap());
}

std::uint32_t* TBlockHashes::Heap() const {
  std::uint32_t* heap;
  std::memcpy(&heap, words_, sizeof heap);
  return heap;
}

void TBlockHashes::SetHeap(std::uint32_t* heap) { std::memcpy(words_, &heap, sizeof heap); }

void TBlockHashes::Append(std::uint32_t hash, std::uint32_t crc) {
  // Capacity in blocks: 1 (the inline pair) up to one block, then the count rounded up to a
  // power of two.
  const std::uint32_t capacity = OnHeap() ? std::bit_ceil(count_) : 1;
  if (count_ == capacity) {
    const std::uint32_t grown = capacity * 2;
    auto* block = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * 2 * grown));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, Data(), sizeof(std::uint32_t) * 2 * count_);
    if (OnHeap()) std::free(Heap());
    SetHeap(block);
  }
  std::uint32_t* d = count_ + 1 > 1 ? Heap() : words_;
  d[2 * count_] = hash;
  d[2 * count_ + 1] = crc;
  ++count_;
}

void TBlockHashes::Clear() {
  if (OnHeap()) std::free(Heap());
  count_ = 0;
  words_[0] = words_[1] = 0;
}

// --- TDImage -------------------------------------------------------------------------------

namespace {
// Where TDImage::operator new made room on this thread, until the record built there claims it.
// A record cannot tell by itself whether new made it (with the room after it) or a record list
// or the stack did: new notes the address, and the constructor that runs there takes the note.
thread_local void* newRecordRoom = nullptr;
}  // namespace

void* TDImage::operator new([[maybe_unused]] std::size_t size) {
  // The class is final: `size` is sizeof(TDImage).
  void* room = ::operator new(SlotSize(true));
  ::new (static_cast<std::byte*>(room) + sizeof(TDImage)) TPictureSize{};
  newRecordRoom = room;
  return room;
}

void TDImage::operator delete(void* p) noexcept {
  if (newRecordRoom == p) newRecordRoom = nullptr;
  ::operator delete(p);
}

bool TDImage::ClaimRoom() noexcept {
  if (newRecordRoom != this) return false;
  newRecordRoom = nullptr;
  return true;
}

TPictureSize TDImage::PictureSize() const { return pictureRoom_ ? *Room() : TPictureSize{}; }

bool TDImage::SetPictureSize(TPictureSize size) {
  if (!pictureRoom_) return false;
  *Room() = size;
  return true;
}

TDImage::TDImage() { pictureRoom_ = ClaimRoom(); }

TDImage::TDImage(const TSharedFolder& folder, bool /*forNameMethod*/, std::u16string_view name,
                 std::int64_t size, std::uint64_t createdTime, std::uint64_t accessedTime,
                 std::uint64_t modifiedTime)
    : Size(size), CreatedTime(createdTime), ModifiedTime(modifiedTime), AccessedTime(accessedTime) {
  pictureRoom_ = ClaimRoom();
  SetFolder(folder);
  FileName.SetOwned(name);
}

TDImage::TDImage(const TSharedFolder& folder, TStoredName name, std::int64_t size,
                 std::uint64_t createdTime, std::uint64_t accessedTime, std::uint64_t modifiedTime)
    : Size(size), CreatedTime(createdTime), ModifiedTime(modifiedTime), AccessedTime(accessedTime) {
  pictureRoom_ = ClaimRoom();
  SetFolder(folder);
  FileName.SetStored(name.Text);
}

TDImage::~TDImage() = default;

std::int16_t TDImage::NameLength() const { return Cut16(FileName.size()); }
std::int16_t TDImage::FolderLength() const { return Cut16(Folder.size()); }

void TDImage::operator delete(TDImage* p, std::destroying_delete_t) noexcept {
  const bool inPool = p->inPool_;
  const std::size_t slot = SlotSize(p->pictureRoom_);
  p->~TDImage();
  if (inPool)
    TRecordPool::Destroyed(p, slot);
  else
    ::operator delete(p);
}

void TDImage::SetFolder(const TSharedFolder& folder) {
  Folder = !folder.empty() && folder.str().back() == u'/' ? folder : TSharedFolder(folder.str() + u'/');
}

std::u16string TDImage::GetFullName() const {
  std::u16string full;
  full.reserve(Folder.size() + FileName.size());
  full += Folder.str();
  full += FileName.view();
  return full;
}

void TDImage::SetFullName(const std::u16string& fullName) {
  const auto slash = fullName.rfind(u'/');
  const std::u16string_view name =
      std::u16string_view(fullName).substr(slash == std::u16string::npos ? 0 : slash + 1);
  Folder = slash == std::u16string::npos ? TSharedFolder(u"/") : TSharedFolder(fullName.substr(0, slash + 1));
  FileName.SetOwned(name);
}

bool TDImage::SameGroup(const TDImage& other) const {
  return Group != nullptr && Group == other.Group;
}

std::uint64_t TDImage::GetDate(int dateKind) const {
  switch (dateKind) {
    case dkModified: return ModifiedTime;
    case dkAccessed: return AccessedTime;
    default: return CreatedTime;
  }
}

bool TDImage::IsPreviewType() const {
  const std::u16string_view ext = ExtensionView();
  return SameTextAscii(ext, u".txt") || SameTextAscii(ext, u".jpg") || SameTextAscii(ext, u".jpeg") ||
         SameTextAscii(ext, u".bmp");
}

std::u16string_view TDImage::ExtensionView() const {
  const std::u16string_view name = FileName;
  const auto dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
}

std::u16string TDImage::Extension() const { return AsciiLowerCase(ExtensionView()); }

bool TDImage::SameExtension(const TDImage& other) const {
  return SameTextAscii(ExtensionView(), other.ExtensionView());
}

int TDImage::CompareExtension(const TDImage& other) const {
  return CompareTextAscii(ExtensionView(), other.ExtensionView());
}

std::u16string TDImage::NormalizedName() const { return ::NormalizeCopyName(FileName.str()); }

std::int64_t TDImage::BlockStart(std::uint32_t k) {
  return k == 0 ? 0 : FirstBlockSize + (static_cast<std::int64_t>(k) - 1) * BlockSize;
}

std::int64_t TDImage::BlockLength(std::uint32_t k) { return k == 0 ? FirstBlockSize : BlockSize; }

std::uint32_t TDImage::BlockCount(std::int64_t size) {
  if (size <= 0) return 0;
  if (size <= FirstBlockSize) return 1;
  return static_cast<std::uint32_t>(1 + (size - FirstBlockSize + BlockSize - 1) / BlockSize);
}

void TDImage::LockHashes() const {
  std::uint8_t expected = 0;
  while (!hashLock_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    if (expected != 0) hashLock_.wait(expected, std::memory_order_relaxed);
    expected = 0;
  }
}

void TDImage::UnlockHashes() const {
  hashLock_.store(0, std::memory_order_release);
  hashLock_.notify_all();
}

bool TDImage::CachedBlock(std::uint32_t k, std::uint32_t& hash, std::uint32_t& crc) const {
  LockHashes();
  const bool have = k < BlockHashes.size();
  if (have) {
    hash = BlockHashes.Hash(k);
    crc = BlockHashes.Crc(k);
  }
  UnlockHashes();
  return have;
}

void TDImage::AdoptBlockHashes(const std::uint32_t* pairs, std::uint32_t count) {
  LockHashes();
  struct Unlock {
    const TDImage* self;
    ~Unlock() { self->UnlockHashes(); }
  } unlock{this};
  if (!BlockHashes.empty()) return;
  for (std::uint32_t k = 0; k < count && k < BlockCount(Size); ++k)
    BlockHashes.Append(pairs[2 * k], pairs[2 * k + 1]);
}

bool TDImage::ComputeBlockHashes(TByteArrayPool& pool, std::uint32_t k) {
  std::uint32_t h, c;
  if (Size <= 0) return true;
  return BlockValues(pool, k, h, c);
}

bool TDImage::BlockValues(TByteArrayPool& pool, std::uint32_t k, std::uint32_t& hash,
                          std::uint32_t& crc) {
  if (BlockStart(k) >= Size) return false;
  if (CachedBlock(k, hash, crc)) return true;

  LockHashes();
  struct Unlock {
    const TDImage* self;
    ~Unlock() { self->UnlockHashes(); }
  } unlock{this};
  if (k < BlockHashes.size()) {  // another worker got there first
    hash = BlockHashes.Hash(k);
    crc = BlockHashes.Crc(k);
    return true;
  }

  const TFileDescriptor file = OpenRegularFile(Folder.str(), FileName);
  if (!file) return false;
  const int fd = file.Get();

  TPooledBuffer<std::uint8_t> buffer(pool);
  if (!buffer) return false;
  for (std::uint32_t i = BlockHashes.size(); i <= k; ++i) {
    const std::int64_t want = BlockLength(i);
    if (static_cast<std::int64_t>(pool.BufferLength()) < want) return false;
    const std::int64_t got = ReadAt(fd, buffer.get(), want, BlockStart(i));
    if (got < 0) return false;
    if (got > 0) {
      const std::uint32_t prev = i == 0 ? CrcStart : BlockHashes.Crc(i - 1);
      std::uint32_t blockHash, blockCrc;
      MurmurHash3AndCrc32C(buffer.get(), static_cast<std::size_t>(got), HashSeed, prev,
                           blockHash, blockCrc);
      BlockHashes.Append(blockHash, blockCrc);
    }
    if (got < want) break;
  }
  // A file that shrank since the walk may not reach block k any more.
  if (k >= BlockHashes.size()) return false;
  hash = BlockHashes.Hash(k);
  crc = BlockHashes.Crc(k);
  return true;
}

namespace {

// A fast 64-bit hash of a short buffer: four independent multiply-rotate lanes over 8-byte
// words, folded at the end. Only narrows candidates, equal bytes always give equal keys.
std::uint64_t PrefixHash(const std::uint8_t* data, std::size_t len) {
  constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full;
  auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
  auto word = [](const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  std::uint64_t lane[4] = {P1 + P2, P2, 0, 0 - P1};
  std::size_t i = 0;
  for (; i + 32 <= len; i += 32)
    for (int l = 0; l < 4; ++l) lane[l] = rotl(lane[l] + word(data + i + 8 * l) * P2, 31) * P1;
  std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
  h += len;
  for (; i < len; ++i) h = rotl(h ^ (data[i] * P1), 11) * P2;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  return h;
}

std::uint32_t AsPrefixKey(std::uint64_t h) {
  const auto key = static_cast<std::uint32_t>(h ^ (h >> 32));
  return key < TDImage::PrefixFirstKey ? key + TDImage::PrefixFirstKey : key;
}

}  // namespace

bool TDImage::ComputePrefixKey(TByteArrayPool& pool) {
  if (PrefixKey != PrefixNotRead) return PrefixKey != PrefixFailed;
  if (Size <= 0) {
    PrefixKey = PrefixFirstKey;
    return true;
  }
  if (Size <= PrefixSize) {
    // Block 0 is the whole prefix here: hash it once, for both uses.
    std::uint32_t h, c;
    const bool ok = BlockValues(pool, 0, h, c);
    PrefixKey = ok ? AsPrefixKey(std::uint64_t(h) << 32 | c) : PrefixFailed;
    return ok;
  }
  PrefixKey = PrefixFailed;
  // The same open and checks as a block read: it fails exactly where reading block 0 would.
  const TFileDescriptor file = OpenRegularFile(Folder.str(), FileName);
  if (!file) return false;
  const int fd = file.Get();
  alignas(64) std::uint8_t buffer[PrefixSize];
  const std::int64_t got = ReadAt(fd, buffer, PrefixSize, 0);
  if (got <= 0) return false;
  PrefixKey = AsPrefixKey(PrefixHash(buffer, static_cast<std::size_t>(got)));
  return true;
}

bool TDImage::ContentEquals(TDImage& other, TByteArrayPool& pool) {
  if (Size != other.Size) return false;
  if (Size <= 0) return true;
  const std::uint32_t blocks = BlockCount(Size);
  for (std::uint32_t k = 0; k < blocks; ++k) {
    std::uint32_t h1, c1, h2, c2;
    // Every block of both files must be compared: a block that cannot be read is no
    // evidence of equality.
    if (!BlockValues(pool, k, h1, c1)) return false;
    if (!other.BlockValues(pool, k, h2, c2)) return false;
    if (h1 != h2 || c1 != c2) return false;
  }
  return true;
}
