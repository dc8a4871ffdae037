// SPDX-License-Identifier: MIT
#include "reference_converter.h"

#include <cstdint>
#include <cstring>

// Converts HTML to plain text one byte at a time and, alongside, records each tag and reference
// with its line number. Convert_by_bytes filters the input, then reads it through a Reader,
// handing over to Tag at '<' and to Reference at '&' and copying other bytes to the text. They
// share one State: the helpers leave in current the last byte they looked at, and the main loop
// uses it to count lines and to set previous. Listing_records stands apart and cuts the header off
// a finished listing.
const std::vector<std::pair<const char *, int>> Named_bytes = {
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

namespace
{

// Lies outside 0 to 255, the range get() gives for real bytes, so a 0xFF byte is not mistaken for
// the end.
const int End = -1;

struct Reader {
    std::string bytes; // the input as text: CRs gone, cut at the first Ctrl-Z
    size_t pos = 0;
    int get() { return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos++]) : End; }
    // Valid only after get() returned a byte: at the end get() does not advance, so there is
    // nothing to step back over.
    void unget() { pos--; }
};

struct State {
    Reader in;
    Converted out;
    int current = 0, previous = 0;
    int64_t line = 1;
};

bool Blank(char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

void Tag(State &s)
{
    s.out.records += std::to_string(s.line) + " - <";
    int c;
    while ((c = s.in.get()) != End && c != '>')
        s.out.records += static_cast<char>(c);
    s.out.records += ">\n";
    s.current = c;
    // Only a tag right after a newline swallows the newline that follows it: "a\n<p>\nb" gives
    // "a\nb". The swallowed newline stays in current, so the line is still counted. previous
    // starts at 0, so a tag that opens the input keeps its newline.
    if (s.previous == '\n' && c != End) {
        c = s.in.get();
        s.current = c;
        if (c != End && c != '\n')
            s.in.unget();
    }
}

void Reference(State &s)
{
    std::string head = std::to_string(s.line) + " - &";
    s.out.records += head;
    std::string kept;
    int c;
    while ((c = s.in.get()) != End && c != ';') {
        s.out.records += static_cast<char>(c);
        // The record above takes the whole reference, while only its first 49 bytes are used to
        // find a number or a name.
        if (kept.size() < 49)
            kept += static_cast<char>(c);
    }
    s.out.records += "\n";
    s.current = c;

    size_t i = 0;
    while (i < kept.size() && Blank(kept[i]))
        i++;
    if (i < kept.size() && kept[i] == '#') {
        i++;
        while (i < kept.size() && Blank(kept[i]))
            i++;
        int value = 0, sign = 1, used = 0;
        if (i < kept.size() && (kept[i] == '+' || kept[i] == '-')) {
            sign = kept[i] == '-' ? -1 : 1;
            i++;
            used++;
        }
        // A sign uses up one of the three places: "#1234" gives 123, but "#-123" gives -12, stored
        // as byte 0xF4. With no digits the value stays 0 and a zero byte is written.
        while (used < 3 && i < kept.size() && kept[i] >= '0' && kept[i] <= '9') {
            value = value * 10 + (kept[i] - '0');
            i++;
            used++;
        }
        s.out.text += static_cast<char>((sign * value) & 0xFF);
        return;
    }
    for (const auto &[name, code] : Named_bytes)
        if (kept == name) {
            s.out.text += static_cast<char>(code);
            return;
        }
    // An unknown name adds nothing to the text but gets a second record, closed with ';' even when
    // the input ended before one.
    s.out.records += head + kept + ";\n";
}

} // namespace

Converted Convert_by_bytes(const std::string &input)
{
    State s;
    for (char c : input.substr(0, input.find('\x1A')))
        if (c != '\r')
            s.in.bytes += c;
    int c;
    while ((c = s.in.get()) != End) {
        s.current = c;
        if (c == '&')
            Reference(s);
        else if (c == '<')
            Tag(s);
        else
            s.out.text += static_cast<char>(c);
        // Newlines inside a tag or reference never reach current, so they do not advance the line
        // number.
        if (s.current == '\n')
            s.line++;
        s.previous = s.current;
    }
    return s.out;
}

bool Listing_records(const std::string &listing, std::string &records)
{
    size_t at = 0;
    for (int line = 0; line < 8; line++) {
        at = listing.find('\n', at);
        if (at == std::string::npos)
            return false;
        at++;
    }
    // A listing that ends right at its eighth newline still succeeds, with empty records; on
    // failure records is left untouched.
    records = listing.substr(at);
    return true;
}
