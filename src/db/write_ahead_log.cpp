#include "db/write_ahead_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "db/statement.h"
#include "util/file_access.h"

namespace zarno::db {
namespace {

constexpr uint32_t kLogMagic = 0x377f0682;  // the low bit says big-endian checksums
constexpr uint32_t kLogVersion = 3007000;
constexpr size_t kLogHeader = 32;
constexpr size_t kFrameHeader = 24;
constexpr size_t kTokenOffset = 60;  // PRAGMA user_version in the file's header (page 1)

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t le32(const unsigned char* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
}

// The log's running checksum: pairs of 32-bit words, big- or little-endian as the header's magic
// says, each pair added into both sums.
struct Checksum {
  uint32_t s1 = 0;
  uint32_t s2 = 0;
  void add(bool big_endian, const unsigned char* data, size_t n) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
      const uint32_t a = big_endian ? be32(data + i) : le32(data + i);
      const uint32_t b = big_endian ? be32(data + i + 4) : le32(data + i + 4);
      s1 += a + s2;
      s2 += b + s1;
    }
  }
  bool matches(const unsigned char* stored) const {
    return s1 == be32(stored) && s2 == be32(stored + 4);
  }
};

bool read_exact(std::istream& in, unsigned char* into, size_t n) {
  in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n));
  return static_cast<size_t>(in.gcount()) == n;
}

// What SQLite would roll in from the log: its page size and the token of each copy of page 1 among
// the committed frames, in log order. Nothing when SQLite would roll in no frame.
struct CommittedLog {
  uint32_t page_size = 0;
  std::vector<uint32_t> page1_tokens;
};

std::optional<CommittedLog> read_committed_log(const std::filesystem::path& log_path) {
  std::ifstream log(log_path, std::ios::binary);
  if (!log) return std::nullopt;
  unsigned char head[kLogHeader];
  if (!read_exact(log, head, sizeof head)) return std::nullopt;
  const uint32_t magic = be32(head);
  const uint32_t page_size = be32(head + 8);
  // SQLite treats a log with another magic, a bad page size or a header failing its checksum as
  // empty (and refuses to open beside a log of another format version itself).
  if ((magic & ~1u) != kLogMagic || be32(head + 4) != kLogVersion || page_size < 512 ||
      page_size > 65536 || (page_size & (page_size - 1)) != 0)
    return std::nullopt;
  const bool big_endian = (magic & 1u) != 0;
  Checksum sum;
  sum.add(big_endian, head, 24);
  if (!sum.matches(head + 24)) return std::nullopt;

  CommittedLog committed;
  committed.page_size = page_size;
  bool any_commit = false;
  std::vector<uint32_t> since_commit;
  std::vector<unsigned char> page(page_size);
  unsigned char frame[kFrameHeader];
  // Frames count while their salts are the header's and their running checksum holds; only those
  // up to the last commit frame (one that gives the file's size) are rolled in.
  while (read_exact(log, frame, sizeof frame) && read_exact(log, page.data(), page.size())) {
    const uint32_t page_number = be32(frame);
    if (page_number == 0 || std::memcmp(frame + 8, head + 16, 8) != 0) break;
    Checksum next = sum;
    next.add(big_endian, frame, 8);
    next.add(big_endian, page.data(), page.size());
    if (!next.matches(frame + 16)) break;
    sum = next;
    if (page_number == 1) since_commit.push_back(be32(page.data() + kTokenOffset));
    if (be32(frame + 4) != 0) {
      any_commit = true;
      committed.page1_tokens.insert(committed.page1_tokens.end(), since_commit.begin(),
                                    since_commit.end());
      since_commit.clear();
    }
  }
  if (!any_commit) return std::nullopt;
  return committed;
}

// The first 100 bytes of the database file, or nothing when it has none.
std::optional<std::array<unsigned char, 100>> file_header(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<unsigned char, 100> header{};
  if (!file || !read_exact(file, header.data(), header.size())) return std::nullopt;
  return header;
}

