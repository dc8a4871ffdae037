// SPDX-License-Identifier: MIT
// "html.out": every removed tag and reference with the line it began on.
#include "morvel.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "os.h"

static const char Rule[] = "------------------------------------------------------";

bool Open_listing()
{
    return Open_output(Tagfile, "html.out", "Could not write tag file html.out.\n");
}

void Write_listing_header()
{
    static const char *const Weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t Processtime = time(nullptr);
    struct tm t {
    };
    Os_local_time(Processtime, t);
    char when[64];
    std::snprintf(when, sizeof when, "%s %s %02d %02d:%02d:%02d %4d", Weekdays[t.tm_wday % 7],
                  Months[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_year + 1900);

    Write_text(Tagfile, "\n");
    Write_text(Tagfile, Rule);
    Write_text(Tagfile, "\n\n");
    Write_text(Tagfile, Banner);
    Write_text(Tagfile, "Tags from ");
    Write_text(Tagfile, Inputfile);
    Write_text(Tagfile, " generated on ");
    Write_text(Tagfile, when);
    Write_text(Tagfile, "\n\n");
    Write_text(Tagfile, Rule);
    Write_text(Tagfile, "\n\n");
}

void Close_listing()
{
    Close_output(Tagfile);
}

int64_t Head_line = -1;
size_t Head_length = 0;
static char Head[32]; // "N - " and room for the opener, moved as one block

// "N - " and the record's opener, the head of every record. Most lines hold
// several records, so the digits are made once a line, and on the next line
// counted up in place where nothing carries.
void List_record_start(Cursor &c, char opener)
{
    if (c.line != c.head_line) {
        if (c.head_length != 0 && c.line == c.head_line + 1 && Head[c.head_length - 4] != '9') {
            Head[c.head_length - 4]++;
        } else {
            c.head_length = Format_number(c.line, Head);
            std::memcpy(Head + c.head_length, " - ", sizeof " - "); // with its NUL: room enough
            c.head_length += 3;
        }
        c.head_line = c.line;
    }
    Head[c.head_length] = opener;
    std::memcpy(c.list, Head, sizeof Head);
    c.list += c.head_length + 1;
}

// The kept name (NUL bytes included), written again with its ';'.
void List_unknown_name(Cursor &c, const unsigned char *name, size_t length)
{
    List_record_start(c, '&');
    c.list = Put_span(c.list, name, length);
    std::memcpy(c.list, ";\n", 2);
    c.list += 2;
}
