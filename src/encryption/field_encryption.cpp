#include "encryption/field_encryption.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <climits>
#include <memory>
#include <optional>

#include "util/base64.h"
#include "util/os_error.h"
#include "util/random_bytes.h"

namespace zarno {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::array<unsigned char, kKeyBytes>> decode_key(std::string_view hex) {
  for (size_t i = 0; i < hex.size(); ++i)
    if (hex_value(hex[i]) < 0)
      return Error{fmt::format("Invalid encryption key: invalid character at position {}", i)};
  if (hex.size() % 2 != 0)
    return Error{fmt::format("Invalid encryption key: odd number of digits ({})", hex.size())};
  if (hex.size() != kKeyBytes * 2)
    return Error{fmt::format("Invalid encryption key: key is {} bytes long, expected {}",
                             hex.size() / 2, kKeyBytes)};
  std::array<unsigned char, kKeyBytes> key{};
  for (size_t i = 0; i < kKeyBytes; ++i)
    key[i] = static_cast<unsigned char>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
  return key;
}

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "cipher error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

Status system_random(unsigned char* out, size_t size) {
  if (const int error = fill_random_bytes(out, size); error != 0) return Error{os_error_text(error)};
  return ok_status();
}

Result<std::string> encrypt_field(std::string_view plaintext, std::string_view key_hex) {
  return encrypt_field(plaintext, key_hex, system_random);
}

Result<std::string> encrypt_field(std::string_view plaintext, std::string_view key_hex,
                                  const RandomSource& random) {
  auto key = decode_key(key_hex);
  if (!key.ok()) return std::move(key).take_error();

  std::string out(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  if (auto st = random(bytes, kNonceBytes); !st.ok())
    return Error{fmt::format("Encryption failed: {}", st.error())};

  std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
  const auto fail = [] { return Error{fmt::format("Encryption failed: {}", openssl_error())}; };
  if (!ctx) return fail();
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
    return fail();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes),
                          nullptr) != 1)
    return fail();
  if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), bytes) != 1) return fail();

  // The cipher takes int lengths: feed large texts in pieces.
  constexpr size_t kChunk = size_t{1} << 30;
  size_t done = 0;
  unsigned char* cipher_out = bytes + kNonceBytes;
  while (done < plaintext.size()) {
    const size_t piece = std::min(kChunk, plaintext.size() - done);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), cipher_out + done, &written,
                          reinterpret_cast<const unsigned char*>(plaintext.data()) + done,
                          static_cast<int>(piece)) != 1)
      return fail();
    done += static_cast<size_t>(written);
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), cipher_out + done, &final_len) != 1) return fail();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          bytes + kNonceBytes + plaintext.size()) != 1)
    return fail();
  return base64_encode(out);
}

Result<std::string> sealed_field_digest(std::string_view plaintext, std::string_view key_hex) {
  auto key = decode_key(key_hex);
  if (!key.ok()) return std::move(key).take_error();
  // A label keeps the digest apart from anything else made with the key.
  std::string message = "zarno sealed field";
  message.push_back('\0');
  message.append(plaintext);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  if (HMAC(EVP_sha256(), key->data(), static_cast<int>(key->size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
           &mac_size) == nullptr)
    return Error{fmt::format("Encryption failed: {}", openssl_error())};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * mac_size);
  for (unsigned int i = 0; i < mac_size; ++i) {
    hex.push_back(kHex[mac[i] >> 4]);
    hex.push_back(kHex[mac[i] & 0xF]);
  }
  return hex;
}

}  // namespace zarno