Result<int64_t> pragma_int(sqlite3* connection, const char* sql) {
  auto stmt = Statement::prepare(connection, sql);
  if (!stmt) return std::move(stmt).take_error();
  return stmt->query_int64();
}

}  // namespace

Status check_write_ahead_log(const std::filesystem::path& path) {
  const std::filesystem::path log_path = path.string() + "-wal";
  const auto log = read_committed_log(log_path);
  if (!log) return ok_status();
  const auto refused = [&](std::string_view why) {
    return Error{fmt::format(
        "the database file is damaged: {} is a log of another database file ({}); both files "
        "are left as they are (move {} elsewhere to open the database without it)",
        log_path.filename().string(), why, log_path.string())};
  };
  // SQLite would drop the log of an empty file; it holds pages of a file that is not here.
  const auto header = file_header(path);
  if (!header) return refused(fmt::format("{} holds no pages", path.filename().string()));
  uint32_t file_page_size = (uint32_t{(*header)[16]} << 8) | (*header)[17];
  if (file_page_size == 1) file_page_size = 65536;
  if (file_page_size != log->page_size) return refused("its page size differs");
  if (log->page1_tokens.empty()) return refused("it holds no copy of the file's first page");
  const uint32_t token = be32(header->data() + kTokenOffset);
  const auto& copies = log->page1_tokens;
  // Written over this file: its first copy of page 1 carries the next token, or a checkpoint
  // already copied one of its copies of page 1 into the file.
  if (copies.front() == next_log_token(token) ||
      std::find(copies.begin(), copies.end(), token) != copies.end())
    return ok_status();
  return refused("its token does not lead to the file's");
}

Result<std::unique_ptr<LogKeeper>> LogKeeper::start(sqlite3* connection, int busy_timeout_ms) {
  std::unique_ptr<LogKeeper> keeper(new LogKeeper(connection, busy_timeout_ms));
  int64_t token = 0;
  ZARNO_DB_READ(token, pragma_int(connection, "PRAGMA user_version"));
  if (token <= 0 || token > 0x7fffffff) {
    uint32_t random = 0;
    sqlite3_randomness(sizeof random, &random);
    random &= 0x7fffffffu;
    if (random == 0) random = 1;
    // Another process's write lock: no token and no switch this time; the next start tries.
    sqlite3_busy_timeout(connection, 0);
    const Status set = execute(connection, fmt::format("PRAGMA user_version = {}", random));
    sqlite3_busy_timeout(connection, busy_timeout_ms);
    if (!set) return keeper;
  }
  // The switch needs the file to itself: with another process's connection open in rollback
  // mode it fails, and this run keeps the rollback journal.
  sqlite3_busy_timeout(connection, 0);
  const std::string mode = [&] {
    auto stmt = Statement::prepare(connection, "PRAGMA journal_mode = WAL");
    if (!stmt) return std::string();
    auto row = stmt->step();
    return row && *row ? stmt->text_column(0).value_or("") : std::string();
  }();
  sqlite3_busy_timeout(connection, busy_timeout_ms);
  if (mode != "wal") return keeper;
  keeper->in_use_ = true;
  // One sync of the log a commit: a commit that returned stays after a power loss.
  if (auto full = execute(connection, "PRAGMA synchronous = FULL"); !full)
    return std::move(full).take_error();
  sqlite3_wal_autocheckpoint(connection, 0);
  ZARNO_DB_READ(keeper->page_size_, pragma_int(connection, "PRAGMA page_size"));
  sqlite3_wal_hook(connection, &LogKeeper::on_commit, keeper.get());
  // A log left by a run that did not end (already checked to be this file's) goes into the
  // file first, so this run's log begins with the token.
  keeper->inside_ = true;
  keeper->checkpoint();
  keeper->keep_room(keeper->last_frames_);
  keeper->inside_ = false;
  return keeper;
}

int LogKeeper::on_commit(void* self, sqlite3*, const char*, int frames) {
  static_cast<LogKeeper*>(self)->after_commit(frames);
  // The commit has happened whatever a checkpoint met: it is never reported as failed.
  return SQLITE_OK;
}

