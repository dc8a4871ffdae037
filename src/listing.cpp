// SPDX-License-Identifier: MIT
// "html.out": every removed tag and reference with the line it began on.
#include "morvel.h"

#include <cstdio>
#include <cstring>
#include <ctime>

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
    if (localtime_r(&Processtime, &t) == nullptr)
        gmtime_r(&Processtime, &t);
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

// "N - " and the record's opener, the head of every record, moved as one
// block. Most lines hold several records, so the digits are made once a
// line, and on the next line counted up in place where nothing carries.
unsigned char *List_record_start(unsigned char *to, int64_t line, char opener)
{
    static int64_t head_line = -1;
    static char head[32];
    static size_t length = 0; // of "N - "
    if (line != head_line) {
        if (length != 0 && line == head_line + 1 && head[length - 4] != '9') {
            head[length - 4]++;
        } else {
            length = Format_number(line, head);
            std::memcpy(head + length, " - ", 3);
            length += 3;
        }
        head_line = line;
    }
    head[length] = opener;
    std::memcpy(to, head, sizeof head);
    return to + length + 1;
}

// The kept name (NUL bytes included), written again with its ';'.
unsigned char *List_unknown_name(unsigned char *to, int64_t line, const unsigned char *name,
                                 size_t length)
{
    to = Put_span(List_record_start(to, line, '&'), name, length);
    std::memcpy(to, ";\n", 2);
    return to + 2;
}
