// The write-ahead log beside zarno.db: the file's own log is rolled in after a kill, another
// file's log (or a log of a later state of this file) is refused and both files are left as they
// are, and a log SQLite would ignore is no reason to refuse.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "db/database.h"
#include "db/write_ahead_log.h"
#include "fixtures/damaged_files.h"
#include "fixtures/temp_database.h"
#include "fixtures/temp_dir.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using testing::activity;
using testing::file_bytes;
using testing::SqliteProbe;

// A database the program has open in `dir`; `snapshot()` gives the file and its log as a kill -9
// at that moment would leave them.
struct LiveFile {
  explicit LiveFile(const testing::TempDir& dir, const std::string& name = "live.db")
      : path(dir / name), db(Database::open(path).value()) {}
  void add(const std::string& word, int from, int to, size_t title_bytes = 0) {
    for (int i = from; i < to; ++i) {
      std::string title = fmt::format("{} {}", word, i);
      title.resize(std::max(title.size(), title_bytes), '.');
      ASSERT_TRUE(db.insert_activity(activity(title))) << i;
    }
  }
  std::string file() const { return file_bytes(path); }
  std::string log() const { return file_bytes(path.string() + "-wal"); }

  fs::path path;
  Database db;
};

// Files synced here cost nothing: the tests check what the log holds, not what survives a power cut.
fs::path scratch_folder() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

int64_t rows_titled(const fs::path& path, const std::string& word) {
  SqliteProbe probe(path);
  return std::stoll(probe.value(
      fmt::format("SELECT COUNT(*) FROM activities WHERE window_title LIKE '{} %'", word)));
}

TEST(WriteAheadLog, TheFileBecomesAWalFileWithATokenAndTheLogBeginsWithIt) {
  testing::TempDir dir(scratch_folder());
  LiveFile live(dir);
  SqliteProbe probe(live.path);
  EXPECT_EQ(probe.value("PRAGMA journal_mode"), "wal");
  const std::string token = probe.value("PRAGMA user_version");
  EXPECT_NE(token, "0");
  // SQLite's own checkpoints are off: the program runs them and ties each new log.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(live.db.raw_handle(), "PRAGMA wal_autocheckpoint", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
  sqlite3_finalize(stmt);
  // The file itself still carries the token the log's first frame follows.
  const std::string file = live.file();
  const uint32_t in_file = (uint32_t{static_cast<unsigned char>(file[60])} << 24) |
                           (uint32_t{static_cast<unsigned char>(file[61])} << 16) |
                           (uint32_t{static_cast<unsigned char>(file[62])} << 8) |
                           uint32_t{static_cast<unsigned char>(file[63])};
  EXPECT_EQ(std::to_string(db::next_log_token(in_file)), token);
}

TEST(WriteAheadLog, TheTokenWrapsAndIsNeverZero) {
  EXPECT_EQ(db::next_log_token(1), 2u);
  EXPECT_EQ(db::next_log_token(0x7ffffffe), 0x7fffffffu);
  EXPECT_EQ(db::next_log_token(0x7fffffff), 1u);
  EXPECT_EQ(db::next_log_token(0), 1u);
}

