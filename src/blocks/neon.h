// SPDX-License-Identifier: MIT
// The NEON block type, for aarch64, where every CPU has it: four 16-byte
// registers a block, their compares summed into masks (NEON has no
// movemask), and a pack by table lookups.
#ifndef MORVEL_BLOCKS_NEON_H
#define MORVEL_BLOCKS_NEON_H

#include <arm_neon.h>

#include <cstdint>

#include "../classify.h"
#include "gather.h"

struct Neon_block {
    static constexpr bool Packs_by_compress = false;
    static constexpr bool Counts_bits = true;
    static constexpr size_t Move_size = 32;
    static constexpr bool Decodes_references = false;
    static constexpr bool Compares_by_vector = true;
    // Its masks cost more than AVX2's: with blocks of tags alone settled by
    // them, typical text ran 2.79 instructions a byte in place of 2.45.
    static constexpr bool Tags_by_masks = false;
    struct Quad { // a block in four registers, or the result of their compares
        uint8x16_t v[4];
    };
    static Quad Equal(const Quad &x, unsigned char c)
    {
        return Quad{{vceqq_u8(x.v[0], vdupq_n_u8(c)), vceqq_u8(x.v[1], vdupq_n_u8(c)),
                     vceqq_u8(x.v[2], vdupq_n_u8(c)), vceqq_u8(x.v[3], vdupq_n_u8(c))}};
    }
    static Quad Either(const Quad &a, const Quad &b)
    {
        return Quad{{vorrq_u8(a.v[0], b.v[0]), vorrq_u8(a.v[1], b.v[1]), vorrq_u8(a.v[2], b.v[2]),
                     vorrq_u8(a.v[3], b.v[3])}};
    }
    // NEON has no movemask: each compare byte keeps its bit's weight within
    // a byte of the mask, and adding neighbours in pairs, twice, leaves each
    // of 16 bytes the sum of four of the block.
    static uint8x16_t Quarter_sums(const Quad &eq)
    {
        const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t low = vpaddq_u8(vandq_u8(eq.v[0], weights), vandq_u8(eq.v[1], weights));
        uint8x16_t high = vpaddq_u8(vandq_u8(eq.v[2], weights), vandq_u8(eq.v[3], weights));
        return vpaddq_u8(low, high);
    }
    // The third round of pairs finishes two masks at once, one per half.
    static uint64x2_t Bits(const Quad &a, const Quad &b)
    {
        return vreinterpretq_u64_u8(vpaddq_u8(Quarter_sums(a), Quarter_sums(b)));
    }
    static Quad Load(const unsigned char *b)
    {
        return Quad{{vld1q_u8(b), vld1q_u8(b + 16), vld1q_u8(b + 32), vld1q_u8(b + 48)}};
    }
    static Masks Classify(const unsigned char *b, int extra)
    {
        const Quad x = Load(b);
        const Quad lt = Equal(x, '<');
        Masks m{0, 0, 0, 0, 0, 0};
        uint64x2_t pair = Bits(Either(lt, Equal(x, '&')), Equal(x, '>'));
        m.openers = vgetq_lane_u64(pair, 0);
        m.tag_ends = vgetq_lane_u64(pair, 1);
        const bool semis = (extra & Later_reference_ends) == 0, lines = (extra & Newlines) != 0;
        if (semis || lines) { // two masks of one pair, or one of them
            const Quad a = semis ? Equal(x, ';') : Equal(x, '\n');
            pair = Bits(a, lines ? Equal(x, '\n') : a);
            if (semis)
                m.reference_ends = vgetq_lane_u64(pair, 0);
            if (lines)
                m.newlines = vgetq_lane_u64(pair, 1);
        }
        if (extra == All_masks) {
            pair = Bits(lt, Equal(x, '\r'));
            m.tag_starts = vgetq_lane_u64(pair, 0);
            m.crs = vgetq_lane_u64(pair, 1);
        } else if ((extra & Tag_starts) != 0) {
            m.tag_starts = vgetq_lane_u64(Bits(lt, lt), 0);
        }
        return m;
    }
    static uint64_t Matches(const unsigned char *b, unsigned char c)
    {
        const Quad eq = Equal(Load(b), c);
        return vgetq_lane_u64(Bits(eq, eq), 0);
    }
    // Sixteen bytes at a time by one table lookup, as AVX2's by its
    // shuffle, whatever the runs. Where each eight go comes from one count
    // of the bits of each byte of the mask, summed up by one multiply.
    // (Dense markup ran 8.6 % fewer instructions than by runs.)
    static unsigned char *Pack(unsigned char *to, const unsigned char *block, uint64_t keep)
    {
        uint64_t counts = vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(keep))), 0);
        uint64_t ends = counts * 0x0101010101010101; // byte k: the kept bytes of eights 0 to k
        uint64_t starts = ends << 8;
        for (int at = 0; at < 64; at += 16) {
            uint8x16_t rows = vcombine_u8(vcreate_u8(Gather.row[keep >> at & 0xFF]),
                                          vcreate_u8(Gather.high[keep >> (at + 8) & 0xFF]));
            uint8x16_t packed = vqtbl1q_u8(vld1q_u8(block + at), rows);
            vst1_u8(to + (starts >> at & 0xFF), vget_low_u8(packed));
            vst1_u8(to + (starts >> (at + 8) & 0xFF), vget_high_u8(packed));
        }
        return to + (ends >> 56);
    }
    // Whether two blocks, b[0, 128), may hold a CR or a Ctrl-Z: as SSE2's,
    // true where a byte is from 0x0B to 0x1A, by the least difference of
    // each lane, tested once across the register.
    static bool Cr_or_ctrl_z(const unsigned char *b)
    {
        uint8x16_t least = vdupq_n_u8(0xFF);
        for (int at = 0; at < 128; at += 16)
            least = vminq_u8(least, vsubq_u8(vld1q_u8(b + at), vdupq_n_u8(0x0B)));
        return vminvq_u8(least) < 0x10;
    }
};

#endif
