// SPDX-License-Identifier: MIT
// Decodes one character reference, the text between a '&' and the next ';',
// into at most one ISO 8859-1 byte.
#include "morvel.h"

#include <algorithm>
#include <cstdint>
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

// A name of up to six bytes, with the '&' before it and its ';', packed
// into one integer: the ';' in the top byte, the name below it, the '&'
// below the name and zeros under that (the '&' marks where the name
// begins, so NUL bytes before a name make it another). A lookup is then
// one compare. The keys go into an index built at compile time whose
// multiplier gives every name a slot of its own; the names all differ, so
// the row found is the one a search in table order finds first.
constexpr size_t Longest_name = 6;
constexpr int Index_bits = Name_index_bits;
constexpr size_t Index_size = size_t{1} << Index_bits;

constexpr uint64_t Name_key(const unsigned char *name, size_t length)
{
    uint64_t key = uint64_t{';'} << 56 | uint64_t{'&'} << (8 * (6 - length));
    for (size_t i = 0; i < length; i++)
        key |= static_cast<uint64_t>(name[i]) << (8 * (7 - length + i));
    return key;
}

// The key of a reference's text of n bytes that has its '&' before it and
// is followed by its ';', with 8 bytes readable from the '&': Name_key's
// for n up to 6, and for a longer text one that no name has (a top byte
// that is the '&' or one of the text's, not a ';'). Read as one word from
// the '&' where the byte order allows, shifted up to its ';'.
inline uint64_t Text_key(const unsigned char *text, size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t word;
    std::memcpy(&word, text - 1, sizeof word);
    return word << ((48 - 8 * n) & 63); // & 63: the shift instruction's own
#else
    return n <= Longest_name ? Name_key(text, n) : 0;
#endif
}

constexpr size_t Slot_by(uint64_t key, uint64_t multiplier)
{
    return static_cast<size_t>((key * multiplier) >> (64 - Index_bits));
}

// The table's keys, in table order. A throw stops the build.
struct Table_keys {
    uint64_t key[sizeof Reference_table / sizeof Reference_table[0]];
};

constexpr Table_keys Build_keys()
{
    Table_keys keys{};
    size_t row = 0;
    for (const Named_reference &r : Reference_table) {
        unsigned char name[Longest_name + 1] = {};
        size_t length = 0;
        for (; r.name[length] != '\0'; length++) {
            if (length == Longest_name)
                throw "name too long for its key";
            name[length] = static_cast<unsigned char>(r.name[length]);
        }
        keys.key[row++] = Name_key(name, length);
    }
    return keys;
}

constexpr Table_keys Keys = Build_keys();

constexpr bool Separates(uint64_t multiplier)
{
    uint64_t taken[Index_size / 64] = {};
    for (uint64_t key : Keys.key) {
        size_t slot = Slot_by(key, multiplier);
        if ((taken[slot / 64] >> (slot % 64) & 1) != 0)
            return false;
        taken[slot / 64] |= uint64_t{1} << (slot % 64);
    }
    return true;
}

// The multiplier is searched for at compile time, so a name added to the
// table cannot break the build: the search starts from the one that served
// the table so far and steps by an even number, so it stays odd. For 98
// names in 1024 slots about one odd multiplier in a hundred separates them,
// and a failing try stops at its first clash, so the search stays well
// within the compilers' limits on constant evaluation.
constexpr uint64_t Multiplier_seed = 0xc2bb701b4471d851;
constexpr int Multiplier_tries = 2000;

constexpr uint64_t Find_multiplier()
{
    uint64_t multiplier = Multiplier_seed;
    for (int i = 0; i < Multiplier_tries; i++, multiplier += 0x9e3779b97f4a7c16)
        if (Separates(multiplier))
            return multiplier;
    throw "no multiplier gives every name a slot of its own: raise Name_index_bits";
}

constexpr uint64_t Index_multiplier = Find_multiplier();

constexpr size_t Slot(uint64_t key)
{
    return Slot_by(key, Index_multiplier);
}

