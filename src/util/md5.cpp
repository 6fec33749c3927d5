/*
 * Computes MD5 digests, in steps over a caller's context or in one call for a memory block or a
 * file, the latter giving lowercase hexadecimal text. Input gathers in the context's 64-byte
 * buffer, and each full block is folded by transform into the four state words. The bit count also
 * tells how many bytes are waiting, so no separate fill level is kept. A context goes through
 * Init, then updates, then Final, which zeroes it; hashing again needs a new Init.
 */
#include "util/md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/result.hpp"

namespace {

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The row is the round and the column is step % 4. All entries lie between 4 and 23, which keeps
// both shifts in rotl below 32.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr size_t kFileChunk = 8192;

inline uint32_t rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

// Builds the word byte by byte, so neither the host's byte order nor alignment matters: bytes 01
// 02 03 04 give 0x04030201.
inline uint32_t loadLe32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
         | static_cast<uint32_t>(p[3]) << 24;
}

inline void storeLe32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The round's mixing function and message word order; Round is a constant, so each of the
// four 16-step loops unrolls into straight code with every choice resolved at compile time.
template <int Round>
inline uint32_t mix(uint32_t b, uint32_t c, uint32_t d) {
    if constexpr (Round == 0) {
        // Takes the bit of c where b has a 1 and the bit of d where b has a 0.
        return d ^ (b & (c ^ d));
    } else if constexpr (Round == 1) {
        return c ^ (d & (b ^ c));
    } else if constexpr (Round == 2) {
        return b ^ c ^ d;
    } else {
        return c ^ (b | ~d);
    }
}

template <int Round>
constexpr int wordIndex(int step) {
    if constexpr (Round == 0) {
        return step;
    } else if constexpr (Round == 1) {
        // Steps 0 to 3 read words 1, 6, 11 and 0. The factors 5, 3 and 7 share no divisor with 16,
        // so every round reads each of the sixteen words exactly once.
        return (5 * step + 1) % 16;
    } else if constexpr (Round == 2) {
        return (3 * step + 5) % 16;
    } else {
        return (7 * step) % 16;
    }
}

template <int Round>
inline void runRound(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, const uint32_t *x) {
#pragma GCC unroll 16
    for (int step = 0; step < 16; ++step) {
        // t needs the old a and the old b, so it is taken before the registers shift along; b is
        // overwritten last because c receives its old value.
        const uint32_t t = a + mix<Round>(b, c, d) + x[wordIndex<Round>(step)] + kSines[Round * 16 + step];
        a = d;
        d = c;
        c = b;
        b = b + rotl(t, kShifts[Round][step % 4]);
    }
}

void transform(uint32_t state[4], const unsigned char *pBlock) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = loadLe32(pBlock + 4 * i);
    }
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    runRound<0>(a, b, c, d, x);
    runRound<1>(a, b, c, d, x);
    runRound<2>(a, b, c, d, x);
    runRound<3>(a, b, c, d, x);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

