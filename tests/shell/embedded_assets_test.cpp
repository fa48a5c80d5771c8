#include "shell/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "fixtures/brotli.h"
#include "fixtures/temp_dir.h"

namespace zarno::shell {
namespace {

namespace fs = std::filesystem;

using testing::brotli;
using testing::read_file;

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(EmbeddedAssets, ServesEveryBuiltFileByteEqualWithItsContentType) {
  const fs::path dist = fs::path(ZARNO_SOURCE_DIR) / "web" / "dist";
  std::map<std::string, std::string> on_disk;
  if (fs::is_directory(dist)) {
    for (const auto& e : fs::recursive_directory_iterator(dist))
      if (e.is_regular_file())
        on_disk["/" + fs::relative(e.path(), dist).generic_string()] = read_file(e.path());
  }
  std::map<std::string, std::string> embedded;
  for (const auto& entry : EMBEDDED_ASSETS.entries) {
    auto file = find_asset(EMBEDDED_ASSETS, entry.path);
    ASSERT_TRUE(file) << entry.path;
    EXPECT_EQ(file->content_type, content_type_for_path(entry.path));
    EXPECT_EQ(file->bytes.size(), entry.plain_size);
    EXPECT_LT(entry.compressed_size, entry.plain_size + 16);
    embedded[std::string(entry.path)] = file->bytes;
  }
  EXPECT_EQ(embedded, on_disk) << "the embedded table is not the built web/dist";
  if (!on_disk.empty()) {
    EXPECT_EQ(EMBEDDED_ASSETS.entries.front().path, "/index.html");
    auto page = find_asset(EMBEDDED_ASSETS, "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->content_type, "text/html");
    EXPECT_EQ(find_asset(EMBEDDED_ASSETS, "/INDEX.html"), std::nullopt);
    EXPECT_EQ(find_asset(EMBEDDED_ASSETS, "/Index.html"), std::nullopt);
  }
}

TEST(EmbeddedAssets, LookUpIsExactAndChecksTheStream) {
  const std::string page = "<!doctype html><p>hi</p>";
  const std::string script = std::string(5000, 'x') + "console.log('\xF0\x9F\x8E\xAF')";
  const std::string page_z = brotli(page), script_z = brotli(script);
  const std::string truncated = script_z.substr(0, script_z.size() / 2);
  const EmbeddedAsset entries[] = {
      {"/index.html", "text/html", bytes(page_z), page_z.size(), page.size()},
      {"/assets/App-Ab12.js", "text/javascript", bytes(script_z), script_z.size(), script.size()},
      {"/broken.js", "text/javascript", bytes(truncated), truncated.size(), script.size()},
      {"/short.html", "text/html", bytes(page_z), page_z.size(), page.size() - 1},
      {"/long.html", "text/html", bytes(page_z), page_z.size(), page.size() + 1},
  };
  const AssetTable table{entries};

  auto js = find_asset(table, "/assets/App-Ab12.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->bytes, script);
  EXPECT_EQ(js->content_type, "text/javascript");
  EXPECT_EQ(find_asset(table, "/index.html")->bytes, page);
  // Each request decompresses anew: two look-ups give two equal copies.
  EXPECT_EQ(find_asset(table, "/index.html")->bytes, find_asset(table, "/index.html")->bytes);

  for (const char* miss :
       {"/assets/app-ab12.js", "/ASSETS/App-Ab12.js", "assets/App-Ab12.js", "/assets/App-Ab12.js ",
        "/assets/App-Ab12.js/", "/", "", "/assets/../index.html", "/index.html?x=1"})
    EXPECT_EQ(find_asset(table, miss), std::nullopt) << miss;
  // A stream that does not decompress, or not to the recorded size, gives no file.
  EXPECT_EQ(find_asset(table, "/broken.js"), std::nullopt);
  EXPECT_EQ(find_asset(table, "/short.html"), std::nullopt);
  EXPECT_EQ(find_asset(table, "/long.html"), std::nullopt);
}

TEST(EmbeddedAssets, ContentTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Cg22TR44.js", "text/javascript"},
      {"/assets/index-xvR0Fy5e.css", "text/css"},
      {"/logo.SVG", "image/svg+xml"},
      {"/icons/32x32.png", "image/png"},
      {"/fonts/x.woff2", "font/woff2"},
      {"/data.json", "application/json"},
      {"/README", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/a.unknownext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for_path(path), type) << path;
}

}  // namespace
}  // namespace zarno::shell
