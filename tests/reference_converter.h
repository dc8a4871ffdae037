// SPDX-License-Identifier: MIT
// A plain byte-at-a-time conversion, written straight from the rules and
// kept simple on purpose: the program, which works on whole runs and
// buffers, must give exactly what this gives.
#ifndef REFERENCE_CONVERTER_H
#define REFERENCE_CONVERTER_H

#include <string>
#include <utility>
#include <vector>

struct Converted {
    std::string text;    // "result.out"
    std::string records; // "html.out" after its header
};

Converted Convert_by_bytes(const std::string &input);

// The records of a "html.out", what follows its 8-line header; false when
// the header is cut short.
bool Listing_records(const std::string &listing, std::string &records);

// The named references and their bytes, in table order; its size follows
// its rows, so adding a name is adding a row.
extern const std::vector<std::pair<const char *, int>> Named_bytes;

#endif
