// SPDX-License-Identifier: MIT
// morvel: converts one HTML file into plain text in "result.out", and with
// -l or -L lists the removed markup in "html.out".
//
// Here: the conversion state, the command line, opening the files, the
// conversion (walk.cpp), closing them and the banner, in that order.
#include "morvel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Stream HTMLinfile;
Stream TXToutfile;
Stream Tagfile;

Walk_state State = In_text;
unsigned char Previous_char = 0;
bool Tag_began_line = false;
bool Newline_pending = false;
int64_t Markup_items = 0;
int64_t Linecounter = 1;
int Listflag = 0;

const char *Inputfile = nullptr;
const char *Outputfile = nullptr;

const char Banner[] = "Morvel HTML to text converter, version 1.0\n";

[[noreturn]] static void Fail(const char *message)
{
    std::fputs(message, stderr);
    std::exit(1);
}

// A failed write on either output ends the run. The other output is still
// flushed and closed, so what was converted so far is kept; if that close
// fails too, the first failure is the one reported.
[[noreturn]] void Output_failed(Stream &out)
{
    static const char *first_message = nullptr;
    if (first_message == nullptr) {
        first_message = out.write_message;
        Close_output(&out == &TXToutfile ? Tagfile : TXToutfile);
    }
    Fail(first_message);
}

#ifndef MORVEL_NO_MAIN // the fuzz target drives Convert itself
[[noreturn]] static void Usage(const char *program, int status)
{
    std::fprintf(stderr, "Usage: %s [-l] HTML file\n", program != nullptr ? program : "morvel");
    std::exit(status);
}

static int Get_mode(int argc, char *argv[])
{
    (void)argc;
    Listflag = 0;
    if (std::strcmp(argv[1], "-l") == 0 || std::strcmp(argv[1], "-L") == 0) {
        Listflag = 1;
        return 0;
    }
    return 1;
}

static void Process_args(int argc, char *argv[])
{
    // No argument asks for help; more than two is a mistake (a glob that
    // matched several files, say) and must not pass for success.
    if (argc < 2)
        Usage(argc > 0 ? argv[0] : nullptr, 0);
    if (argc > 3)
        Usage(argv[0], 1);
    Outputfile = "result.out";
    if (argc == 2) {
        if (Get_mode(argc, argv) == 0)
            Usage(argv[0], 1);
        Inputfile = argv[1];
    } else {
        Inputfile = Get_mode(argc, argv) == 0 ? argv[2] : argv[1];
    }
}

static void Open_files()
{
    if (!Open_input(HTMLinfile, Inputfile))
        Fail("Could not open HTML source file.\n");
    // Emptying an output would destroy an input that is one of them, so
    // that is refused before either is opened.
    if (Listflag == 1 && Same_file(HTMLinfile, "html.out"))
        Fail("HTML source file is also the output file html.out.\n");
    if (Same_file(HTMLinfile, Outputfile))
        Fail("HTML source file is also the output file result.out.\n");
    // Nor may an output be standard output: the banner, written last, would
    // overwrite its first bytes.
    if (Listflag == 1 && Standard_output_is("html.out"))
        Fail("Standard output is also the output file html.out.\n");
    if (Standard_output_is(Outputfile))
        Fail("Standard output is also the output file result.out.\n");
    // Neither output is emptied until both are open: a text output that
    // cannot be created must not cost the old listing.
    if (Listflag == 1 && !Open_listing())
        Fail("Could not open tag file html.out.\n");
    if (!Open_output(TXToutfile, Outputfile, "Could not write text output file.\n"))
        Fail("Could not open text output file.\n");
    if (Listflag == 1 && !Truncate_output(Tagfile))
        Fail("Could not open tag file html.out.\n");
    if (!Truncate_output(TXToutfile))
        Fail("Could not open text output file.\n");
}

int main(int argc, char *argv[])
{
    Process_args(argc, argv);
    Use_scan(Best_scan());
    Open_files();
    if (Listflag == 1)
        Write_listing_header();
    Convert();
    bool read_failed = HTMLinfile.read_failed; // closing forgets it
    Close_input(HTMLinfile);
    if (Listflag == 1)
        Close_listing();
    Close_output(TXToutfile);
    if (read_failed)
        Fail("Could not read HTML source file.\n");
    // As for any filter, a banner that does not arrive is a failure.
    if (std::fputs(Banner, stdout) == EOF || std::fflush(stdout) == EOF)
        Fail("Could not write to standard output.\n");
    return 0;
}
#endif
