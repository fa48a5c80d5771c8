#include "util/file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "fixtures/temp_dir.h"
#include "platform/linux/posix_files.h"

namespace zarno {
namespace {

using testing::TempDir;

TEST(PrivateFolder, NewFolderIsOwnerOnlyAndAnExistingOneIsKept) {
  TempDir dir;
  const auto folder = dir / "share" / "zarno";
  ASSERT_TRUE(PosixFiles().create_private_folder(folder));
  ASSERT_TRUE(PosixFiles().create_private_folder(folder));  // an existing folder is fine
  EXPECT_EQ(testing::permission_bits(folder), 0700u);
  // The parents are made as any folder is: only the data folder itself is private.
  EXPECT_NE(testing::permission_bits(dir / "share") & 0077, 0u);

  const auto shared = dir / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_TRUE(PosixFiles().create_private_folder(shared));
  EXPECT_EQ(testing::permission_bits(shared), 0755u);  // an existing folder keeps its mode
}

TEST(PrivateFolder, AnEntryInTheWayIsTheSystemsError) {
  TempDir dir;
  const auto file = dir.write("file", "x");
  const struct {
    std::filesystem::path folder;
    std::string error;
  } cases[] = {
      {file, "Not a directory (os error 20)"},
      {file / "zarno", "Not a directory (os error 20)"},
      {file / "deeper" / "zarno", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto made = PosixFiles().create_private_folder(c.folder);
    ASSERT_FALSE(made) << c.folder;
    EXPECT_EQ(made.error(), c.error) << c.folder;
  }
  EXPECT_EQ(testing::read_file(file), "x");
}

TEST(PrivateFile, MadeOwnerOnlyWhenMissingAndLeftAsItIsOtherwise) {
  TempDir dir;
  const auto made = dir / "new.db";
  create_private_file_if_missing(made);
  EXPECT_EQ(testing::permission_bits(made), 0600u);

  const auto kept = dir.write("old.db", "content");
  ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
  create_private_file_if_missing(kept);
  EXPECT_EQ(testing::permission_bits(kept), 0644u);
  EXPECT_EQ(testing::read_file(kept), "content");

  create_private_file_if_missing(dir / "missing" / "x.db");  // silent
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(ReadFile, ReadsExactRangesAndRefusesShortOnes) {
  TempDir dir;
  const auto path = dir.write("bytes", "0123456789");
  auto file = ReadFile::open(path);
  ASSERT_TRUE(file);
  const auto facts = file->facts();
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->regular);
  EXPECT_FALSE(facts->foreign_owner);
  EXPECT_EQ(facts->size, 10u);
  unsigned char got[4] = {};
  ASSERT_TRUE(file->read_at(3, got, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "3456");
  EXPECT_FALSE(file->read_at(8, got, 4));   // two bytes short
  EXPECT_FALSE(file->read_at(10, got, 1));  // at the end
  std::string rest = "<";
  EXPECT_EQ(file->read_rest(rest), 0);
  EXPECT_EQ(rest, "<0123456789");

  int error = 0;
  EXPECT_FALSE(ReadFile::open(dir / "missing", &error));
  EXPECT_EQ(error, ENOENT);
  auto folder = ReadFile::open(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->facts()->regular);
  EXPECT_EQ(folder->read_rest(rest), EISDIR);
}

TEST(ReadFile, AFifoOrADeviceNeitherBlocksTheOpenNorCountsAsAFile) {
  TempDir dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/null")}) {
    auto file = ReadFile::open(path);  // a FIFO without a writer would hold a blocking open
    ASSERT_TRUE(file) << path;
    ASSERT_TRUE(file->facts()) << path;
    EXPECT_FALSE(file->facts()->regular) << path;
    unsigned char byte = 0;
    EXPECT_FALSE(file->read_at(0, &byte, 1)) << path;
  }
}

TEST(FolderAccess, ATemporaryFolderTakesNewFiles) {
  TempDir dir;
  EXPECT_TRUE(may_create_files_in(dir.path()));
  EXPECT_FALSE(may_create_files_in(dir / "missing"));
  EXPECT_FALSE(on_read_only_mount(dir.path()));
}

}  // namespace
}  // namespace zarno
