// SPDX-License-Identifier: MIT
// "html.out" as written with -l: its header, its records, its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "run_morvel.h"

using namespace std::string_literals;

namespace
{

// The header holds this line twice, once before the banner and once after the date-time.
const std::string Rule(54, '-');

// Splits a listing into its header's date-time and the records after it,
// checking every other byte of the header on the way.
struct Listing {
    std::string when;
    std::string records;
};

// The fixed header text is rebuilt from Banner_text and input_name, so the name must be spelled as
// it was given on the command line. The checks are EXPECTs: a wrong header is reported, yet the
// parts are still cut out by position and returned, so the caller's own checks run too.
Listing Split_listing(const std::string &listing, const std::string &input_name)
{
    const std::string head =
        "\n" + Rule + "\n\n" + Banner_text + "Tags from " + input_name + " generated on ";
    const std::string tail = "\n\n" + Rule + "\n\n";
    // A fixed width works because the day is zero-padded: 3 + 1 + 3 + 1 + 2 + 1 + 8 + 1 + 4
    // characters.
    const size_t when_size = 24; // "Thu Dec 31 04:05:07 2026"
    Listing l;
    EXPECT_EQ(listing.substr(0, head.size()), head);
    l.when = listing.substr(head.size(), when_size);
    EXPECT_EQ(listing.substr(head.size() + when_size, tail.size()), tail);
    size_t records = head.size() + when_size + tail.size();
    // A listing cut short within the closing rule leaves records empty; substr would throw for a
    // start past the end.
    if (listing.size() > records)
        l.records = listing.substr(records);
    return l;
}

// One row of the table: `what` labels it in failure messages, `input` is the file's bytes, and
// `records` is the whole text expected after the header.
struct Case {
    const char *what;
    std::string input;
    std::string records;
};

const Case Cases[] = {
    {"typical run", "<html>\n<p>Fish &amp; chips&nbsp;\n",
     "1 - <html>\n2 - <p>\n2 - &amp\n2 - &nbsp\n2 - &nbsp;\n"},
    {"empty input: header alone", "", ""},
    {"text never listed", "plain text; a > b\n", ""},
    {"numeric reference on line 7", "1\n2\n3\n4\n5\n6\n&#233;", "7 - &#233\n"},
    {"empty name on line 3", "a\nb\n&;", "3 - &\n3 - &;\n"},
    {"tag across lines 4 and 5", "1\n2\n3\n<a\nhref=x>y\n<i>&lt;",
     "4 - <a\nhref=x>\n5 - <i>\n5 - &lt\n"},
    {"dropped newline is counted, not listed", "x\n<p>\ny<b>", "2 - <p>\n3 - <b>\n"},
    {"newline in a reference is not counted", "&#10;<b>\n<i>", "1 - &#10\n1 - <b>\n2 - <i>\n"},
    {"open tag at end", "x<p", "1 - <p>\n"},
    {"open tag ending in a newline", "<p\n", "1 - <p\n>\n"},
    {"open known reference at end", "&amp", "1 - &amp\n"},
    {"open unknown reference at end", "&foo", "1 - &foo\n1 - &foo;\n"},
    {"open numeric reference at end", "&#12", "1 - &#12\n"},
    {"bare & at end", "&", "1 - &\n1 - &;\n"},
    {"tag swallowed by a reference", "&x<b>y;", "1 - &x<b>y\n1 - &x<b>y;\n"},
    {"CR dropped inside a tag", "<a\r\nb>", "1 - <a\nb>\n"},
    {"NUL in a name is written", "&a\0b;"s, "1 - &a\0b\n1 - &a\0b;\n"s},
    {"long text echoed whole, 49 kept", "&" + std::string(60, 'a') + ";",
     "1 - &" + std::string(60, 'a') + "\n1 - &" + std::string(49, 'a') + ";\n"},
    {"0xFF in a tag", "<\xff>", "1 - <\xff>\n"},
    {"line numbers carry and jump",
     std::string(8, '\n') + "x<i>\nx<i>\n" + std::string(88, '\n') + "x<i>\nx<i>\n\n<b>",
     "9 - <i>\n10 - <i>\n99 - <i>\n100 - <i>\n102 - <b>\n"},
    {"first record past line 9, then a carry, then a far line",
     std::string(11, '\n') + "<i>" + std::string(5, '\n') + "<i>" + std::string(4, '\n') + "&amp;" +
         std::string(1234546, '\n') + "<b>\n\n<i>",
     "12 - <i>\n17 - <i>\n21 - &amp\n1234567 - <b>\n1234569 - <i>\n"},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the Case.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

class ListingCase : public ::testing::TestWithParam<Case>
{
};

TEST_P(ListingCase, Records)
{
    const Case &c = GetParam();
    Scratch s;
    s.write("in.html", c.input);
    // The switch is in upper case here and in lower case in the tests below, so both spellings are
    // covered.
    Result r = Run_morvel(s.dir, {"-L", "in.html"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner_text);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Split_listing(s.text("html.out"), "in.html").records, c.records);
}

// Test names may hold only letters, digits and underscores, so `what` cannot serve and the index
// does. A row inserted in the middle renames the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, ListingCase, ::testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) {
                             return "case" + std::to_string(info.index);
                         });