void LogKeeper::after_commit(int frames) {
  const bool began_anew = frames <= last_frames_;
  last_frames_ = frames;
  if (inside_) return;  // the commit of our own token write
  inside_ = true;
  // The log began again under another connection's checkpoint, or the token could not be
  // written when it was due: the log gets its copy of page 1 now.
  if (began_anew || !tied_) (void)write_token();
  if (last_frames_ >= kCheckpointFrames) checkpoint();
  keep_room(last_frames_);
  inside_ = false;
}

void LogKeeper::keep_room(int frames) {
  if (page_size_ <= 0) return;
  const int64_t frame_bytes = page_size_ + static_cast<int64_t>(kFrameHeader);
  // The length a log reaches before the commit that runs the checkpoint ends, a few frames over.
  const int64_t most = static_cast<int64_t>(kLogHeader) + (kCheckpointFrames + 16) * frame_bytes;
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(connection_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
      log == nullptr || log->pMethods == nullptr)
    return;
  // Where the next frame goes (another connection's frames may lie past this connection's).
  const auto room = [&](int64_t& size, int64_t& frames_end) {
    sqlite3_int64 length = 0;
    if (log->pMethods->xFileSize(log, &length) != SQLITE_OK) return false;
    size = length;
    frames_end = std::max<int64_t>(static_cast<int64_t>(kLogHeader) + frames * frame_bytes, 0);
    return size < most && size - frames_end < kLogRoomStep / 4;
  };
  int64_t size = 0, frames_end = 0;
  if (!room(size, frames_end)) return;
  // Only where the disk has plenty to spare: on a nearly full one the room would take the last
  // space other writes need, and the log grows as it is written, as without it.
  const char* file = sqlite3_db_filename(connection_, "main");
  if (file == nullptr || *file == '\0') return;
  const std::optional<uint64_t> free = free_bytes_at(file);
  if (!free || *free < kLogRoomNeedsFree) return;
  sqlite3_busy_timeout(connection_, 0);
  const bool locked = execute(connection_, "BEGIN IMMEDIATE").ok();
  sqlite3_busy_timeout(connection_, busy_timeout_ms_);
  if (!locked) return;
  if (room(size, frames_end)) {
    const int64_t base = std::max(size, frames_end);
    const int64_t target =
        std::min(most, (base + kLogRoomStep - 1) / kLogRoomStep * kLogRoomStep + kLogRoomStep);
    static const std::array<unsigned char, 64 * 1024> zeros{};
    bool written = true;
    // Only past the file's end: nothing SQLite wrote is touched.
    for (int64_t at = size; written && at < target;) {
      const int n = static_cast<int>(std::min<int64_t>(zeros.size(), target - at));
      written = log->pMethods->xWrite(log, zeros.data(), n, at) == SQLITE_OK;
      at += n;
    }
    if (written) (void)log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  }
  (void)execute(connection_, "COMMIT");
}

void LogKeeper::checkpoint() {
  int in_log = -1;
  int copied = -1;
  const int rc =
      sqlite3_wal_checkpoint_v2(connection_, "main", SQLITE_CHECKPOINT_PASSIVE, &in_log, &copied);
  // Busy: another process checkpoints, or a reader keeps part of the log; the next commit tries
  // again. Anything the next log begins with before the token is caught by after_commit.
  if (rc != SQLITE_OK || in_log < 0 || in_log != copied) return;
  tied_ = false;
  last_frames_ = 0;
  (void)write_token();
}

bool LogKeeper::write_token() {
  auto token = pragma_int(connection_, "PRAGMA user_version");
  if (!token) return false;
  sqlite3_busy_timeout(connection_, 0);
  const Status written = execute(
      connection_,
      fmt::format("PRAGMA user_version = {}", next_log_token(static_cast<uint32_t>(*token))));
  sqlite3_busy_timeout(connection_, busy_timeout_ms_);
  tied_ = written.ok();
  return tied_;
}

}  // namespace zarno::db
