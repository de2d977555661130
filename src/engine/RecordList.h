#pragma once
// The record list (TRecordList): the file records of a scan or a project, in order, together
// with the storage their names live in. Whoever holds the list holds the names: moving the
// list moves both, and a record's name stays valid as long as the list that made it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/DImage.h"

// The names of a record list, each stored once: UTF-16 units after their header unit (see
// TRecordName), packed into blocks of 64 KiB, so a name costs its text and 2 bytes, without a
// heap block or a string object of its own. Names are only added; they go when the arena is
// cleared or destroyed. One thread at a time.
class TNameArena {
public:
  TNameArena() = default;
  TNameArena(TNameArena&& other) noexcept;
  TNameArena& operator=(TNameArena&& other) noexcept;
  TNameArena(const TNameArena&) = delete;
  TNameArena& operator=(const TNameArena&) = delete;

  // A copy of `name` that lives as long as the arena: what TRecordName::SetStored takes.
  const char16_t* Add(std::u16string_view name);
  void Clear();
  // Bytes held in blocks (for the memory bench and its test).
  std::size_t BytesHeld() const { return held_ * sizeof(char16_t); }

private:
  static constexpr std::size_t BlockUnits = 32768;
  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  char16_t* free_ = nullptr;  // the unused end of the last block
  std::size_t left_ = 0;      // units left there
  std::size_t held_ = 0;      // units in all blocks
};

// The room of a record list's records: slots for 1024 records a chunk, handed out in order, so
// a record costs its own size and no heap block of its own. A slot holds the record and, when
// the pool is made for pictures, the room for its picture size right after it
// (TDImage::SlotSize). A record destroyed before the list (only after a scan: records without
// a group, deleted files) leaves its slot unused until the pool goes. One thread at a time.
class TRecordPool {
public:
  TRecordPool() = default;
  TRecordPool(TRecordPool&& other) noexcept;
  TRecordPool& operator=(TRecordPool&& other) noexcept;
  TRecordPool(const TRecordPool&) = delete;
  TRecordPool& operator=(const TRecordPool&) = delete;
  ~TRecordPool() { Clear(); }

  // Whether the slots have room for a picture size. Chosen while the pool holds no chunk
  // (before the first Take, or after Clear); std::logic_error when it would change later.
  void SetPictureRoom(bool room);
  bool PictureRoom() const { return pictureRoom_; }
  std::size_t SlotBytes() const { return TDImage::SlotSize(pictureRoom_); }
  // Uninitialised room for one TDImage, followed by a zero picture size when PictureRoom().
  void* Take();
  // Lets go of every chunk: no record made in them may be left. The choice of room stays.
  void Clear();
  // Called when a record made here is destroyed, with the bytes of its slot: the slot stays
  // unused (and, under AddressSanitizer, is marked so that a later use of the record is caught).
  static void Destroyed(void* room, std::size_t slotBytes) noexcept;

private:
  static constexpr std::size_t ChunkRecords = 1024;
  // Chunks come from new[], aligned for any standard type.
  static_assert(alignof(TDImage) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::size_t used_ = ChunkRecords;  // slots taken in the last chunk
  bool pictureRoom_ = false;
};

// The records in order (a vector of owned records) plus the room they and their names live in.
// Records made by Add live in the list's pool and keep their names in its arena; records made
// elsewhere and pushed in keep their own heap blocks. A record taken out of the list must not
// outlive it.
class TRecordList : public std::vector<std::unique_ptr<TDImage>> {
public:
  using Base = std::vector<std::unique_ptr<TDImage>>;
  TRecordList() = default;
  TRecordList(TRecordList&&) noexcept = default;
  // The records of this list go before its names (the base part is assigned first).
  TRecordList& operator=(TRecordList&&) noexcept = default;
  TRecordList(const TRecordList&) = delete;
  TRecordList& operator=(const TRecordList&) = delete;
  // The records go before the names they point to.
  ~TRecordList() { Base::clear(); }

  // Whether the records this list makes carry a picture size (TDImage::SetPictureSize): only
  // the records of the similar-images method and of projects need one. Chosen before the first
  // Add (or after clear(), which keeps the choice); std::logic_error when it would change for
  // records already made. Records pushed in from elsewhere bring their own room.
  void CarryPictureSizes(bool carry) { records_.SetPictureRoom(carry); }
  bool CarriesPictureSizes() const { return records_.PictureRoom(); }
  // Bytes the list's storage takes for each record it makes.
  std::size_t RecordSlotBytes() const { return records_.SlotBytes(); }

  // A new record at the end, its name stored in the list's arena. `folder` gets a trailing
  // '/' when it has none.
  TDImage* Add(const TSharedFolder& folder, std::u16string_view name, std::int64_t size,
               std::uint64_t createdTime, std::uint64_t accessedTime, std::uint64_t modifiedTime);
  // Drops the records and their names.
  void clear() {
    Base::clear();
    names_.Clear();
    records_.Clear();
  }
  const TNameArena& Names() const { return names_; }

private:
  TNameArena names_;
  TRecordPool records_;
};
