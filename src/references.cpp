// SPDX-License-Identifier: MIT
// Decodes one character reference, the text between a '&' and the next ';',
// into at most one ISO 8859-1 byte.
#include "morvel.h"

#include <algorithm>
#include <cstring>

namespace
{

struct Named_reference {
    const char *name;
    unsigned char code;
};

// Searched in this order. brvbar is deliberately the ASCII bar; nbsp and
// oslash are not known and so vanish like any unknown name.
constexpr Named_reference Reference_table[] = {
    {"quot", 0x22},   {"amp", 0x26},    {"lt", 0x3C},     {"gt", 0x3E},     {"cent", 0xA2},
    {"iexcl", 0xA1},  {"pound", 0xA3},  {"curren", 0xA4}, {"yen", 0xA5},    {"brvbar", 0x7C},
    {"sect", 0xA7},   {"uml", 0xA8},    {"copy", 0xA9},   {"ordf", 0xAA},   {"laquo", 0xAB},
    {"not", 0xAC},    {"shy", 0xAD},    {"reg", 0xAE},    {"macr", 0xAF},   {"deg", 0xB0},
    {"plusmn", 0xB1}, {"sup2", 0xB2},   {"sup3", 0xB3},   {"acute", 0xB4},  {"micro", 0xB5},
    {"para", 0xB6},   {"cedil", 0xB8},  {"middot", 0xB7}, {"sup1", 0xB9},   {"ordm", 0xBA},
    {"raquo", 0xBB},  {"frac14", 0xBC}, {"frac12", 0xBD}, {"frac34", 0xBE}, {"iquest", 0xBF},
    {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2},  {"Atilde", 0xC3}, {"Auml", 0xC4},
    {"Aring", 0xC5},  {"AElig", 0xC6},  {"Ccedil", 0xC7}, {"Egrave", 0xC8}, {"Eacute", 0xC9},
    {"Ecirc", 0xCA},  {"Euml", 0xCB},   {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icirc", 0xCE},
    {"Iuml", 0xCF},   {"ETH", 0xD0},    {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3},
    {"Ocirc", 0xD4},  {"Otilde", 0xD5}, {"Ouml", 0xD6},   {"times", 0xD7},  {"Oslash", 0xD8},
    {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB},  {"Uuml", 0xDC},   {"Yacute", 0xDD},
    {"THORN", 0xDE},  {"szlig", 0xDF},  {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2},
    {"atilde", 0xE3}, {"auml", 0xE4},   {"aring", 0xE5},  {"aelig", 0xE6},  {"ccedil", 0xE7},
    {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecirc", 0xEA},  {"euml", 0xEB},   {"igrave", 0xEC},
    {"icirc", 0xEE},  {"iacute", 0xED}, {"iuml", 0xEF},   {"eth", 0xF0},    {"ntilde", 0xF1},
    {"ograve", 0xF2}, {"oacute", 0xF3}, {"ouml", 0xF6},   {"ocirc", 0xF4},  {"otilde", 0xF5},
    {"divide", 0xF7}, {"ugrave", 0xF9}, {"uacute", 0xFA}, {"ucirc", 0xFB},  {"uuml", 0xFC},
    {"yacute", 0xFD}, {"thorn", 0xFE},  {"yuml", 0xFF},
};

// A name of up to six bytes and its length packed into one integer, so a
// lookup is one compare. The table is reached through an index of these
// keys built at compile time; its names all differ, so the row found is the
// one a search in table order would find first.
constexpr int Longest_name = 6;
constexpr size_t Index_slots = 256;

constexpr uint64_t Name_key(const char *name, int length)
{
    uint64_t key = static_cast<uint64_t>(length);
    for (int i = 0; i < length; i++)
        key |= static_cast<uint64_t>(static_cast<unsigned char>(name[i])) << (8 * (i + 1));
    return key;
}

// Name_key of stored text, read as one word where the byte order allows.
inline uint64_t Stored_key(const char *text, int length)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t word;
    std::memcpy(&word, text, sizeof word);
    uint64_t bytes = length == 0 ? 0 : word & (~uint64_t{0} >> (8 * (8 - length)));
    return bytes << 8 | static_cast<uint64_t>(length);
#else
    return Name_key(text, length);
#endif
}

constexpr size_t First_slot(uint64_t key)
{
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 56);
}

struct Name_index {
    uint64_t key[Index_slots];
    unsigned char row[Index_slots]; // table row + 1; 0 marks a free slot
};

constexpr Name_index Build_index()
{
    Name_index index{};
    unsigned char row = 0;
    for (const Named_reference &entry : Reference_table) {
        int length = 0;
        while (entry.name[length] != '\0')
            length++;
        if (length > Longest_name)
            throw "name too long for its key"; // stops the build
        uint64_t key = Name_key(entry.name, length);
        size_t slot = First_slot(key);
        while (index.row[slot] != 0)
            slot = (slot + 1) % Index_slots;
        index.key[slot] = key;
        index.row[slot] = ++row;
    }
    return index;
}

constexpr Name_index Index = Build_index();

bool Is_space(char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

} // namespace

void Get_symbol()
{
    // Only the first 49 characters are kept, however long the text runs:
    // memory stays bounded and decoding uses what was kept.
    char Special[50];
    int strptr = 0;

    if (Listflag == 1)
        List_reference_start();
    // The text is taken a buffer's worth at a time, up to the first ';'.
    // Nearly always the first span holds all of it; copying a fixed 49
    // bytes of it is cheaper than a copy of its length (the input buffer
    // has the slack for it, and what lies past strptr is never looked at).
    const unsigned char *text = nullptr;
    bool closed = false;
    size_t n = Take_until(HTMLinfile, ';', &text, &closed);
    if (Listflag == 1)
        List_bytes(text, n);
    std::memcpy(Special, text, 49);
    strptr = static_cast<int>(std::min<size_t>(n, 49));
    while (!closed && n > 0) {
        n = Take_until(HTMLinfile, ';', &text, &closed);
        if (Listflag == 1)
            List_bytes(text, n);
        size_t keep = std::min(n, static_cast<size_t>(49 - strptr));
        std::memcpy(Special + strptr, text, keep);
        strptr += static_cast<int>(keep);
    }
    int c = closed ? ';' : End_of_input;
    Special[strptr] = '\0';
    Current_char = static_cast<signed char>(c); // the ';', or -1 at end of input
    if (Listflag == 1)
        List_reference_end();

    // Blanks, one character for the number sign, blanks, then at most three
    // characters of optionally signed decimal number. The scans need no
    // length: the terminating NUL stops each of them just as a NUL inside
    // the text does.
    const char *p = Special;
    while (Is_space(*p))
        p++;
    char hash_symbol = *p++;
    if (hash_symbol == '#') {
        int ascii_code = 0;
        while (Is_space(*p))
            p++;
        int width = 0;
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p++ == '-';
            width++;
        }
        for (; width < 3 && *p >= '0' && *p <= '9'; width++)
            ascii_code = ascii_code * 10 + (*p++ - '0');
        if (negative)
            ascii_code = -ascii_code;
        Write_char(TXToutfile, static_cast<unsigned char>(ascii_code & 0xFF));
        return;
    }

    if (strptr <= Longest_name) {
        uint64_t key = Stored_key(Special, strptr);
        for (size_t slot = First_slot(key); Index.row[slot] != 0; slot = (slot + 1) % Index_slots)
            if (Index.key[slot] == key) {
                Write_char(TXToutfile, Reference_table[Index.row[slot] - 1].code);
                return;
            }
    }
    if (Listflag == 1)
        List_unknown_name(Special, strptr);
}