// A free slot has a key no text's has, eight ';': a text has no ';' of its
// own, and its key holds its '&' or, longer, has one of its bytes on top.
constexpr uint64_t Free_key = 0x3B3B3B3B3B3B3B3B;

struct Name_index {
    uint64_t key[Index_size];
    unsigned char code[Index_size];
};

constexpr Name_index Build_index()
{
    Name_index index{};
    for (uint64_t &k : index.key)
        k = Free_key; // cppcheck-suppress useStlAlgorithm ; std::fill is not constexpr in C++17
    size_t row = 0;
    for (const Named_reference &r : Reference_table) {
        uint64_t key = Keys.key[row++];
        index.key[Slot(key)] = key;
        index.code[Slot(key)] = r.code;
    }
    return index;
}

constexpr Name_index Index = Build_index();

// The index as the forms that decode a block's references at once read it
// (Name_slots): one word a slot, its key with the byte in the top byte. A
// text's key has its ';' there, and its '&' or a byte of its own among the
// others, which a free slot's do not hold.
constexpr Name_slot_table Build_slots() noexcept
{
    Name_slot_table slots{};
    for (size_t i = 0; i < Index_size; i++)
        slots.slot[i] = (Index.key[i] & 0x00FFFFFFFFFFFFFF) | uint64_t{Index.code[i]} << 56;
    return slots;
}

constexpr bool Is_space(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The byte of a known name (text as Text_key has it), or -1: one probe of
// the index.
inline int Name_byte(const unsigned char *text, size_t n)
{
    uint64_t key = Text_key(text, n);
    size_t slot = Slot(key);
    return Index.key[slot] == key ? Index.code[slot] : -1;
}

// The byte a reference's text of n bytes stands for, or -1 for a name not
// known. The text is followed by its ';', which ends every scan here, has
// its '&' before it and 8 readable bytes. First the common forms: a "#"
// that no blank or sign follows, or a name that is known or does not begin
// with a blank; the others give Other_form, for Decode_other.
constexpr int Other_form = -2;

// The three bytes after a numeric reference's '#' as one word, the first
// in its low byte; the fourth byte, if any, is never read as a digit.
inline uint32_t Digits_word(const unsigned char *text)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t word;
    std::memcpy(&word, text + 1, sizeof word); // the text's 8 readable bytes allow it
    return word;
#else
    return uint32_t{text[1]} | uint32_t{text[2]} << 8 | uint32_t{text[3]} << 16;
#endif
}

// A "#" that no blank or sign follows: up to three digits, without a
// branch on how many.
inline int Decode_number(const unsigned char *text, size_t)
{
    uint32_t x = Digits_word(text) ^ 0x303030; // a digit's value in its byte
    if ((x & 0xFF) > 9)                        // no digit gives 0: "#x41" of hexadecimal is common
        return Is_space(text[1]) || text[1] == '+' || text[1] == '-' ? Other_form : 0;
    // A byte is not a digit where its high nibble is set or its low one is
    // past 9 (a carry out of a byte that is not one changes only bytes after
    // it). The fourth byte ends any number.
    uint32_t not_digit = (x & 0xF0F0F0) | ((x + 0x060606) & 0x101010) | 0x1000000;
    unsigned shift = 24 - (__builtin_ctz(not_digit) & 0x18); // 24 less 8 a digit
    // The digits moved to the top of three bytes, weighed 100, 10 and 1 by
    // one multiply: its third byte is the number's low byte.
    return static_cast<int>(((x << shift & 0xFFFFFF) * 0x640A01) >> 16 & 0xFF);
}

// A name that is known or does not begin with a blank.
inline int Decode_name(const unsigned char *text, size_t n)
{
    int code = Name_byte(text, n);
    return code < 0 && Is_space(text[0]) ? Other_form : code;
}

inline int Decode_common(const unsigned char *text, size_t n)
{
    return text[0] == '#' ? Decode_number(text, n) : Decode_name(text, n);
}

// None of the common forms: for a text with CRs.
inline int Decode_none(const unsigned char *, size_t)
{
    return Other_form;
}