char *toText(char *pOutBuf, MD5C_CTX *pCtx) {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char digest[16];
    MD5C_MD5Final(digest, pCtx);
    for (int i = 0; i < 16; ++i) {
        pOutBuf[2 * i] = kHex[digest[i] >> 4];
        pOutBuf[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    pOutBuf[32] = '\0';
    return pOutBuf;
}

ssize_t readChunk(int fd, unsigned char *pBuf, size_t size) {
    ssize_t n;
    do {
        n = read(fd, pBuf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

extern "C" {

void MD5C_MD5Init(MD5C_CTX *pCtx) {
    pCtx->state[0] = 0x67452301;
    pCtx->state[1] = 0xefcdab89;
    pCtx->state[2] = 0x98badcfe;
    pCtx->state[3] = 0x10325476;
    pCtx->count[0] = 0;
    pCtx->count[1] = 0;
}

void MD5C_MD5Update(MD5C_CTX *pCtx, const unsigned char *pInput, uint32_t inputLen) {
    // Bytes waiting in the buffer. The low word is enough, since the 512 bits of a block divide
    // 2^32 evenly.
    uint32_t index = (pCtx->count[0] >> 3) & 0x3F;
    const uint64_t bits = (static_cast<uint64_t>(pCtx->count[1]) << 32 | pCtx->count[0])
                        + (static_cast<uint64_t>(inputLen) << 3);
    pCtx->count[0] = static_cast<uint32_t>(bits);
    pCtx->count[1] = static_cast<uint32_t>(bits >> 32);

    uint32_t i = 0;
    const uint32_t partLen = 64 - index;
    // With 10 bytes waiting and 150 coming, 54 fill the buffer, one block of 64 is hashed straight
    // from pInput, and the last 32 wait at the buffer's start. The buffer is thus never left full.
    if (inputLen >= partLen) {
        memcpy(pCtx->buffer + index, pInput, partLen);
        transform(pCtx->state, pCtx->buffer);
        for (i = partLen; inputLen - i >= 64; i += 64) {
            transform(pCtx->state, pInput + i);
        }
        index = 0;
    }
    if (inputLen > i) {
        memcpy(pCtx->buffer + index, pInput + i, inputLen - i);
    }
}

void MD5C_MD5Final(unsigned char digest[16], MD5C_CTX *pCtx) {
    static constexpr unsigned char kPadding[64] = {0x80};
    unsigned char bitCount[8];
    // Saved before padding, since the updates below add the padding's own bits to count.
    storeLe32(bitCount, pCtx->count[0]);
    storeLe32(bitCount + 4, pCtx->count[1]);

    // Pad to 56 bytes modulo 64, then append the bit count of the message before padding.
    const uint32_t index = (pCtx->count[0] >> 3) & 0x3F;
    // At least one padding byte is needed for the 0x80: index 55 gives 1, index 56 gives 64, the
    // whole of kPadding. The 8 count bytes then complete a block, so nothing is left waiting when
    // the state is read.
    const uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5C_MD5Update(pCtx, kPadding, padLen);
    MD5C_MD5Update(pCtx, bitCount, 8);
    for (int i = 0; i < 4; ++i) {
        storeLe32(digest + 4 * i, pCtx->state[i]);
    }
    memset(static_cast<void *>(pCtx), 0, sizeof(*pCtx));
}

char *SMd5_MdString(char *pOutBuf, const void *pData, int32_t len) {
    if (unlikely(!pOutBuf)) {
        return pev::failNull<char>(EINVAL);
    }
    MD5C_CTX ctx;
    MD5C_MD5Init(&ctx);
    if (pData && len > 0) {
        MD5C_MD5Update(&ctx, static_cast<const unsigned char *>(pData), static_cast<uint32_t>(len));
    }
    return toText(pOutBuf, &ctx);
}

char *SMd5_MdFile(char *pOutBuf, const char *pFilePath, const volatile int32_t *pAbortFlag) {
    if (unlikely(!pOutBuf || !pFilePath)) {
        return pev::failNull<char>(EINVAL);
    }
    const int fd = open(pFilePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    MD5C_CTX ctx;
    MD5C_MD5Init(&ctx);
    unsigned char buf[kFileChunk];
    ssize_t n;
    while ((n = readChunk(fd, buf, sizeof(buf))) > 0) {
        if (pAbortFlag && __atomic_load_n(pAbortFlag, __ATOMIC_RELAXED)) {
            close(fd);
            return pev::failNull<char>(ECANCELED);
        }
        MD5C_MD5Update(&ctx, buf, static_cast<uint32_t>(n));
    }
    // A read error must not pass off the digest of a partial read as the file's digest.
    if (n < 0) {
        // close may change errno, so the read's error is kept first.
        const int err = errno;
        close(fd);
        return pev::failNull<char>(err);
    }
    close(fd);
    return toText(pOutBuf, &ctx);
}

}  // extern "C"
