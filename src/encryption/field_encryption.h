// Field encryption for sync: AES-256-GCM under the device key, so that only a holder of the key
// can read the field. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

// Fills the buffer with fresh cryptographic random bytes, or fails with a description.
using RandomSource = std::function<Status(unsigned char* out, size_t size)>;

// The operating system's cryptographic random source (getrandom).
Status system_random(unsigned char* out, size_t size);

// Base64 of a fresh 12-byte nonce, the ciphertext of the text's UTF-8 bytes and the 16-byte tag
// (4 * ceil((n + 28) / 3) characters for n bytes). `key_hex` is 64 hexadecimal digits, either
// case. Errors: "Invalid encryption key: {}" (checked before any random bytes are drawn) and
// "Encryption failed: {}" (the random source or the cipher failed; no result is ever made
// without fresh random bytes).
Result<std::string> encrypt_field(std::string_view plaintext, std::string_view key_hex);
Result<std::string> encrypt_field(std::string_view plaintext, std::string_view key_hex,
                                  const RandomSource& random);

// A keyed digest (hexadecimal HMAC-SHA-256) of `plaintext` under the key: equal for the same
// text and key, telling nothing of the text without the key. Lets a sealed form made earlier be
// recognised as sealing this text under this key. Error: "Invalid encryption key: {}".
Result<std::string> sealed_field_digest(std::string_view plaintext, std::string_view key_hex);

}  // namespace zarno
