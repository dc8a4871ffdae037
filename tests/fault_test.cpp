// SPDX-License-Identifier: MIT
// The converter under injected I/O faults: a library preloaded into it
// (fault_shim.cpp) fails or shortens its reads, writes and closes after a
// chosen number of bytes. A read error keeps the conversion of what was read
// and is reported; a full disk or a failing close is reported with that
// output's message and keeps what was written; interrupted and short calls
// change nothing at all.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "reference_converter.h"
#include "run_morvel.h"

using namespace std::string_literals;

namespace
{

const char Text_file[] = "result.out";
const char Listing_file[] = "html.out";
const char Read_message[] = "Could not read HTML source file.\n";

const char *Write_message(const std::string &file)
{
    return file == Text_file ? "Could not write text output file.\n"
                             : "Could not write tag file html.out.\n";
}

// A few MiB of plausible HTML with CR LF line ends, the same every time:
// both outputs outgrow any buffer an output layer is likely to use.
std::string Page()
{
    static const char *const Words[] = {"river", "level", "the",  "of",    "rose",   "and",
                                        "fell",  "near",  "town", "water", "bridge", "said",
                                        "after", "rain",  "in",   "north"};
    static const char *const References[] = {"&amp;",  "&eacute;", "&#233;",  "&nbsp;", "&lt;",
                                             "&quot;", "&copy;",   "&#8217;", "&uuml;", "&hellip;"};
    std::mt19937 rng(2024); // its sequence is fixed by the standard
    std::string html = "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n"
                       "<meta charset=\"iso-8859-1\">\r\n<title>River levels</title>\r\n"
                       "</head>\r\n<body>\r\n";
    for (unsigned item = 0; html.size() < (size_t{3} << 20); item++) {
        std::string id = std::to_string(item);
        html += "<div class=\"entry\" id=\"e" + id + "\">\r\n<h2>Entry " + id + "</h2>\r\n<p>";
        for (unsigned w = 0, words = 20 + rng() % 60; w < words; w++) {
            const char *word = Words[rng() % 16];
            switch (rng() % 12) {
            case 0:
                html += References[rng() % 10];
                break;
            case 1:
                html += "<a href=\"/gauge/" + std::to_string(rng() % 1000) + "\">" + word + "</a>";
                break;
            case 2:
                html += "<b>"s + word + "</b>";
                break;
            default:
                html += word;
            }
            html += w % 12 == 11 ? "\r\n" : " ";
        }
        html += "</p>\r\n";
        if (item % 40 == 0)
            html += "<!-- section " + id + " -->\r\n";
        html += "</div>\r\n";
    }
    return html + "</body>\r\n</html>\r\n";
}

bool Is_prefix(const std::string &part, const std::string &whole)
{
    return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}

// The input, and what a run without faults makes of it.
struct Normal_run {
    Normal_run();
    Scratch dir;
    std::string page, input; // the input and its path
    std::string text, listing;
    size_t date_at = 0; // where the listing header's date-time starts
};

Normal_run::Normal_run() : page(Page()), input(dir.path("in.html"))
{
    dir.write("in.html", page);
    Scratch s;
    Result r = Run_morvel(s.dir, {"-l", input});
    if (r.status != 0)
        throw std::runtime_error("the run without faults failed: " + r.err);
    text = s.read(Text_file);
    listing = s.read(Listing_file);
    date_at = listing.find(" generated on ") + 14;
}

const Normal_run &Normal()
{
    static const Normal_run normal;
    return normal;
}

// The date-time of a listing's header replaced by that of the normal run,
// as far as the listing reaches: the runs fall in different seconds.
std::string With_normal_date(std::string listing)
{
    const Normal_run &n = Normal();
    for (size_t i = n.date_at; i < n.date_at + 24 && i < listing.size(); i++)
        listing[i] = n.listing[i];
    return listing;
}

enum class Expect { Read_error, Disk_full, Close_error, Unchanged };

struct Fault {
    std::string what;
    Expect expect;
    std::vector<std::string> env; // the shim's settings
    bool listing = true;          // run with -l
    std::string file;             // the output that fills up or fails to close
    size_t n = 0;                 // bytes read or written before the fault
};

void PrintTo(const Fault &f, std::ostream *os)
{
    *os << f.what;
}

// Byte counts where a fault is most likely to be mishandled: the very start,
// inside a first buffer, each side of every likely buffer size, and `mid`.
std::vector<size_t> Edges(size_t mid)
{
    std::vector<size_t> at = {0, 1000};
    for (size_t kib : {64, 128, 256, 1024})
        for (size_t size : {kib * 1024 - 1, kib * 1024, kib * 1024 + 1})
            at.push_back(size);
    at.push_back(mid);
    return at;
}

// Middles of the input and of both outputs, well inside what the normal
// run gives (FaultBaseline checks the sizes).
const size_t Mid_input = size_t{1536} << 10, Mid_text = 700 << 10, Mid_listing = 1600 << 10;

std::string Count(size_t n)
{
    return std::to_string(n);
}

Fault Read_error(size_t n, bool listing = true)
{
    return {(listing ? "" : "without -l: ") + "read error after "s + Count(n) + " bytes",
            Expect::Read_error,
            {"FAULT_READ_EIO_AFTER=" + Count(n)},
            listing,
            "",
            n};
}

Fault Disk_full(const std::string &file, size_t n, bool listing = true)
{
    return {(listing ? "" : "without -l: ") + "full disk: "s + file + " after " + Count(n) +
                " bytes",
            Expect::Disk_full,
            {"FAULT_FULL=" + file, "FAULT_FULL_AFTER=" + Count(n)},
            listing,
            file,
            n};
}

Fault Close_error(const std::string &file, bool listing = true)
{
    return {(listing ? "" : "without -l: ") + "closing "s + file + " fails",
            Expect::Close_error,
            {"FAULT_CLOSE_EIO=" + file},
            listing,
            file,
            0};
}

Fault Unchanged(const std::string &what, const std::vector<std::string> &env, bool listing = true)
{
    return {(listing ? "" : "without -l: ") + what, Expect::Unchanged, env, listing, "", 0};
}

std::vector<Fault> Faults()
{
    std::vector<Fault> table;
    for (size_t n : Edges(Mid_input))
        table.push_back(Read_error(n));
    for (size_t n : Edges(Mid_text))
        table.push_back(Disk_full(Text_file, n));
    for (size_t n : Edges(Mid_listing))
        table.push_back(Disk_full(Listing_file, n));
    table.push_back(Close_error(Text_file));
    table.push_back(Close_error(Listing_file));
    // A second failure, on closing the other output, does not hide the first.
    Fault both = Disk_full(Text_file, Mid_text);
    both.what += ", then closing html.out fails";
    both.env.push_back("FAULT_CLOSE_EIO="s + Listing_file);
    table.push_back(both);
    table.push_back(Unchanged("EINTR before every second call", {"FAULT_EINTR_EVERY=2"}));
    table.push_back(Unchanged("EINTR before every third call", {"FAULT_EINTR_EVERY=3"}));
    table.push_back(Unchanged("reads and writes of 7 bytes", {"FAULT_SHORT=7"}));
    // Every call of one byte would take seconds: every other one shows it.
    table.push_back(Unchanged("every other read and write of 1 byte",
                              {"FAULT_SHORT=1", "FAULT_SHORT_EVERY=2"}));
    table.push_back(Unchanged("7-byte calls, every third interrupted",
                              {"FAULT_SHORT=7", "FAULT_EINTR_EVERY=3"}));
    // Without the listing the text output is alone.
    table.push_back(Read_error(Mid_input, false));
    table.push_back(Disk_full(Text_file, 128 << 10, false));
    table.push_back(Close_error(Text_file, false));
    table.push_back(Unchanged("7-byte calls, every third interrupted",
                              {"FAULT_SHORT=7", "FAULT_EINTR_EVERY=3"}, false));
    return table;
}

class FaultCase : public ::testing::TestWithParam<Fault>
{
};

TEST_P(FaultCase, Outcome)
{
    const Fault &f = GetParam();
    const Normal_run &normal = Normal();
    std::vector<std::string> env = f.env;
    env.push_back("LD_PRELOAD=" FAULT_SHIM_PATH);
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0"); // the shim comes first
    Scratch s;
    Result r = Run_morvel(s.dir,
                          f.listing ? std::vector<std::string>{"-l", normal.input}
                                    : std::vector<std::string>{normal.input},
                          "/dev/null", env);
    const std::string text = s.read(Text_file);
    const std::string listing = f.listing ? With_normal_date(s.read(Listing_file)) : "";
    EXPECT_EQ(s.exists(Listing_file), f.listing);

    switch (f.expect) {
    case Expect::Read_error: {
        // All that was read is converted, as if the input ended there.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Read_message);
        EXPECT_EQ(r.out, "");
        const Converted want = Convert_by_bytes(normal.page.substr(0, f.n));
        EXPECT_EQ(Difference(text, want.text), "");
        if (f.listing) {
            std::string records;
            ASSERT_TRUE(Listing_records(listing, records)) << "header cut short";
            EXPECT_EQ(Difference(records, want.records), "");
        }
        break;
    }
    case Expect::Disk_full: {
        // The full file keeps exactly what fitted; the other is cut anywhere.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Write_message(f.file));
        EXPECT_EQ(r.out, "");
        bool full_is_text = f.file == Text_file;
        const std::string &full = full_is_text ? normal.text : normal.listing;
        ASSERT_GT(full.size(), f.n);
        EXPECT_EQ(Difference(full_is_text ? text : listing, full.substr(0, f.n)), "");
        if (f.listing) {
            EXPECT_TRUE(full_is_text ? Is_prefix(listing, normal.listing)
                                     : Is_prefix(text, normal.text))
                << "the other output is no prefix of its normal self";
        }
        break;
    }
    case Expect::Close_error:
        // Everything was written before the close failed.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Write_message(f.file));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Difference(text, normal.text), "");
        if (f.listing) {
            EXPECT_EQ(Difference(listing, normal.listing), "");
        }
        break;
    case Expect::Unchanged:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Banner_text);
        EXPECT_EQ(Difference(text, normal.text), "");
        if (f.listing) {
            EXPECT_EQ(Difference(listing, normal.listing), "");
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FaultCase, ::testing::ValuesIn(Faults()),
                         [](const testing::TestParamInfo<Fault> &info) {
                             return "case" + std::to_string(info.index);
                         });

// An output that cannot be emptied is reported as one that cannot be
// opened, and nothing is converted. html.out is emptied before result.out.
TEST(TruncateFault, ReportedAndNothingConverted)
{
    for (const char *file : {Listing_file, Text_file}) {
        SCOPED_TRACE(file);
        Scratch s;
        s.write("in.html", "<p>new &amp; text\n");
        s.write(Text_file, "old text");
        s.write(Listing_file, "old listing");
        Result r =
            Run_morvel(s.dir, {"-l", "in.html"}, "/dev/null",
                       {"LD_PRELOAD=" FAULT_SHIM_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
                        "FAULT_TRUNCATE_EIO="s + file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, file == Text_file ? "Could not open text output file.\n"
                                           : "Could not open tag file html.out.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(s.read(Text_file), "old text");
        EXPECT_EQ(s.read(Listing_file), file == Text_file ? "" : "old listing");
    }
}

// Whichever of descriptors 0, 1 and 2 the caller left closed, no file the
// converter opens is used in their place (the shim ends a run that does so
// with status 99), and the outputs are those of a normal run.
TEST(ClosedStandardDescriptors, NoFileUsedInTheirPlace)
{
    const Normal_run &normal = Normal();
    for (unsigned closed = 1; closed < 8; closed++) {
        std::string what;
        Streams streams = Closed_descriptors(closed, what);
        SCOPED_TRACE(what);
        Scratch s;
        Result r = Run_program(MORVEL_PATH, s.dir, {"-l", normal.input}, "/dev/null",
                               {"LD_PRELOAD=" FAULT_SHIM_PATH,
                                "ASAN_OPTIONS=verify_asan_link_order=0", "FAULT_STANDARD_FDS=1"},
                               false, streams);
        EXPECT_EQ(r.status, streams.closed[1] ? 1 : 0);
        EXPECT_EQ(Difference(s.read(Text_file), normal.text), "");
        EXPECT_EQ(Difference(With_normal_date(s.read(Listing_file)), normal.listing), "");
    }
}

// What the faulty runs are measured against: the normal run is right, and
// big enough for every byte count of the table.
TEST(FaultBaseline, NormalRunIsRightAndBigEnough)
{
    const Normal_run &normal = Normal();
    const Converted want = Convert_by_bytes(normal.page);
    EXPECT_EQ(Difference(normal.text, want.text), "");
    std::string records;
    ASSERT_TRUE(Listing_records(normal.listing, records));
    EXPECT_EQ(Difference(records, want.records), "");
    EXPECT_GT(normal.page.size(), 2 * Mid_input);
    EXPECT_GT(normal.text.size(), size_t{1229} << 10);    // 1.2 MiB
    EXPECT_GT(normal.listing.size(), size_t{2253} << 10); // 2.2 MiB
    std::cout << "input " << normal.page.size() << " bytes, result.out " << normal.text.size()
              << ", html.out " << normal.listing.size() << "\n";
}

} // namespace