// The header's date-time is local time by TZ, in a fixed form with a
// zero-padded day, and falls within the run.
TEST(ListingHeader, DateTimeFormatAndZone)
{
    Scratch s;
    s.write("page.htm", "x");
    // The run is bracketed by two clock readings. Both these and the listing count whole seconds,
    // so the bounds below are inclusive.
    time_t before = time(nullptr);
    Result r = Run_morvel(s.dir, {"-l", "page.htm"}, "/dev/null", {"TZ=XYZ-3"});
    time_t after = time(nullptr);
    ASSERT_EQ(r.status, 0);
    std::string when = Split_listing(s.text("html.out"), "page.htm").when;
    // This must be fatal: the parsing below relies on a valid month name, as strstr would give a
    // null pointer for another.
    ASSERT_TRUE(
        std::regex_match(when, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                          "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                          "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                                          "[0-9]{4}")))
        << when;
    // The fields by hand: Windows has neither strptime nor timegm.
    static const char Months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static const char Weekdays[] = "ThuFriSatSunMonTueWed"; // from 1 January 1970
    char weekday[4] = "", month[4] = "";
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    ASSERT_EQ(std::sscanf(when.c_str(), "%3s %3s %d %d:%d:%d %d", weekday, month, &day, &hour,
                          &minute, &second, &year),
              7);
    // A capital starts each name, so a match falls on a multiple of 3: "Mar" is at offset 6, and 6
    // / 3 + 1 = 3.
    int m = static_cast<int>(std::strstr(Months, month) - Months) / 3 + 1;
    // Days since 1970 by the civil calendar (March-based years).
    int y = year - (m <= 2 ? 1 : 0), era = y / 400, yoe = y - era * 400;
    // Day of a year that starts on 1 March, which puts the leap day last. March counts as month 0
    // and February as 11, so 1 January gives (153 * 10 + 2) / 5 + 1 - 1 = 306.
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January
    // 1970. For that January day y is 1969, era 4 and yoe 369: 584388 + 134685 + 92 - 3 + 306 -
    // 719468 = 0.
    long days = era * 146097L + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    // The cast comes before the multiplication because long has 32 bits on Windows, too few for
    // seconds from 2038 on.
    time_t shown = static_cast<time_t>(days) * 86400 + hour * 3600 + minute * 60 + second -
                   3 * 3600; // XYZ-3: UTC+3
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
    // The weekday shown belongs to the date shown.
    EXPECT_EQ(std::string(Weekdays + days % 7 * 3, 3), weekday);
}

