#include "data/ms2_runs.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "platform/alloc_hook.h"

namespace korvane::data {

namespace {

constexpr std::int64_t kScanChunkBytes = std::int64_t{128} << 10;
// A chunk's start is looked for within this many bytes of its first byte.
constexpr std::int64_t kStartReach = 256;
// A chunk's scan may read this many bytes past the next chunk's start, for the run that
// reaches it (and the shortcut's look ahead).
constexpr std::int64_t kTail = std::int64_t{16} << 10;
constexpr std::size_t kRooms = 8;  // chunks scanned ahead at most, the one read included

}  // namespace

// A thread's scanner over the bytes of the source from one offset on, up to a limit, read under
// the runs' lock.
class Ms2Runs::Scanning {
 public:
  explicit Scanning(Ms2Runs& runs)
      : bytes(static_cast<std::size_t>(runs.reach_) + 1), window_(runs) {
    // The scanner's buffer, taken now rather than on the helper.
    MemorySource none(nullptr, 0);
    scanner.Open(none);
    scanner.Close();
  }

  // From offset at on, reading at most up to limit (-1: no limit).
  void Open(std::int64_t at, std::int64_t limit) {
    window_.Reset(at, limit);
    scanner.Open(window_);
  }
  // Whether the last answer may differ from the one scanner's: the scanner met the end of its
  // bytes where the limit, not the file, ended them.
  bool Cut() const { return scanner.ended() && window_.limited(); }

  Ms2Scanner scanner;
  std::vector<std::uint8_t> bytes;  // where a chunk's start is looked for

 private:
  class Window final : public ByteSource {
   public:
    explicit Window(Ms2Runs& runs) : runs_(runs) {}
    void Reset(std::int64_t at, std::int64_t limit) {
      at_ = at;
      limit_ = limit;
      limited_ = false;
      error_ = 0;
    }
    std::size_t Read(std::uint8_t* data, std::size_t size) override {
      if (limit_ >= 0 && static_cast<std::int64_t>(size) > limit_ - at_) {
        size = static_cast<std::size_t>(limit_ - at_);
        limited_ = true;
      }
      if (size == 0) return 0;
      const std::size_t got = runs_.ReadAt(at_, data, size, error_);
      at_ += static_cast<std::int64_t>(got);
      return got;
    }
    void Seek(std::uint64_t) override {}  // read from its start on only
    std::uint64_t Size() const override { return 0; }
    bool limited() const { return limited_; }

   private:
    Ms2Runs& runs_;
    std::int64_t at_ = 0;
    std::int64_t limit_ = -1;
    bool limited_ = false;
  };

