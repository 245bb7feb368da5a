// MD5 (RFC 1321): the state of one running digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Md5Context {
 public:
  Md5Context() { Init(); }

  // Starts a new digest.
  void Init();

  // Feeds bytes; whole 64-byte blocks are compressed at once, the remainder is kept in `block`.
  void Update(const void* data, size_t count);

  // Pads, appends the bit length and writes the 16-byte digest (the state words little-endian).
  void Final(unsigned char digest[16]);

  // Final() as 32 lower-case hexadecimal digits.
  std::string FinalHex();

  uint32_t bitCount[2];     // number of bits fed, low word first
  uint32_t state[4];        // chaining values
  unsigned char block[64];  // bytes of the block not yet complete

 private:
  void Transform(const unsigned char* data, size_t blocks);
};
