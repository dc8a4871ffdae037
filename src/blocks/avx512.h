// SPDX-License-Identifier: MIT
// The AVX-512 block type (AVX-512 BW, DQ, VBMI and VBMI2, picked at run time
// where the CPU has them: Cpu_has_avx512). A test build compiles it against portable
// code instead (tests/avx512_emulated.h).
#ifndef MORVEL_BLOCKS_AVX512_H
#define MORVEL_BLOCKS_AVX512_H

#include <immintrin.h>

#include <cstdint>

#include "../classify.h"

// A test build may emulate the instructions and leave the target out.
#ifndef MORVEL_AVX512_TARGET
#define MORVEL_AVX512_TARGET                                                                       \
    __attribute__((target(                                                                         \
        "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512dq,avx2,bmi,bmi2,popcnt,lzcnt")))
#endif

// The whole block in one register: each compare gives its mask directly,
// and one compress packs the kept bytes.
struct Avx512_block {
    static constexpr bool Packs_by_compress = true;
    static constexpr bool Counts_bits = true;
    static constexpr size_t Move_size = 64;
    static constexpr bool Compares_by_vector = true;
    static constexpr bool Tags_by_masks = true;
    MORVEL_AVX512_TARGET static uint64_t Equal(__m512i x, char c)
    {
        return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(c));
    }
    MORVEL_AVX512_TARGET static Masks Classify(const unsigned char *b, int extra)
    {
        __m512i x = _mm512_loadu_si512(b);
        uint64_t lt = Equal(x, '<');
        Masks m{lt | Equal(x, '&'), Equal(x, '>'), 0, 0, 0, 0};
        if ((extra & Later_reference_ends) == 0)
            m.reference_ends = Equal(x, ';');
        if ((extra & Newlines) != 0)
            m.newlines = Equal(x, '\n');
        if ((extra & Tag_starts) != 0)
            m.tag_starts = lt;
        if (extra == All_masks)
            m.crs = Equal(x, '\r');
        return m;
    }
    MORVEL_AVX512_TARGET static bool No_references(const unsigned char *b)
    {
        return Equal(_mm512_loadu_si512(b), '&') == 0;
    }
    // The mask taken out to a general register: else GCC folds the AND of
    // a cursor's bits (Matches(';') & c.rest) into a masked compare, fed
    // by a mask move from that register and read back by another, all
    // waiting on the cursor of every reference.
    MORVEL_AVX512_TARGET static uint64_t Matches(const unsigned char *b, char c)
    {
        uint64_t m = Equal(_mm512_loadu_si512(b), c);
        __asm__("" : "+r"(m));
        return m;
    }
    // A block's references, eight at a time, one in each 64-bit lane, with
    // no branch on which form each has (in dense markup names and numbers
    // follow no order a branch could foresee): a name by its key (the eight
    // bytes up to its ';', those before its '&' zeroed, none for a text of
    // more than six) looked up in Name_slots, a number by the digits that
    // lead the three bytes after its '#'. A lane's bytes are fetched from
    // the block by the positions of its '&' and ';', compressed in order.
    static constexpr bool Decodes_references = true;
    MORVEL_AVX512_TARGET static bool Decode_references(unsigned char *b, uint64_t ends,
                                                       uint64_t texts, uint64_t hashes,
                                                       uint64_t &unknown)
    {
        // Each byte's position in the block.
        alignas(64) static const unsigned char Iota[64] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
            44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
        const __m512i x = _mm512_loadu_si512(b), iota = _mm512_loadu_si512(Iota);
        const __m512i at_ends = _mm512_maskz_compress_epi8(ends, iota);
        const __m512i at_texts = _mm512_maskz_compress_epi8(texts, iota);
        const uint64_t numbers = _pext_u64(hashes, texts); // bit k: the k-th text begins by '#'
        const int64_t count = Count_bits(ends);
        __m512i out = x;
        unknown = 0;
        // The first eight outside a loop: most blocks have no more, and GCC
        // would set up the loop's constants before it for every block.
        if (!Decode_eight(x, at_ends, at_texts, numbers, ends, count, 0, out, unknown))
            return false;
        for (int64_t k = 8; k < count; k += 8)
            if (!Decode_eight(x, at_ends, at_texts, numbers, ends, count, k, out, unknown))
                return false;
        _mm512_storeu_si512(b, out);
        return true;
    }
    // References k to k + 7 of a block's `count` into `out` (Decode_references).
    MORVEL_AVX512_TARGET __attribute__((always_inline)) static inline bool
    Decode_eight(__m512i x, __m512i at_ends, __m512i at_texts, uint64_t numbers, uint64_t ends,
                 int64_t count, int64_t k, __m512i &out, uint64_t &unknown)
    {
        // Each byte's rank in its lane, and its lane.
        alignas(64) static const uint64_t Rank[8] = {
            0x0706050403020100, 0x0706050403020100, 0x0706050403020100, 0x0706050403020100,
            0x0706050403020100, 0x0706050403020100, 0x0706050403020100, 0x0706050403020100};
        alignas(64) static const uint64_t Lane[8] = {0,
                                                     0x0101010101010101,
                                                     0x0202020202020202,
                                                     0x0303030303030303,
                                                     0x0404040404040404,
                                                     0x0505050505050505,
                                                     0x0606060606060606,
                                                     0x0707070707070707};
        const __m512i rank = _mm512_loadu_si512(Rank), lane_of = _mm512_loadu_si512(Lane);
        const uint64_t firsts = 0x0101010101010101; // the first byte of each lane
        __m512i lane = _mm512_add_epi8(lane_of, _mm512_set1_epi8(static_cast<char>(k)));
        __m512i end = _mm512_permutexvar_epi8(lane, at_ends); // in all its lane's bytes
        __m512i text = _mm512_permutexvar_epi8(lane, at_texts);
        __m512i n = _mm512_sub_epi8(end, text);
        uint64_t lanes = count - k >= 8 ? 0xFF : (uint64_t{1} << (count - k)) - 1;
        uint64_t is_number = numbers >> k & lanes;
        // Names: bytes end-7 to end, kept from the '&' (rank >= 6 - n; for
        // a text of more than six, 6 - n wraps round past every rank).
        __m512i window = _mm512_permutexvar_epi8(
            _mm512_sub_epi8(_mm512_add_epi8(end, rank), _mm512_set1_epi8(7)), x);
        uint64_t in_key = _mm512_cmpge_epu8_mask(rank, _mm512_sub_epi8(_mm512_set1_epi8(6), n));
        __m512i key = _mm512_maskz_mov_epi8(in_key, window);
        __m512i slot = _mm512_srli_epi64(
            _mm512_mullo_epi64(key, _mm512_set1_epi64(static_cast<int64_t>(Name_multiplier))),
            64 - Name_index_bits);
        // A gather costs by its lanes, masked or not: where the names are
        // in the first four (nine blocks in ten of dense markup), by four
        // (dense markup 0.97 of its CPU time; by two, four or eight took
        // 1.04, its branch then foreseen less well).
        // (The zero's half is cast from 512 bits, as the emulated build
        // has no 256-bit zero of its own type.)
        const auto names = static_cast<__mmask8>(lanes & ~is_number);
        __m512i entry = names < 16 ? _mm512_zextsi256_si512(_mm256_mmask_i64gather_epi64(
                                         _mm512_castsi512_si256(_mm512_setzero_si512()), names,
                                         _mm512_castsi512_si256(slot), Name_slots.slot, 8))
                                   : _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), names,
                                                                 slot, Name_slots.slot, 8);
        auto named = static_cast<uint64_t>(_mm512_testn_epi64_mask(
            _mm512_xor_si512(entry, key), _mm512_set1_epi64(0x00FFFFFFFFFFFFFF)));
        __m512i code = _mm512_srli_epi64(entry, 56);
        // Numbers: the digits that lead the three bytes after the '#', of
        // the text's first four in each lane, weighed by their count
        // (summed by vpsadbw): 1; 10 and 1; or 100, 10 and 1.
        __m512i head = _mm512_permutexvar_epi8(_mm512_add_epi8(text, rank), x);
        __m512i d = _mm512_sub_epi8(head, _mm512_set1_epi8('0'));
        uint64_t digits = _mm512_cmple_epu8_mask(d, _mm512_set1_epi8(9)) & firsts * 14;
        uint64_t lead = digits & ~(digits + (firsts << 1)); // the run from each lane's second
        alignas(64) static const uint64_t Weights[8] = {0, 0x0100, 0x010A00, 0x010A6400};
        __m512i weights = _mm512_permutexvar_epi64(
            _mm512_sad_epu8(_mm512_maskz_set1_epi8(lead, 1), _mm512_setzero_si512()),
            _mm512_loadu_si512(Weights));
        __m512i number = _mm512_madd_epi16(
            _mm512_maddubs_epi16(_mm512_maskz_mov_epi8(lead, d), weights), _mm512_set1_epi16(1));
        // The rarer forms, which go one by one: a name that begins with a
        // blank, a '#' that a blank or a sign follows. Kinds: bit 0 a
        // blank, bit 1 a sign, for the bytes below 64; tested for a blank
        // in a lane's first byte and for either in its second (0x0301).
        alignas(64) static const unsigned char Kinds[64] = {
            0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2,
            0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        uint64_t other = _mm512_mask_test_epi8_mask(
            _mm512_cmplt_epu8_mask(head, _mm512_set1_epi8(64)),
            _mm512_permutexvar_epi8(head, _mm512_loadu_si512(Kinds)), _mm512_set1_epi64(0x0301));
        if ((((_pext_u64(other, firsts) & ~is_number) |
              (_pext_u64(other, firsts << 1) & is_number)) &
             lanes) != 0)
            return false;
        code = _mm512_mask_mov_epi64(code, static_cast<__mmask8>(is_number), number);
        // Each lane's byte over its ';'.
        uint64_t lane_ends = _pdep_u64(uint64_t{0xFF} << k, ends);
        out = _mm512_mask_expand_epi8(out, lane_ends,
                                      _mm512_castsi128_si512(_mm512_cvtepi64_epi8(code)));
        unknown |= _pdep_u64((~(named | is_number) & lanes) << k, ends);
        return true;
    }
    // The kept bytes side by side at the bottom of a register, stored by one
    // move of a block.
    MORVEL_AVX512_TARGET static unsigned char *Pack(unsigned char *to, const unsigned char *block,
                                                    uint64_t keep)
    {
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, _mm512_loadu_si512(block)));
        return to + Count_bits(keep);
    }
};

#endif
