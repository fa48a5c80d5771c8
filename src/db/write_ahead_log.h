// The write-ahead log beside zarno.db (zarno.db-wal), and the tie between the log and its file.
//
// SQLite rolls the committed frames of a -wal file into the database at the first read without
// asking whether the log was written over this file: a database restored from a backup beside
// the log the crashed file left would take that file's pages. The program therefore ties each
// log to the file it was written over. Page 1 of the file carries a token (PRAGMA user_version,
// a random 31-bit value given when the file first becomes a WAL file). The program runs its own
// checkpoints, and after one that copied the whole log into the file, the first transaction of
// the next log writes the token's successor: page 1 carrying next_log_token(the file's token) is
// the log's first frame. Between checkpoints the file does not change, so the file a log belongs
// to carries the token before that frame's, or, after a checkpoint that copied page 1 (whole or
// cut short), the token of one of the log's own copies of page 1.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "util/result.h"

namespace zarno::db {

// The token after `token`: one more, wrapping past 2^31 - 1 to 1 (never 0).
constexpr uint32_t next_log_token(uint32_t token) {
  return token >= 0x7fffffffu || token == 0 ? 1 : token + 1;
}

// Frames after which a commit runs a checkpoint (about 4 MB of 4 KiB pages).
inline constexpr int kCheckpointFrames = 1000;

// The log file is kept longer than its frames, zeroed ahead of them in steps of this many bytes,
// up to the length the checkpoint lets a log reach: a commit then writes over blocks the file
// already has, and its sync has no new file length to record (about half the sync's cost on
// ext4). SQLite reads a log up to its first frame that fails its checks, so zeros past the last
// frame are no frames; the file is removed at the last connection's close, as without them.
inline constexpr int64_t kLogRoomStep = 512 * 1024;
// The free space below which no room is made (the log then grows as it is written).
inline constexpr uint64_t kLogRoomNeedsFree = uint64_t{64} << 20;

// Checked before SQLite opens the database at `path` or its log. A log SQLite would roll in
// (a valid header and at least one committed frame, checksums as SQLite checks them) must be
// this file's: otherwise "the database file is damaged: zarno.db-wal is a log of another database
// file (...); both files are left as they are". An empty, torn or foreign-format log, which
// SQLite ignores, passes. The -shm index needs no check: the first connection to open the file
// rebuilds it from the log.
Status check_write_ahead_log(const std::filesystem::path& path);

// Keeps the open connection's file in WAL mode, synchronous FULL, with the tie above: the
// program's own checkpoints (SQLite's automatic ones are off) and the token written first in
// each new log. Lives on the heap beside its connection (SQLite's hook holds its address) and
// must outlive it.
class LogKeeper {
 public:
  // Gives the file its token when it has none, switches it to WAL and begins the log with the
  // token when it is empty. A file another process keeps from switching (it holds the file
  // open in rollback mode, or its write lock while the file has no token yet) stays in rollback
  // mode: nothing is kept then, and the next start switches it. `busy_timeout_ms` is the connection's busy timeout, set back after the token
  // write (which never waits for another process).
  static Result<std::unique_ptr<LogKeeper>> start(sqlite3* connection, int busy_timeout_ms);
  LogKeeper(const LogKeeper&) = delete;
  LogKeeper& operator=(const LogKeeper&) = delete;

  // Whether the connection writes a log (false: it stayed in rollback mode).
  bool in_use() const { return in_use_; }

 private:
  LogKeeper(sqlite3* connection, int busy_timeout_ms)
      : connection_(connection), busy_timeout_ms_(busy_timeout_ms) {}
  static int on_commit(void* self, sqlite3* connection, const char* database, int frames);
  void after_commit(int frames);
  // Copies the log into the file without waiting for anyone; when it all went in, the next log
  // begins with the token.
  void checkpoint();
  // Writes next_log_token(the file's token) into page 1; false when it could not.
  bool write_token();
  // Zeroes the log file ahead of its `frames` frames when little room is left (kLogRoomStep),
  // under the write lock so no other process's frames are written over; nothing when another
  // process holds that lock (the next commit tries again) or the disk has less than
  // kLogRoomNeedsFree free.
  void keep_room(int frames);

  sqlite3* connection_;
  int busy_timeout_ms_;
  bool in_use_ = false;
  bool inside_ = false;  // in a checkpoint or a token write of ours
  int last_frames_ = 0;  // frames in the log after this connection's last commit
  bool tied_ = false;    // the log holds this connection's token write
  int64_t page_size_ = 0;  // the file's
};

}  // namespace zarno::db
