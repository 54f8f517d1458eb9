// The runs of an MS2 file's grid lines, in file order, exactly as one Ms2Scanner would answer
// ScanRun one call after another from where the sizes end, scanned on both cores.
//
// The file from there on is cut into chunks of a fixed size. A chunk's scan starts at its first
// run start: the first byte after its first byte that is no blank and follows a blank (the
// first chunk starts where the sizes end). It reads the file at its own offsets, under a lock of
// the source, into a scanner of its own, and keeps its answers until its position reaches the
// next chunk's start. The scanner's answers depend on the bytes from its position on and
// nothing else, so where a chunk's scan stops exactly on the next chunk's start, the next
// chunk's answers are those the one scanner would give from there. Wherever that does not hold
// (a blank that follows a blank inside a run, "1, 5.0"; a chunk whose answers outgrow its room or
// need bytes beyond those it may read), the runs from that point on are scanned on the reading
// thread alone, by the reader's own scanner: the answers are the same either way, only slower.
//
// A task on a free helper of the pool scans chunks in order while the reading thread takes the
// answers; the reading thread scans the next chunk itself instead of waiting for it. A few
// chunks are scanned ahead at most. Without a pool, a free helper or room for the chunks, or for
// a small grid, the reader's scanner reads every run on the reading thread.
//
// Given the fill of a large grid's pages, the task first takes its share of that (with the
// reading thread, which brings pages in rather than waiting: BringInPages), so that the page
// clearing is shared by both cores before the first cells are stored.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "data/byte_source.h"
#include "data/ms2_scanner.h"
#include "data/page_fill.h"
#include "data/readers.h"
#include "platform/work_pool.h"

namespace korvane::data {

class Ms2Runs {
 public:
  // scanner has read up to the first run of source; cells: the grid's; fill: the fill of its
  // pages for the task to take part in, or null.
  Ms2Runs(Ms2Scanner& scanner, ByteSource& source, std::int64_t cells, const ReadOptions& options,
          std::shared_ptr<PageFill> fill = nullptr);
  ~Ms2Runs();
  Ms2Runs(const Ms2Runs&) = delete;
  Ms2Runs& operator=(const Ms2Runs&) = delete;

  // Whether a helper scans ahead (and takes part in the fill given).
  bool chunked() const { return chunked_; }

  // One answer of ScanRun in 8 bytes: count, and the height's bits where both fields converted.
  // An answer of fewer fields has in their place a signalling NaN of its own, which no converted
  // height is (the scanner's NaNs are quiet); the bits stay an integer, never a float that an
  // instruction might quieten.
  struct Run {
    std::int32_t count;
    std::uint32_t bits;

    static constexpr std::uint32_t kFewerFields = 0x7f800001;  // + fields + 1, for -1 .. 1
    static Run Of(std::int32_t count, float height, int fields) {
      return {count, fields == 2 ? std::bit_cast<std::uint32_t>(height)
                                 : kFewerFields + static_cast<std::uint32_t>(fields + 1)};
    }
    int fields() const {
      const std::uint32_t mark = bits - kFewerFields;
      return mark < 3 ? static_cast<int>(mark) - 1 : 2;
    }
    float height() const { return std::bit_cast<float>(bits); }
  };
  // The answers of the chunk being taken that Next has not given yet, in order (none where the
  // reader's scanner reads); Skip(n) passes over the first n of them, as n calls of Next would.
  struct Pending {
    const Run* runs;
    std::size_t size;
    std::size_t twoFields;  // how many of the first ones have both fields, every one of them
  };
  Pending Taken() const {
    if (!chunked_) return Pending{nullptr, 0, 0};
    const std::size_t size = taken_->size - at_;
    const std::size_t before = taken_->fewerAt > at_ ? taken_->fewerAt - at_ : 0;
    return Pending{taken_->runs.get() + at_, size, std::min(size, before)};
  }
  void Skip(std::size_t n) { at_ += n; }

