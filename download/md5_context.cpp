#include "download/md5_context.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

inline uint32_t LoadLe32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // x86 and every little-endian host; the build targets no big-endian one
  return v;
}

// The four round functions as in RFC 1321, F and G in their cheaper equivalent forms.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = Rotl((a), (s)) + (b)
// The second round's function as a sum of two disjoint masks: the part without b (the newest value)
// is added first, which shortens the dependency chain of each step.
#define MD5_GSTEP(a, b, c, d, x, t, s) \
  (a) += (x) + (t) + ((c) & ~(d));     \
  (a) += (b) & (d);                    \
  (a) = Rotl((a), (s)) + (b)

}  // namespace

void Md5Context::Init() {
  bitCount[0] = bitCount[1] = 0;
  state[0] = 0x67452301;
  state[1] = 0xefcdab89;
  state[2] = 0x98badcfe;
  state[3] = 0x10325476;
  std::memset(block, 0, sizeof(block));
}

void Md5Context::Transform(const unsigned char* data, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(data + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    MD5_GSTEP(a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_GSTEP(d, a, b, c, x[6], 0xc040b340, 9);
    MD5_GSTEP(c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_GSTEP(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_GSTEP(a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_GSTEP(d, a, b, c, x[10], 0x02441453, 9);
    MD5_GSTEP(c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_GSTEP(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_GSTEP(a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_GSTEP(d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_GSTEP(c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_GSTEP(b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_GSTEP(a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_GSTEP(d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_GSTEP(c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_GSTEP(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

void Md5Context::Update(const void* data, size_t count) {
  if (count == 0) return;  // nothing to copy; `data` may then be null
  const auto* in = static_cast<const unsigned char*>(data);
  size_t used = (bitCount[0] >> 3) & 63;
  uint64_t bits = (static_cast<uint64_t>(bitCount[1]) << 32 | bitCount[0]) + (static_cast<uint64_t>(count) << 3);
  bitCount[0] = static_cast<uint32_t>(bits);
  bitCount[1] = static_cast<uint32_t>(bits >> 32);
  if (used > 0) {
    size_t take = 64 - used;
    if (count < take) {
      std::memcpy(block + used, in, count);
      return;
    }
    std::memcpy(block + used, in, take);
    Transform(block, 1);
    in += take;
    count -= take;
  }
  if (count >= 64) {
    Transform(in, count / 64);
    in += count & ~static_cast<size_t>(63);
    count &= 63;
  }
  std::memcpy(block, in, count);
}

void Md5Context::Final(unsigned char digest[16]) {
  unsigned char length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<unsigned char>(bitCount[0] >> (8 * i));
    length[4 + i] = static_cast<unsigned char>(bitCount[1] >> (8 * i));
  }
  size_t used = (bitCount[0] >> 3) & 63;
  static const unsigned char kPadding[64] = {0x80};
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  Update(length, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(state[i] >> (8 * j));
  }
}

std::string Md5Context::FinalHex() {
  unsigned char digest[16];
  Final(digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}