  Window window_;
};

Ms2Runs::Ms2Runs(Ms2Scanner& scanner, ByteSource& source, std::int64_t cells,
                 const ReadOptions& options, std::shared_ptr<PageFill> fill)
    : scanner_(scanner), source_(source) {
  if (options.pool == nullptr || options.pool->size() < 2 || cells < options.scanAheadCells)
    return;
  chunkBytes_ = options.scanChunkBytes > 0 ? static_cast<std::int64_t>(options.scanChunkBytes)
                                           : kScanChunkBytes;
  first_ = scanner.Offset();
  file_ = dynamic_cast<FileSource*>(&source);
  const auto size = static_cast<std::int64_t>(source.Size());
  if (size - first_ <= chunkBytes_) return;  // one chunk: nothing to share
  lastChunk_ = (size - first_ - 1) / chunkBytes_;
  reach_ = std::min(kStartReach, chunkBytes_);
  tail_ = std::min(kTail, chunkBytes_);
  // Every answer but a last one takes a byte at least, and one with a height four ("1,2\n"):
  // a chunk of other answers may run out of room, and the reading thread's scanner then reads
  // on from there.
  runsPerChunk_ = static_cast<std::size_t>((chunkBytes_ + reach_ + tail_) / 4 + 16);
  try {
    platform::CheckAllocation();
    rooms_.resize(kRooms);
    for (Chunk& room : rooms_) {
      platform::CheckAllocation();
      room.runs.reset(new Run[runsPerChunk_]);
    }
    roomChunk_.assign(kRooms, -1);
    platform::CheckAllocation();
    mine_ = std::make_unique<Scanning>(*this);
    platform::CheckAllocation();
    helpers_ = std::make_unique<Scanning>(*this);
  } catch (const std::exception&) {
    rooms_.clear();
    return;  // no room for the chunks: read here
  }
  task_ = options.pool->Start([this, fill = std::move(fill)] {
    try {
      if (fill) fill->Run();
      Produce();
    } catch (...) {
      std::lock_guard<std::mutex> lock(lock_);
      helperFailed_ = true;
      changed_.notify_all();
      throw;
    }
  });
  chunked_ = static_cast<bool>(task_);
}

Ms2Runs::~Ms2Runs() {
  std::lock_guard<std::mutex> lock(lock_);
  stop_ = true;
  changed_.notify_all();
}  // task_ waits for the helper

std::size_t Ms2Runs::ReadAt(std::int64_t at, std::uint8_t* data, std::size_t size, int& error) {
  if (file_ != nullptr) {
    int failed = 0;
    const std::size_t got = file_->ReadAt(static_cast<std::uint64_t>(at), data, size, failed);
    if (failed != 0) {
      error = failed;
      int none = 0;
      readError_.compare_exchange_strong(none, failed);
    }
    return got;
  }
  std::lock_guard<std::mutex> lock(sourceLock_);
  source_.Seek(static_cast<std::uint64_t>(at));
  const std::size_t got = source_.Read(data, size);
  if (source_.error() != 0) {
    error = source_.error();
    int none = 0;
    readError_.compare_exchange_strong(none, error);
  }
  return got;
}

std::int64_t Ms2Runs::ChunkStart(std::int64_t k, std::vector<std::uint8_t>& bytes) {
  if (k == 0) return first_;
  const std::int64_t at = first_ + k * chunkBytes_;
  int error = 0;
  const std::size_t got = ReadAt(at, bytes.data(), bytes.size(), error);
  for (std::size_t i = 1; i < got; ++i) {
    if (ms2_detail::IsSpace(bytes[i - 1]) && !ms2_detail::IsSpace(bytes[i]))
      return at + static_cast<std::int64_t>(i);
  }
  return -1;
}

void Ms2Runs::ScanChunk(std::int64_t k, Scanning& scanning) {
  Chunk& room = rooms_[static_cast<std::size_t>(k) % kRooms];
  room.size = 0;
  room.fewerAt = runsPerChunk_;
  room.start = ChunkStart(k, scanning.bytes);
  room.end = room.start;
  if (room.start < 0) return;
  const bool last = k == lastChunk_;
  const std::int64_t next = last ? -1 : ChunkStart(k + 1, scanning.bytes);
  const std::int64_t nextFirst = first_ + (k + 1) * chunkBytes_;
  scanning.Open(room.start, last ? -1 : (next >= 0 ? next : nextFirst + reach_) + tail_);
  Ms2Scanner& scanner = scanning.scanner;
  const std::int64_t stop = next >= 0 ? next - room.start : std::numeric_limits<std::int64_t>::max();
  for (;;) {
    // The common runs in one go. The shortcut reads no byte past the buffer but for the blanks
    // after a run, so its answers hold even where those meet the limit: the scanner that reads
    // on from there skips the rest of them first.
    Run* const runs = room.runs.get();
    std::size_t size = room.size;
    scanner.ShortcutRuns(stop, runsPerChunk_ - size, [runs, &size](std::int32_t count, float height) {
      runs[size++] = Run::Of(count, height, 2);
    });
    if (size != room.size) {
      room.size = size;
      room.end = room.start + scanner.Offset();
    }
    const std::int64_t at = room.start + scanner.Offset();
    // The next chunk's answers from here on are its own; without its start the scan goes on
    // until its bytes or room run out, and the reading thread's scanner takes over there.
    if (next >= 0 && at >= next) break;
    if (room.size == runsPerChunk_) break;
    std::int32_t count = 0;
    float height = 0.0f;
    const int fields = scanner.ScanRun(count, height);
    if (scanning.Cut()) break;  // an answer the bytes read may have cut short: not kept
    if (fields != 2 && room.fewerAt == runsPerChunk_) room.fewerAt = room.size;
    room.runs[room.size++] = Run::Of(count, height, fields);
    room.end = room.start + scanner.Offset();
    if (fields < 1) break;
  }
  scanner.Close();
}

std::int64_t Ms2Runs::Claim() {
  if (stop_ || claimed_ > lastChunk_ || claimed_ >= current_ + static_cast<std::int64_t>(kRooms))
    return -1;
  roomChunk_[static_cast<std::size_t>(claimed_) % kRooms] = -1;
  return claimed_++;
}

void Ms2Runs::Produce() {
  for (;;) {
    std::int64_t k;
    {
      std::unique_lock<std::mutex> lock(lock_);
      changed_.wait(lock, [&] {
        return stop_ || claimed_ > lastChunk_ ||
               claimed_ < current_ + static_cast<std::int64_t>(kRooms);
      });
      k = Claim();
      if (k < 0) return;
    }
    ScanChunk(k, *helpers_);
    std::lock_guard<std::mutex> lock(lock_);
    roomChunk_[static_cast<std::size_t>(k) % kRooms] = k;
    changed_.notify_all();
  }
}

bool Ms2Runs::NextChunk() {
  std::unique_lock<std::mutex> lock(lock_);
  std::int64_t end = first_;  // where the answers taken so far end
  if (taken_ != &none_) {
    end = taken_->end;
    ++current_;  // the room of the chunk read is free
    changed_.notify_all();
  }
  const std::int64_t want = current_;
  for (;;) {
    if (want > lastChunk_ || helperFailed_) break;
    if (roomChunk_[static_cast<std::size_t>(want) % kRooms] == want) {
      const Chunk& chunk = rooms_[static_cast<std::size_t>(want) % kRooms];
      if (chunk.start != end) break;  // not where the answers taken end
      taken_ = &chunk;
      at_ = 0;
      return true;
    }
    // Rather than wait, a chunk not yet claimed is scanned here.
    if (const std::int64_t k = Claim(); k >= 0) {
      lock.unlock();
      ScanChunk(k, *mine_);
      lock.lock();
      roomChunk_[static_cast<std::size_t>(k) % kRooms] = k;
      changed_.notify_all();
      continue;
    }
    changed_.wait(lock);
  }
  lock.unlock();
  TakeOver(end);
  return false;
}

void Ms2Runs::TakeOver(std::int64_t at) {
  End();
  chunked_ = false;
  base_ = at;
  source_.Seek(static_cast<std::uint64_t>(at));
  scanner_.Open(source_);
}

void Ms2Runs::End() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
    changed_.notify_all();
  }
  if (task_) task_.Wait();
}

int Ms2Runs::error() const {
  const int chunks = readError_.load();
  return chunks != 0 ? chunks : scanner_.error();
}

std::int64_t Ms2Runs::Offset() const {
  return chunked_ ? taken_->end : base_ + scanner_.Offset();
}

}  // namespace korvane::data
