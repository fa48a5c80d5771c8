#include "encryption/field_encryption.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <memory>
#include <optional>

#include "util/base64.h"

namespace zarno {
namespace {

const std::string kFieldKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string hex_to_bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Decrypts nonce | ciphertext | tag with OpenSSL directly; nothing when the tag does not verify.
std::optional<std::string> decrypt(const std::string& b64, const std::string& key_hex) {
  const auto raw = base64_decode(b64);
  if (!raw || raw->size() < 28) return std::nullopt;
  const std::string key = hex_to_bytes(key_hex);
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
  const size_t n = raw->size() - 28;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  std::string out(n, '\0');
  int len = 0;
  EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                     reinterpret_cast<const unsigned char*>(key.data()), bytes);
  EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, bytes + 12,
                    static_cast<int>(n));
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16,
                      const_cast<unsigned char*>(bytes + 12 + n));
  int final_len = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len,
                          &final_len) != 1)
    return std::nullopt;
  return out;
}

TEST(FieldEncryption, LengthsAndRoundTrip) {
  struct Case {
    std::string text;
    size_t chars;
    size_t padding;
  };
  const Case cases[] = {
      {"", 40, 2},
      {"a", 40, 1},
      {"ab", 40, 0},
      {"abc", 44, 2},
      {"Quarterly report \xe2\x80\x94 caf\xc3\xa9 \xf0\x9f\x93\x88", 0, 0},
      {std::string(1000, 'x'), 4 * ((1000 + 28 + 2) / 3), 0},
  };
  for (const auto& c : cases) {
    auto r = encrypt_field(c.text, kFieldKey);
    ASSERT_TRUE(r.ok()) << r.error();
    const size_t expected = 4 * ((c.text.size() + 28 + 2) / 3);
    EXPECT_EQ(r->size(), expected) << c.text;
    if (c.chars != 0) {
      EXPECT_EQ(r->size(), c.chars);
    }
    const size_t pad = r->size() - r->find_last_not_of('=') - 1;
    EXPECT_EQ(pad, (3 - (c.text.size() + 28) % 3) % 3) << c.text;
    EXPECT_EQ(base64_decode(*r)->size(), c.text.size() + 28);
    EXPECT_EQ(decrypt(*r, kFieldKey), c.text);
  }
}

TEST(FieldEncryption, FreshNonceEveryCallAndUpperCaseKey) {
  auto a = encrypt_field("same text", kFieldKey);
  auto b = encrypt_field("same text", kFieldKey);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_NE(base64_decode(*a)->substr(0, 12), base64_decode(*b)->substr(0, 12));
  std::string upper = kFieldKey;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto c = encrypt_field("same text", upper);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(decrypt(*c, kFieldKey), "same text");
  // Tampering is detected by the tag.
  std::string raw = *base64_decode(*a);
  raw[14] = static_cast<char>(raw[14] ^ 1);
  EXPECT_FALSE(decrypt(base64_encode(raw), kFieldKey).has_value());
}

TEST(FieldEncryption, InvalidKeysFailBeforeDrawingRandomBytes) {
  int draws = 0;
  const RandomSource counting = [&](unsigned char* out, size_t n) -> Status {
    ++draws;
    return system_random(out, n);
  };
  const std::pair<std::string, std::string> cases[] = {
      {kFieldKey.substr(0, 63), "odd number of digits"},
      {kFieldKey.substr(0, 62), "31 bytes"},
      {"", "0 bytes"},
      {kFieldKey.substr(0, 10) + "g" + kFieldKey.substr(11), "invalid character at position 10"},
      {kFieldKey + "00", "33 bytes"},
  };
  for (const auto& [key, part] : cases) {
    auto r = encrypt_field("text", key, counting);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_TRUE(r.error().starts_with("Invalid encryption key: ")) << r.error();
    EXPECT_NE(r.error().find(part), std::string::npos) << r.error();
  }
  EXPECT_EQ(draws, 0);
}

TEST(FieldEncryption, RandomSourceFailureGivesNoResult) {
  const RandomSource broken = [](unsigned char* out, size_t n) -> Status {
    for (size_t i = 0; i < n; ++i) out[i] = 0;
    return Error{"Resource temporarily unavailable (os error 11)"};
  };
  auto r = encrypt_field("text", kFieldKey, broken);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Encryption failed: Resource temporarily unavailable (os error 11)");
}

TEST(Base64, CanonicalPaddedFormOnly) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode("abcd"), "YWJjZA==");
  EXPECT_EQ(base64_encode("\xff\xfe"), "//4=");
  for (const std::string& s : {std::string(), std::string("a"), std::string("ab"),
                               std::string("abcd"), std::string("\x00\xff\x10", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(s)), s);
  }
  for (const char* bad : {"YWJjZA", "YWJjZA=", "YW Jj", "YWJjZB==", "Y===", "=AAA", "YW=j", "-_8="})
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace zarno
