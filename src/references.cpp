// Decodes one character reference, the text between a '&' and the next ';',
// into at most one ISO 8859-1 byte.
#include "morvel.h"

#include <cstring>

namespace {

struct Named_reference {
    const char *name;
    unsigned char code;
};

// Searched in this order. brvbar is deliberately the ASCII bar; nbsp and
// oslash are not known and so vanish like any unknown name.
const Named_reference Reference_table[] = {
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

bool Is_space(char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

void Get_symbol()
{
    // Only the first 49 characters are kept, however long the text runs:
    // memory stays bounded and decoding uses what was kept.
    char Special[50];
    int strptr = 0;
    int ascii_code = 0;

    if (Listflag == 1)
        List_reference_start();
    int c;
    while ((c = Get_char(HTMLinfile)) != End_of_input && c != ';') {
        if (Listflag == 1)
            List_char(c);
        if (strptr < 49)
            Special[strptr++] = static_cast<char>(c);
    }
    Special[strptr] = '\0';
    Current_char = static_cast<signed char>(c);  // the ';', or -1 at end of input
    if (Listflag == 1)
        List_reference_end();

    // Blanks, one character for the number sign, blanks, then at most three
    // characters of optionally signed decimal number.
    int i = 0;
    while (i < strptr && Is_space(Special[i]))
        i++;
    char hash_symbol = i < strptr ? Special[i++] : '\0';
    if (hash_symbol == '#') {
        while (i < strptr && Is_space(Special[i]))
            i++;
        int width = 0;
        bool negative = false;
        if (i < strptr && (Special[i] == '+' || Special[i] == '-')) {
            negative = Special[i++] == '-';
            width++;
        }
        for (; width < 3 && i < strptr && Special[i] >= '0' && Special[i] <= '9'; width++)
            ascii_code = ascii_code * 10 + (Special[i++] - '0');
        if (negative)
            ascii_code = -ascii_code;
        Write_char(TXToutfile, static_cast<unsigned char>(ascii_code & 0xFF));
        return;
    }

    for (const Named_reference &row : Reference_table)
        if (std::strlen(row.name) == static_cast<size_t>(strptr) &&
            std::memcmp(row.name, Special, static_cast<size_t>(strptr)) == 0) {
            Write_char(TXToutfile, row.code);
            return;
        }
    if (Listflag == 1)
        List_unknown_name(Special, strptr);
}
