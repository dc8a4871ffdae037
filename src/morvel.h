// SPDX-License-Identifier: MIT
// The conversion state shared by the driver, the tag reader, the reference
// decoder and the listing. All of it is process-wide and lives for the run.
#ifndef MORVEL_H
#define MORVEL_H

#include <cstdint>

#include "textio.h"

extern Stream HTMLinfile; // the HTML input, read as text
extern Stream TXToutfile; // "result.out"
extern Stream Tagfile;    // "html.out", open only when Listflag is 1

extern signed char Current_char;  // the byte being handled
extern signed char Previous_char; // Current_char of the loop's previous turn
extern int64_t Linecounter;       // input line as the loop counts it
extern int Listflag;              // 1 with -l or -L

extern const char *Inputfile;  // the input path, exactly as given
extern const char *Outputfile; // always "result.out"

extern const char Banner[];

void Convert();      // morvel.cpp: the conversion loop, over the open streams
void Read_HTMLtag(); // tag_reader.cpp: after a '<'
void Get_symbol();   // references.cpp: after a '&'

// listing.cpp: the pieces of "html.out", written only when Listflag is 1
bool Open_listing();
void Write_listing_header();
void Close_listing();
void List_tag_start();
void List_tag_end();
void List_reference_start();
void List_reference_end();
void List_unknown_name(const char *name, int length);
inline void List_bytes(const unsigned char *bytes, size_t n)
{
    Write_span(Tagfile, bytes, n);
}

#endif
