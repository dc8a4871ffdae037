// SPDX-License-Identifier: MIT
// The byte scans the converter spends its time in, done 16 bytes at a time
// with SSE2 where the compiler targets it, and byte by byte elsewhere (or
// when MORVEL_PORTABLE_SCAN is defined, which the tests use to check both).
//
// Each scan runs until it meets a byte it stops at; the caller guarantees
// one by placing a sentinel after the data, so the loops carry no length.
// The SSE2 forms load and store whole 16-byte blocks: they may read up to
// 15 bytes past the stop and write up to 16 bytes past what they produce,
// so every buffer handed to them carries Scan_slack spare bytes at its end.
#ifndef MORVEL_SCAN_H
#define MORVEL_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(MORVEL_PORTABLE_SCAN)
#include <emmintrin.h>
#define MORVEL_SSE2 1
#endif

constexpr size_t Scan_slack = 64;

#if MORVEL_SSE2
inline __m128i Load_block(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void Store_block(unsigned char *p, __m128i block)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), block);
}

inline unsigned Match_mask(__m128i block, char c)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

inline size_t First_bit(unsigned mask)
{
    return static_cast<size_t>(__builtin_ctz(mask));
}

inline int64_t Bit_count(unsigned mask)
{
    int64_t n = 0;
    for (; mask != 0; mask &= mask - 1) // few bits are set: cheaper than a table
        n++;
    return n;
}
#endif

// Offset of the first `c` at or after p.
inline size_t Find_byte(const unsigned char *p, unsigned char c)
{
#if MORVEL_SSE2
    for (size_t i = 0;; i += 16)
        if (unsigned m = Match_mask(Load_block(p + i), static_cast<char>(c)))
            return i + First_bit(m);
#else
    size_t i = 0;
    while (p[i] != c)
        i++;
    return i;
#endif
}

// Copies the bytes at p up to the first '<' or '&' into `to`, adds the
// newlines among them to `newlines`, and returns how many it copied.
inline size_t Copy_plain(const unsigned char *p, unsigned char *to, int64_t &newlines)
{
#if MORVEL_SSE2
    for (size_t i = 0;; i += 16) {
        __m128i block = Load_block(p + i);
        Store_block(to + i, block);
        unsigned lines = Match_mask(block, '\n');
        if (unsigned stop = Match_mask(block, '<') | Match_mask(block, '&')) {
            size_t k = First_bit(stop);
            newlines += Bit_count(lines & ((1u << k) - 1));
            return i + k;
        }
        newlines += Bit_count(lines);
    }
#else
    size_t i = 0;
    for (; p[i] != '<' && p[i] != '&'; i++) {
        to[i] = p[i];
        newlines += p[i] == '\n' ? 1 : 0;
    }
    return i;
#endif
}

// Copies from[0, n) into `to`, by whole blocks.
inline void Copy_blocks(const unsigned char *from, size_t n, unsigned char *to)
{
#if MORVEL_SSE2
    for (size_t i = 0; i < n; i += 16)
        Store_block(to + i, Load_block(from + i));
#else
    std::memcpy(to, from, n);
#endif
}

// Copies from[0, n) into `to` without its CR bytes; returns the length left.
// Needs no sentinel: the end is found by length.
inline size_t Copy_without_CRs(const unsigned char *from, size_t n, unsigned char *to)
{
    size_t out = 0;
#if MORVEL_SSE2
    for (size_t i = 0; i < n;) {
        __m128i block = Load_block(from + i);
        Store_block(to + out, block);
        unsigned m = Match_mask(block, '\r');
        size_t left = n - i;
        if (left < 16)
            m = (m & ((1u << left) - 1)) | (1u << left); // the end stops it like a CR
        if (m == 0) {
            i += 16;
            out += 16;
        } else {
            size_t k = First_bit(m);
            i += k + 1;
            out += k;
        }
    }
#else
    for (size_t i = 0; i < n; i++)
        if (from[i] != '\r')
            to[out++] = from[i];
#endif
    return out;
}

#endif