// The day of the month is zero-padded, as only days 1 to 9 show: the clock
// is fixed on one by faketime.
TEST(ListingHeader, SingleDigitDayUnderAFixedClock)
{
#ifdef _WIN32
    GTEST_SKIP() << "faketime works by a preloaded library, which Windows does not have";
#else
#ifdef MORVEL_CROSS_BUILD
    // GTEST_SKIP returns from the test, so the code below is still compiled in a cross build but
    // does not run.
    GTEST_SKIP() << "faketime's preloaded library is the host's: a converter built for another "
                    "architecture cannot load it";
#endif
    std::string faketime;
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    // Walks the PATH entries up to the first executable match. For "/a:/b" `at` is 0, then 3, then
    // 6, which is past the size 5 and ends the loop; min turns the npos of the last entry into the
    // end of the string.
    for (size_t at = 0; faketime.empty() && at <= path.size();) {
        size_t end = std::min(path.find(':', at), path.size());
        std::string candidate = path.substr(at, end - at) + "/faketime";
        if (access(candidate.c_str(), X_OK) == 0)
            faketime = candidate;
        at = end + 1;
    }
    // A missing tool fails the test instead of skipping it, so the gap cannot go unnoticed.
    ASSERT_FALSE(faketime.empty()) << "faketime not found: install the Debian package faketime";
    Scratch s;
    s.write("page.htm", "x");
    // faketime is the program run and the converter its argument. The preloaded library comes
    // ahead of the AddressSanitizer runtime, which would refuse to start unless its link order
    // check is off.
    Result r = Run_program(faketime.c_str(), s.dir,
                           {"-f", "2026-03-04 09:05:07", MORVEL_PATH, "-l", "page.htm"},
                           "/dev/null", {"TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Split_listing(s.read("html.out"), "page.htm").when, "Wed Mar 04 09:05:07 2026");
#endif
}

// No output is emptied before both are open: a text output that cannot be
// created leaves the old listing as it was.
TEST(ListingFiles, UncreatableTextOutputKeepsTheOldListing)
{
    // Much longer than the new listing, so bytes left over from it would show up in the records
    // compared at the end.
    const std::string old = "the old listing\n" + std::string(70000, 'x') + "\n";
    // Two ways to make creation fail: a directory cannot be opened for writing, and a link whose
    // target directory is missing gives no place to create the file.
    for (bool directory : {true, false}) {
        SCOPED_TRACE(directory ? "a directory" : "a link into a missing directory");
#ifdef _WIN32
        if (!directory) {
            std::cout << "the link into a missing directory is left out: symbolic links need "
                         "a privilege on Windows\n";
            continue;
        }
#endif
        Scratch s;
        s.write("in.html", "<b>new</b>");
        s.write("html.out", old);
        if (directory)
            s.make_dir("result.out");
#ifndef _WIN32
        else
            ASSERT_EQ(symlink("missing/result.out", s.path("result.out").c_str()), 0);
#endif
        Result r = Run_morvel(s.dir, {"-l", "in.html"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not open text output file.\n");
        EXPECT_EQ(r.out, "");
        // Compared inside EXPECT_TRUE so that a failure does not print 70000 characters.
        EXPECT_TRUE(s.read("html.out") == old) << "the old listing was changed";
        // Once result.out can be made, both are written afresh, the longer old
        // listing cut to the new one.
        std::filesystem::remove(File_path(s.path("result.out")));
        r = Run_morvel(s.dir, {"-l", "in.html"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(s.read("result.out"), "new");
        EXPECT_EQ(Split_listing(s.text("html.out"), "in.html").records, "1 - <b>\n1 - </b>\n");
    }
}

// The mirror of the test above: here the listing is what cannot be opened, and the old text output
// must survive.
TEST(ListingFiles, UnopenableListingLeavesTextOutputAlone)
{
    Scratch s;
    s.write("in.html", "x");
    s.make_dir("html.out");
    s.write("result.out", "old");
    Result r = Run_morvel(s.dir, {"-l", "in.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open tag file html.out.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(s.read("result.out"), "old");
}

// Opening the listing for writing would empty the input before it is read, so the run must be
// refused first. The hard link and the symbolic link have names unlike html.out, so comparing
// names alone would not pass.
TEST(ListingFiles, InputThatIsTheListing)
{
    const std::string content = "<p>a listing &amp; more\n";
#ifdef _WIN32
    // File names ignore case on Windows and may use backslashes, hence the two extra spellings.
    const char *const inputs[] = {"html.out", "./html.out", ".\\html.out", "HTML.OUT", "link.htm"};
#else
    const char *const inputs[] = {"html.out", "./html.out", "link.htm", "sym.htm"};
#endif
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        Scratch s;
        s.write("html.out", content);
        s.hard_link("html.out", "link.htm");
#ifndef _WIN32
        ASSERT_EQ(symlink("html.out", s.path("sym.htm").c_str()), 0);
#endif
        Result r = Run_morvel(s.dir, {"-l", input});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "HTML source file is also the output file html.out.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(s.read("html.out"), content);
        // The refusal leaves no text output behind either.
        EXPECT_FALSE(s.exists("result.out"));
    }
    // Without the switch html.out is just an input.
    Scratch s;
    s.write("html.out", content);
    Result r = Run_morvel(s.dir, {"html.out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("result.out"), "a listing & more\n");
    EXPECT_EQ(s.read("html.out"), content);
}

TEST(ListingFiles, DiskFullOnListing)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full";
#else
    // Writes to /dev/full fail with "no space left", while opening it succeeds.
    for (size_t size : {size_t{10}, size_t{3} << 20}) { // fails at close, and mid-run
        SCOPED_TRACE(size);
        Scratch s;
        std::string input;
        // Whole blocks of 8 bytes are added until the size is reached, so size 10 gives 16 bytes,
        // two blocks, and the text "xx".
        while (input.size() < size)
            input += "<b>x</b>";
        s.write("in.html", input);
        ASSERT_EQ(symlink("/dev/full", s.path("html.out").c_str()), 0);
        Result r = Run_morvel(s.dir, {"-l", "in.html"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not write tag file html.out.\n");
        EXPECT_EQ(r.out, "");
        // What was converted up to the failure is kept, and is a prefix of the text.
        std::string text = s.read("result.out");
        // How much text a failure in mid-run leaves is not fixed, so only its content is checked,
        // against a run of 'x' of the same length.
        EXPECT_EQ(text, std::string(text.size(), 'x'));
        if (size == 10) {
            EXPECT_EQ(text, "xx");
        }
    }
#endif
}

TEST(ListingFiles, DiskFullOnTextWithListing)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full";
#else
    Scratch s;
    s.write("in.html", "<b>x</b>");
    ASSERT_EQ(symlink("/dev/full", s.path("result.out").c_str()), 0);
    Result r = Run_morvel(s.dir, {"-l", "in.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write text output file.\n");
    EXPECT_EQ(r.out, "");
    // The failure of the text output does not cost the listing: it is still complete, with its
    // header and both records.
    EXPECT_EQ(Split_listing(s.read("html.out"), "in.html").records, "1 - <b>\n1 - </b>\n");
#endif
}

} // namespace
