#include "encryption/encryption_key.h"

#include <gtest/gtest.h>

namespace zarno {
namespace {

TEST(KeyCache, XorRoundTripsForAnyLength) {
  const std::string device = "device-abc";
  for (size_t n : {0u, 1u, 9u, 10u, 11u, 64u, 1000u}) {
    std::string key;
    for (size_t i = 0; i < n; ++i) key += static_cast<char>('0' + i % 10);
    EXPECT_EQ(xor_with_key(xor_with_key(key, device), device), key) << n;
  }
  EXPECT_EQ(xor_with_key("abc", std::string("\x01\x02", 2)), "``b");
}

TEST(KeyCache, ReaderRules) {
  EXPECT_TRUE(parse_cached_key(R"(["d",null,"k","t"])").ok());
  EXPECT_TRUE(parse_cached_key(R"({"device_id":"d","encrypted_key":"k","created_at":"t"})").ok());
  EXPECT_FALSE(parse_cached_key(R"({"device_id":"d","encrypted_key":"k"})").ok());
  EXPECT_NE(parse_cached_key(R"({"device_id":"d","device_id":"d"})").error().find("duplicate"),
            std::string::npos);
  EXPECT_NE(parse_cached_key("[]").error().find("struct CachedKey"), std::string::npos);
  EXPECT_NE(parse_key_response("null").error().find("struct KeyResponse"), std::string::npos);
  EXPECT_FALSE(parse_key_response(R"({"encryption_key":null,"device_id":"d"})").ok());
}

TEST(KeyCache, MaskKeyMaterial) {
  EXPECT_EQ(mask_key_material(R"({"encryption_key" : "abc\"def", "x":1})"),
            R"({"encryption_key" : "***", "x":1})");
  EXPECT_EQ(mask_key_material(R"({"encryption_key":12})"), R"({"encryption_key":"***"})");
  EXPECT_EQ(mask_key_material(std::string(31, 'f') + " " + std::string(32, 'F')),
            std::string(31, 'f') + " ***");
  EXPECT_EQ(mask_key_material("plain text"), "plain text");
}

}  // namespace
}  // namespace zarno
