// SPDX-License-Identifier: MIT
// libFuzzer target: the program's own conversion (the loop, both readers and
// the listing) run in-process on arbitrary bytes, with and without the
// listing, and held to properties that must hold for every input.
//
// Built with 61-byte buffers, so that short inputs cross buffer edges, and
// as fuzz_convert_rows with buffers of five blocks less three bytes, where
// the walk meets rows of blocks too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "../src/morvel.h"
#include "../tests/reference_converter.h"

namespace
{

int Memory_file(const char *name)
{
    int fd = memfd_create(name, 0);
    if (fd < 0)
        std::abort();
    return fd;
}

std::string Path_of(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string Contents(int fd)
{
    off_t size = lseek(fd, 0, SEEK_END);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size < 0 || pread(fd, bytes.data(), bytes.size(), 0) != size)
        std::abort();
    return bytes;
}

struct Outputs {
    std::string text, listing;
};

// One run as main makes it, over memory files in place of the real ones.
Outputs Run(const std::string &input_path, int listing)
{
    static const int text_fd = Memory_file("result.out");
    static const int listing_fd = Memory_file("html.out");
    Listflag = listing;
    Linecounter = 1;
    Previous_char = 0;
    Inputfile = "fuzz.html";
    Outputfile = "result.out";
    if (!Open_input(HTMLinfile, input_path.c_str()) ||
        (listing == 1 && !Open_output(Tagfile, Path_of(listing_fd).c_str(), "listing\n")) ||
        !Open_output(TXToutfile, Path_of(text_fd).c_str(), "text\n") ||
        (listing == 1 && !Truncate_output(Tagfile)) || !Truncate_output(TXToutfile))
        std::abort();
    if (listing == 1)
        Write_listing_header();
    Convert();
    Close_input(HTMLinfile);
    if (listing == 1)
        Close_listing();
    Close_output(TXToutfile);
    return {Contents(text_fd), listing == 1 ? Contents(listing_fd) : ""};
}

void Require(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int input_fd = Memory_file("in.html");
    if (ftruncate(input_fd, 0) != 0 ||
        pwrite(input_fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string input(reinterpret_cast<const char *>(data), size);

    // Every form of the block scan this machine has must give the same
    // (the listings' headers hold the time, so their records are compared).
    static const bool best_chosen = Use_scan(Best_scan());
    (void)best_chosen;
    const Outputs plain = Run(Path_of(input_fd), 0);
    const Outputs listed = Run(Path_of(input_fd), 1);
    std::string records;
    Require(Listing_records(listed.listing, records), "the listing has its whole header");
    for (Scan_kind kind : {Scan_portable, Scan_sse2, Scan_avx2, Scan_neon, Scan_avx512}) {
        if (kind == Best_scan() || !Use_scan(kind))
            continue;
        std::string other;
        Require(Run(Path_of(input_fd), 0).text == plain.text, "every scan gives the same text");
        Require(Listing_records(Run(Path_of(input_fd), 1).listing, other) && other == records,
                "every scan gives the same listing");
        Use_scan(Best_scan());
    }

    Require(plain.text == listed.text, "the text is the same with and without the listing");
    Require(plain.text.size() <= input.size(), "the text is never longer than the input");
    if (input.find_first_of(std::string("\r\x1A<&", 4)) == std::string::npos)
        Require(plain.text == input, "input without CR, Ctrl-Z, '<' or '&' is copied unchanged");
    // The byte-at-a-time model settles every byte of both outputs, the
    // listing's line numbers included.
    const Converted model = Convert_by_bytes(input);
    Require(plain.text == model.text, "the text is the model's");
    Require(records == model.records, "the listing records are the model's");
    return 0;
}
