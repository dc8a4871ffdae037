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

// "N - " and the record's first byte, the head of every record. Most lines
// hold several records, so the digits are made once a line.
static void List_record_start(char opener)
{
    static int64_t line = -1;
    static char head[32];
    static size_t length = 0; // of "N - "
    if (line != Linecounter) {
        if (length != 0 && Linecounter == line + 1 && head[length - 4] != '9') {
            head[length - 4]++; // usually the next line, with nothing to carry
        } else {
            length = Format_number(Linecounter, head);
            std::memcpy(head + length, " - ", sizeof " - ");
            length += 3;
        }
        line = Linecounter;
    }
    head[length] = opener;
    Write_prefix(Tagfile, head, length + 1);
}

void List_tag_start()
{
    List_record_start('<');
}

void List_tag_end()
{
    Write_prefix(Tagfile, ">\n", 2);
}

void List_reference_start()
{
    List_record_start('&');
}

void List_reference_end()
{
    Write_char(Tagfile, '\n');
}

// The stored name (NUL bytes included), written again with its ';'.
void List_unknown_name(const char *name, int length)
{
    List_record_start('&');
    Write_bytes(Tagfile, name, static_cast<size_t>(length));
    Write_prefix(Tagfile, ";\n", 2);
}