  // The next answer, as Ms2Scanner::ScanRun gives it.
  __attribute__((always_inline)) int Next(std::int32_t& count, float& height) {
    if (!chunked_) return scanner_.ScanRun(count, height);
    while (at_ == taken_->size) {  // a chunk may keep no answer at all
      if (!NextChunk()) return scanner_.ScanRun(count, height);
    }
    const Run& run = taken_->runs[at_++];
    count = run.count;
    const int fields = run.fields();
    if (fields == 2) height = run.height();
    return fields;
  }

  // Ends the scan: once this returns no helper reads the source or the scanner, and what the
  // task threw (std::bad_alloc) is thrown here. Call before looking at error() or Offset().
  void End();

  // The errno of a read of the file that failed (0: none), wherever in the file it happened;
  // where the runs were scanned ahead, the read fails as a whole once any part of it did.
  int error() const;
  // Where the answers taken end, in bytes from the start of the file.
  std::int64_t Offset() const;

 private:
  // The answers of one chunk.
  struct Chunk {
    std::unique_ptr<Run[]> runs;  // room for runsPerChunk_
    std::size_t size = 0;    // answers kept
    std::size_t fewerAt = 0;  // the first answer of fewer than two fields (size or more: none)
    std::int64_t start = 0;  // where its scan started in the file (-1: no start found)
    std::int64_t end = 0;    // where the scanner stood after the last answer kept
  };
  class Scanning;  // a thread's scanner and its window on the file

  void Produce();
  // Scans chunk k into its room, on the thread that claimed it.
  void ScanChunk(std::int64_t k, Scanning& scanning);
  // The start of chunk k's scan (-1: none within reach), read from the file into bytes.
  std::int64_t ChunkStart(std::int64_t k, std::vector<std::uint8_t>& bytes);
  // size bytes of the file from offset at on (a file by its own offsets, any other source one
  // reader at a time); a failed read is kept.
  std::size_t ReadAt(std::int64_t at, std::uint8_t* data, std::size_t size, int& error);
  // The next chunk to scan, under lock_; -1 where none may be claimed now.
  std::int64_t Claim();
  // Moves to the next chunk's answers, scanning a chunk here rather than waiting for one; false
  // where the reader's scanner takes over.
  bool NextChunk();
  // The reader's scanner reads on from file offset at, on this thread.
  void TakeOver(std::int64_t at);

  Ms2Scanner& scanner_;
  ByteSource& source_;
  bool chunked_ = false;
  std::int64_t first_ = 0;       // where the first chunk's scan starts
  std::int64_t chunkBytes_ = 0;  // the file from first_ on, cut into chunks of this many bytes
  std::int64_t lastChunk_ = 0;   // the chunk that reads on to the end of the file
  std::int64_t reach_ = 0;       // a chunk's start is looked for this far
  std::int64_t tail_ = 0;        // a chunk's scan reads this far past the next one's start
  std::size_t runsPerChunk_ = 0;
  std::int64_t base_ = 0;  // the reader's scanner's offset 0 in the file, once it took over
  std::atomic<int> readError_{0};  // the first failed read of a chunk's scan

  FileSource* file_ = nullptr;  // the source, where it is a file
  std::mutex sourceLock_;       // one read of any other source at a time
  std::mutex lock_;        // what follows, up to none_
  std::condition_variable changed_;
  std::vector<Chunk> rooms_;             // chunk k in rooms_[k % rooms]
  std::vector<std::int64_t> roomChunk_;  // the chunk whose scan is done in each room, or -1
  std::int64_t claimed_ = 0;             // chunks 0 .. claimed_ - 1 are taken by a thread
  std::int64_t current_ = 0;             // the chunk whose answers are taken now
  bool stop_ = false;
  bool helperFailed_ = false;
  Chunk none_;  // before the first chunk
  std::unique_ptr<Scanning> mine_;     // the reading thread's
  std::unique_ptr<Scanning> helpers_;  // the task's
  const Chunk* taken_ = &none_;
  std::size_t at_ = 0;
  platform::WorkPool::Task task_;  // last: waited for before the rest goes
};

}  // namespace korvane::data
