// Copying texts into the codecs' bounded buffers.
#ifndef PEV_CODEC_TEXT_COPY_HPP
#define PEV_CODEC_TEXT_COPY_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pev::codec {

// Record texts go into the data files as they stand, quotes and backslashes included, except
// control characters: a line break or a tab taken from a record would split a file's one line per
// message, and a test-request id carries its sender's clock as raw bytes, so any byte may come.
inline char printableChar(char c) {
    return static_cast<unsigned char>(c) < 0x20 ? '?' : c;
}

// n bytes of a text (no NUL among them), each control character as '?'.
inline void copyPrintable(char *pDst, const char *pSrc, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        pDst[i] = printableChar(pSrc[i]);
    }
}

inline void copyRaw(char *pDst, const char *pSrc, size_t n) {
    memcpy(pDst, pSrc, n);
}

// Appends n bytes through copy(destination, source, count) to a text of len bytes in a buffer of
// cap bytes, as many as fit before the buffer's last byte (kept for the NUL); the count copied.
template <typename Copy>
size_t appendBounded(char *pBuf, int64_t cap, int64_t len, const char *p, size_t n, Copy copy) {
    if (len + 1 >= cap) {
        return 0;
    }
    const int64_t room = cap - 1 - len;
    const size_t k = static_cast<int64_t>(n) < room ? n : static_cast<size_t>(room);
    copy(pBuf + len, p, k);
    return k;
}

} // namespace pev::codec

#endif // PEV_CODEC_TEXT_COPY_HPP