// The other forms, of at most 49 bytes: blanks, one character for the
// number sign, blanks, then at most three characters of optionally signed
// decimal number; else a name.
inline int Decode_other(const unsigned char *text, size_t n)
{
    const unsigned char *p = text;
    while (Is_space(*p))
        p++;
    if (*p++ != '#')
        return Name_byte(text, n);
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
    return (negative ? -ascii_code : ascii_code) & 0xFF;
}

// Any form, of at most 49 bytes.
inline int Decode(const unsigned char *text, size_t n)
{
    int code = Decode_common(text, n);
    return code != Other_form ? code : Decode_other(text, n);
}

// The text of a reference that runs over the end of a block, gathered up
// to 49 characters; the rest is read and dropped, so memory stays bounded.
// It has room for a block after its 49 bytes, so that a span is copied by
// one move, and a '&' before it, as a text in the input has, for the key.
unsigned char Reference_store[1 + 2 * Block_size] = {'&'};
unsigned char *const Special = Reference_store + 1;

size_t Keep(size_t kept, const unsigned char *text, size_t n, bool crs = false)
{
    if (crs) { // the walk without a listing leaves CRs in
        for (size_t i = 0; i < n && kept < 49; i++)
            if (text[i] != '\r')
                Special[kept++] = text[i];
        return kept;
    }
    std::memcpy(Special + kept, text, Block_size); // one move: the store has room after it
    return kept + std::min(n, 49 - kept);
}

// A reference's text, ending here: decoded where it lies when it lies there
// whole and free of CRs (and, but for the common forms, short); otherwise
// gathered in the store first, after the `kept` bytes of it already there,
// and `kept` goes back to 0.
struct Ended {
    int code; // the byte, or -1 for a name not known
    const unsigned char *text;
    size_t length;
};

Ended End_symbol(size_t &kept, const unsigned char *text, size_t n, bool whole, bool crs)
{
    if (whole && !crs) {
        int code = Decode_common(text, n);
        if (code != Other_form)
            return Ended{code, text, std::min(n, size_t{49})}; // as the store would keep it
        if (n <= 49)
            return Ended{Decode_other(text, n), text, n};
    }
    n = Keep(whole ? 0 : kept, text, n, crs);
    kept = 0;
    Special[n] = ';'; // as in the input: the key reads it
    return Ended{Decode(Special, n), Special, n};
}

// A reference of a block of the other forms, or with CRs: decoded out of
// the way of the common ones.
__attribute__((noinline)) int End_other(const unsigned char *text, size_t n, bool crs)
{
    return End_symbol(strptr, text, n, true, crs).code;
}

// The references of a block that begin in it, each text after its '&' (in
// `texts`) ending at its ';' (in `ends`): each ';' is overwritten by its
// byte once its text is decoded, and no decode looks past its own ';' (a
// word read past it drops those bytes), so they may go in any order.
// Returns the bits of the ';' of names not known. The text after a '&' on
// the last byte goes on past the block and has no end here. The common
// forms go by `Decode`; CRs in the references (mostly none) are looked for
// only where `Crs` says.
template <int (*Decode)(const unsigned char *, size_t), bool Crs>
inline uint64_t Names_not_known(unsigned char *block, uint64_t ends, uint64_t texts, uint64_t crs)
{
    uint64_t unknown = 0;
    for (; ends != 0; ends &= ends - 1, texts &= texts - 1) {
        size_t j = First_bit(ends), at = First_bit(texts), n = j - at;
        int code = Decode(block + at, n);
        if (code == Other_form) // j < 64
            code = End_other(block + at, n, Crs && (crs >> at & ((uint64_t{1} << n) - 1)) != 0);
        block[j] = static_cast<unsigned char>(code);
        if (code < 0)
            unknown |= uint64_t{1} << j;
    }
    return unknown;
}

