// SPDX-License-Identifier: MIT
// For each byte of a keep mask, the shuffle that gathers the kept bytes of
// its eight at the bottom, the same for the second eight of sixteen, and
// their count: built at compile time, for the packs of AVX2 and NEON.
#ifndef MORVEL_BLOCKS_GATHER_H
#define MORVEL_BLOCKS_GATHER_H

#include <cstdint>

struct Gather_rows {
    uint64_t row[256];
    uint64_t high[256];
    unsigned char count[256];
};
constexpr Gather_rows Build_gather_rows()
{
    Gather_rows g{};
    for (unsigned bits = 0; bits < 256; bits++) {
        uint64_t row = 0;
        unsigned k = 0;
        for (unsigned i = 0; i < 8; i++)
            if ((bits >> i & 1) != 0)
                row |= uint64_t{i} << (8 * k++);
        g.row[bits] = row;
        g.high[bits] = row + 0x0808080808080808;
        g.count[bits] = static_cast<unsigned char>(k);
    }
    return g;
}
inline constexpr Gather_rows Gather = Build_gather_rows();

#endif