// Each case leaves a zarno.db and a zarno.db-wal in a folder, as a kill, a cut-short checkpoint,
// a restored backup or a stray file leaves them, and says what the next open must do.
TEST(WriteAheadLog, TheNextOpenRollsInTheFilesOwnLogAndRefusesAnyOther) {
  struct Staged {
    std::string file;
    std::optional<std::string> log;  // none: no log file
  };
  struct Case {
    const char* name;
    std::function<Staged(const testing::TempDir& scratch)> stage;
    // Refused with this reason, or opened with this many rows titled "ours %".
    std::string refused;
    int64_t ours = 0;
  };
  // Our file, closed, beside another file's log as `damage` leaves it.
  const auto beside_another_files_log = [](std::string (*damage)(const std::string& log)) {
    return [damage](const testing::TempDir& scratch) {
      LiveFile ours(scratch, "ours.db");
      ours.add("ours", 0, 30);
      ours.db.close();
      LiveFile theirs(scratch, "theirs.db");
      theirs.add("theirs", 0, 30);
      return Staged{file_bytes(ours.path), damage(theirs.log())};
    };
  };
  const Case cases[] = {
      {"the file's own log after a kill",
       [](const testing::TempDir& scratch) {
         LiveFile live(scratch);
         live.add("ours", 0, 30);
         return Staged{live.file(), live.log()};
       },
       "", 30},
      // A checkpoint copies pages in their order: page 1 (the next token) first.
      {"the file's own log after a checkpoint cut short",
       [](const testing::TempDir& scratch) {
         LiveFile live(scratch);
         live.add("ours", 0, 30, 600);
         return Staged{testing::cut_short_checkpoint(live.file(), live.log(), 4), live.log()};
       },
       "", 30},
      {"a backup of the file taken while the log was being written",
       [](const testing::TempDir& scratch) {
         LiveFile live(scratch);
         live.add("ours", 0, 10);
         const std::string backup = live.file();
         live.add("ours", 10, 30);
         return Staged{backup, live.log()};
       },
       "", 30},
      {"another file's log",
       [](const testing::TempDir& scratch) {
         LiveFile ours(scratch, "ours.db");
         ours.add("ours", 0, 30);
         LiveFile theirs(scratch, "theirs.db");
         theirs.add("theirs", 0, 30);
         return Staged{ours.file(), theirs.log()};
       },
       "its token does not lead to the file's"},
      // The file went on through a checkpoint since the backup: its log holds pages written over
      // the later file, which would mix with the backup's.
      {"a backup of the file from before its last checkpoint",
       [](const testing::TempDir& scratch) {
         LiveFile live(scratch);
         live.add("ours", 0, 10);
         const std::string backup = live.file();
         for (int i = 10; live.file() == backup && i < 2000; i += 10)
           live.add("ours", i, i + 10, 8000);
         EXPECT_NE(live.file(), backup) << "no checkpoint came";
         live.add("ours", 5000, 5010);
         return Staged{backup, live.log()};
       },
       "its token does not lead to the file's"},
      {"a log beside a file that holds nothing",
       [](const testing::TempDir& scratch) {
         LiveFile live(scratch);
         live.add("ours", 0, 30);
         return Staged{"", live.log()};
       },
       "zarno.db holds no pages"},
      // SQLite ignores these; the file opens with what it holds.
      {"an empty log",
       [](const testing::TempDir& scratch) {
         LiveFile live(scratch);
         live.add("ours", 0, 30);
         live.db.close();
         return Staged{file_bytes(live.path), std::string()};
       },
       "", 30},
      {"another file's log whose first frame is torn", beside_another_files_log(testing::torn_log),
       "", 30},
      {"another file's log cut off inside its header",
       beside_another_files_log([](const std::string& log) { return log.substr(0, 20); }), "", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir scratch(scratch_folder());
    const Staged staged = c.stage(scratch);
    if (HasFatalFailure()) return;
    testing::TempDir dir(scratch_folder());
    const fs::path path = dir / "zarno.db";
    const fs::path log = dir / "zarno.db-wal";
    if (!staged.file.empty()) testing::write_file(path, staged.file);
    if (staged.log) testing::write_file(log, *staged.log);

    auto db = Database::open(path);
    if (!c.refused.empty()) {
      ASSERT_FALSE(db);
      EXPECT_EQ(db.error(),
                "the database file is damaged: zarno.db-wal is a log of another database file (" +
                    c.refused + "); both files are left as they are (move " + log.string() +
                    " elsewhere to open the database without it)");
      EXPECT_EQ(fs::exists(path), !staged.file.empty());
      EXPECT_EQ(file_bytes(path), staged.file);
      EXPECT_EQ(file_bytes(log), *staged.log);
      continue;
    }
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(rows_titled(path, "ours"), c.ours);
    EXPECT_EQ(rows_titled(path, "theirs"), 0);
    EXPECT_EQ(SqliteProbe(path).value("PRAGMA integrity_check"), "ok");
    // The open started a log of its own: a kill now leaves a log the next open takes.
    ASSERT_TRUE(db->insert_activity(activity("ours after")));
    const std::string file = file_bytes(path);
    const std::string next_log = file_bytes(log);
    testing::TempDir again(scratch_folder());
    testing::write_file(again / "zarno.db", file);
    testing::write_file(again / "zarno.db-wal", next_log);
    auto reopened = Database::open(again / "zarno.db");
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(rows_titled(again / "zarno.db", "ours"), c.ours + 1);
  }
}

// The program's checkpoints: the log does not grow past about a thousand frames, and each new log
// is tied to the file again, so a kill at any point leaves a pair the next open takes.
TEST(WriteAheadLog, CheckpointsKeepTheLogShortAndEachNewLogTied) {
  testing::TempDir dir(scratch_folder());
  LiveFile live(dir);
  int checkpoints = 0;
  std::string file = live.file();
  for (int i = 0; i < 600; i += 20) {
    live.add("ours", i, i + 20, 3000);
    if (live.file() != file) ++checkpoints;
    file = live.file();
    EXPECT_LE(live.log().size(), size_t{db::kCheckpointFrames + 200} * (4096 + 24)) << i;
    EXPECT_TRUE(db::check_write_ahead_log(live.path)) << i;
  }
  EXPECT_GE(checkpoints, 2);
  testing::TempDir copy(scratch_folder());
  testing::write_file(copy / "zarno.db", live.file());
  testing::write_file(copy / "zarno.db-wal", live.log());
  ASSERT_TRUE(Database::open(copy / "zarno.db"));
  EXPECT_EQ(rows_titled(copy / "zarno.db", "ours"), 600);
}

// The log file is kept longer than its frames, so that a commit writes over blocks the file
// has: zeros past the last frame, which neither SQLite nor the tie check takes for frames, and
// never past the length a checkpoint lets the log reach. Another connection's frames written
// past the program's own are not written over.
TEST(WriteAheadLog, TheLogFileIsKeptAheadOfItsFramesWithZeros) {
  testing::TempDir dir(scratch_folder());
  LiveFile live(dir);
  live.add("ours", 0, 3);
  const std::string log = live.log();
  ASSERT_GE(log.size(), size_t(db::kLogRoomStep));
  // A few frames a row (the table and its indexes), then nothing but zeros.
  const size_t frames_end = log.find_last_not_of('\0') + 1;
  EXPECT_LT(frames_end, size_t{32 + 40 * (4096 + 24)});
  EXPECT_TRUE(db::check_write_ahead_log(live.path));
  {
    SqliteProbe other(live.path);
    for (int i = 0; i < 40; ++i)
      other.exec(fmt::format("INSERT INTO settings (key, value, updated_at) VALUES ('by hand {}', "
                             "'{}', '2024-01-15T08:00:00+00:00')",
                             i, std::string(3000, 'x')));
  }
  live.add("ours", 3, 6);
  testing::TempDir copy(scratch_folder());
  testing::write_file(copy / "zarno.db", live.file());
  testing::write_file(copy / "zarno.db-wal", live.log());
  ASSERT_TRUE(Database::open(copy / "zarno.db"));
  EXPECT_EQ(rows_titled(copy / "zarno.db", "ours"), 6);
  EXPECT_EQ(SqliteProbe(copy / "zarno.db")
                .value("SELECT COUNT(*) FROM settings WHERE key LIKE 'by hand %'"),
            "40");
}

// Another connection (a hand edit with the sqlite3 tool) runs a checkpoint and begins the next
// log with a write that leaves page 1 alone: the program's next commit ties that log to the file.
TEST(WriteAheadLog, ALogBegunByAnotherConnectionIsTiedAtTheNextCommit) {
  testing::TempDir dir(scratch_folder());
  LiveFile live(dir);
  live.add("ours", 0, 10);
  ASSERT_TRUE(live.db.set_setting("kept", "1"));
  {
    SqliteProbe other(live.path);
    other.exec("PRAGMA wal_checkpoint(RESTART)");
    other.exec("UPDATE activities SET window_title = 'ours by hand' WHERE id = 1");
  }
  // A kill now would leave a log nothing ties to the file: refused, though it is the file's.
  const auto untied = db::check_write_ahead_log(live.path);
  ASSERT_FALSE(untied);
  EXPECT_NE(untied.error().find("(it holds no copy of the file's first page)"), std::string::npos);
  ASSERT_TRUE(live.db.set_setting("kept", "2"));
  EXPECT_TRUE(db::check_write_ahead_log(live.path));
  testing::TempDir copy(scratch_folder());
  testing::write_file(copy / "zarno.db", live.file());
  testing::write_file(copy / "zarno.db-wal", live.log());
  auto reopened = Database::open(copy / "zarno.db");
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(rows_titled(copy / "zarno.db", "ours"), 10);
  EXPECT_EQ(SqliteProbe(copy / "zarno.db").value("SELECT value FROM settings WHERE key = 'kept'"),
            "2");
}

}  // namespace
}  // namespace zarno