// The same for names alone, each known or not by one probe and without a
// branch on which: in dense markup the two follow no order a branch could
// foresee. A name that begins with a blank is never known; those, rare, go
// by End_other.
inline uint64_t Names_not_known(unsigned char *block, uint64_t ends, uint64_t texts)
{
    uint64_t unknown = 0;
    for (; ends != 0; ends &= ends - 1, texts &= texts - 1) {
        size_t j = First_bit(ends), at = First_bit(texts), n = j - at;
        const unsigned char *text = block + at;
        uint64_t key = Text_key(text, n);
        if (text[0] <= ' ' && Is_space(text[0])) {
            int code = End_other(text, n, false);
            block[j] = static_cast<unsigned char>(code);
            unknown |= Bit(code < 0) << j;
            continue;
        }
        size_t slot = Slot(key);
        block[j] = Index.code[slot]; // any, where not known: that ';' is not kept
        unknown |= Bit(Index.key[slot] != key) << j;
    }
    return unknown;
}

} // namespace

alignas(64) const Name_slot_table Name_slots = Build_slots();
const uint64_t Name_multiplier = Index_multiplier;

size_t strptr = 0;

// Decodes one character reference, the text between a '&' and the next ';',
// into at most one ISO 8859-1 byte. A reference that ends in the block it
// began in is decoded where it lies.
template <class Block, bool Listing>
bool Get_symbol(Cursor &c, const Masks &m, const Masks &next, bool continued)
{
    uint64_t close = m.reference_ends & c.rest;
    size_t j;
    if (close != 0) {
        j = First_bit(close);
        c.rest = ~Up_to_first(close);
    } else if (next.reference_ends != 0) {
        j = Block_size + First_bit(next.reference_ends);
        c.rest = 0; // the walk goes on past it in the next block
    } else {
        const unsigned char *text = c.block + c.pos;
        if (Listing)
            c.list = Put_block_span<Block>(c.list, text, c.end - c.pos);
        c.strptr = Keep(c.strptr, text, c.end - c.pos);
        c.pos = c.end;
        return false;
    }
    const unsigned char *text = c.block + c.pos;
    size_t n = j - c.pos;
    c.pos = j + 1;
    if (Listing) { // mostly one block's move, and a newline after the text
        if (j < Block_size)
            Put_block_span<Block>(c.list, text, n);
        else
            Put_long_span<Block>(c.list, text, n);
        c.list[n] = '\n';
        c.list += n + 1;
    }
    Ended e = End_symbol(c.strptr, text, n, !continued, false);
    *c.text = static_cast<unsigned char>(e.code); // kept only when known
    c.text += e.code >= 0 ? 1 : 0;
    if (Listing && e.code < 0)
        List_unknown_name(c, e.text, e.length);
    return true;
}
#define MORVEL_GET_SYMBOL(name, Block, target)                                                     \
    template bool Get_symbol<Block, false>(Cursor &, const Masks &, const Masks &, bool);          \
    template bool Get_symbol<Block, true>(Cursor &, const Masks &, const Masks &, bool);
MORVEL_FOR_EACH_BLOCK(MORVEL_GET_SYMBOL)

// Where the text of the open reference begins in the buffer walked by masks
// without the listing, and whether it has CRs so far: it is left where it
// lies until it ends, or the buffer does. Null while the text is kept in
// the store, as the other walks keep it.
static const unsigned char *Text_began = nullptr;
static bool Text_has_crs = false;

// The same over a block's masks. A reference begins where a '&' in `refs`
// does not follow a byte of a reference that goes on, and ends at its ';':
// taken in order, the ends pair with the beginnings, but for a first end
// of a reference begun in an earlier block. The block's bytes after a ';'
// are read only once its byte is in place, so the text goes on to be
// packed from the block itself.
// By the block type, where it decodes a block's references at once.
template <class Block>
inline bool At_once(unsigned char *block, uint64_t ends, uint64_t texts, const uint64_t *hashes,
                    uint64_t &unknown)
{
    if constexpr (Block::Decodes_references)
        return Block::Decode_references(block, ends, texts, *hashes, unknown);
    return false;
}

template <class Block, bool Listing>
uint64_t Get_symbols(unsigned char *block, size_t end, const Masks &m, uint64_t refs, bool ref_in,
                     bool ref_on, const uint64_t *hashes, bool many)
{
    uint64_t starts = Region_starts(refs, refs, m.reference_ends, ref_in); // each at its '&'
    uint64_t ends = refs & m.reference_ends, known = ends; // less those of names not known
    uint64_t crs = m.crs & refs; // mostly none: then no reference looks for them
    if (ref_in && ends != 0) {
        size_t j = First_bit(ends);
        ends &= ends - 1;
        bool crs_here = (crs & ((uint64_t{1} << j) - 1)) != 0;
        Ended e = !Listing && Text_began != nullptr
                      ? End_symbol(strptr, Text_began, static_cast<size_t>(block + j - Text_began),
                                   true, Text_has_crs || crs_here)
                      : End_symbol(strptr, block, j, false, crs_here);
        Text_began = nullptr;
        block[j] = static_cast<unsigned char>(e.code);
        known ^= Bit(e.code < 0) << j;
    }
    uint64_t texts = starts << 1;
    uint64_t unknown = 0;
    if (!Listing && many && crs == 0 && At_once<Block>(block, ends, texts, hashes, unknown)) {
        known ^= unknown;
    } else if (crs == 0 && hashes != nullptr) {
        // The numbers first, then the names: which of the two comes next
        // follows no order a branch could foresee in dense markup. Each
        // text's ';' is the first after it: where its carry lands.
        uint64_t numbers = texts & *hashes;
        bool none = false;
        uint64_t number_ends = Region_ends(numbers, ends, none);
        known ^= Names_not_known<Decode_number, false>(block, number_ends, numbers, 0) |
                 Names_not_known(block, ends & ~number_ends, texts & ~numbers);
    } else if (crs == 0) {
        known ^= Names_not_known<Decode_common, false>(block, ends, texts, 0);
    } else {
        known ^= Names_not_known<Decode_none, true>(block, ends, texts, crs);
    }
    if (ref_on) { // one goes on past the block
        size_t at = starts != 0 ? Last_bit(starts) + 1 : 0;
        bool crs_here = (m.crs & Span_bits(at, end)) != 0;
        if (!Listing && starts != 0) { // left where it lies
            Text_began = block + at;
            Text_has_crs = crs_here;
        } else if (!Listing && Text_began != nullptr) {
            Text_has_crs |= crs_here;
        } else { // keep what it has here
            strptr = Keep(starts != 0 ? 0 : strptr, block + at, end - at, crs_here);
        }
    }
    return known;
}
#define MORVEL_GET_SYMBOLS(name, Block, target)                                                    \
    template uint64_t Get_symbols<Block, false>(unsigned char *, size_t, const Masks &, uint64_t,  \
                                                bool, bool, const uint64_t *, bool);               \
    template uint64_t Get_symbols<Block, true>(unsigned char *, size_t, const Masks &, uint64_t,   \
                                               bool, bool, const uint64_t *, bool);
MORVEL_FOR_EACH_BLOCK(MORVEL_GET_SYMBOLS)

// The text of a reference left where it lies, kept in the store before its
// buffer is refilled: the input ends at `stop`.
void Keep_reference_text(const unsigned char *stop)
{
    if (Text_began == nullptr)
        return;
    strptr = Keep(0, Text_began, static_cast<size_t>(stop - Text_began), Text_has_crs);
    Text_began = nullptr;
}

const unsigned char *Reference_kept()
{
    return Special;
}

void End_symbol_at_end_of_input()
{
    size_t n = strptr;
    Special[n] = ';';
    strptr = 0;
    if (Listflag == 1)
        Write_char(Tagfile, '\n');
    int code = Decode(Special, n);
    if (code >= 0) {
        Write_char(TXToutfile, static_cast<unsigned char>(code));
    } else if (Listflag == 1) {
        Make_room(Tagfile, Listing_room);
        Cursor c{};
        c.list = Tagfile.buf + Tagfile.len;
        c.line = Linecounter;
        List_unknown_name(c, Special, n);
        Tagfile.len = static_cast<size_t>(c.list - Tagfile.buf);
    }
}
