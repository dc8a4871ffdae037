// SPDX-License-Identifier: MIT
// The converter run as a user runs it, one fresh directory per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "reference_converter.h"
#include "run_morvel.h"

using namespace std::string_literals;

namespace
{

// The listing's heading starts with this line of 54 dashes and has it again after the "Tags from"
// line. Expect_converted looks for the first one, LineEndsAreThePlatforms for both, so a change of
// its width has to be made here too.
const std::string Rule(54, '-');

// The message names the program by the path it was started with, so MORVEL_PATH has to be, byte
// for byte, what the program prints for itself. The s suffix makes the first literal a
// std::string, which the + needs.
std::string Usage_text()
{
    return "Usage: "s + MORVEL_PATH + " [-l] HTML file\n";
}

// ---------------------------------------------------------------- conversion

struct Conversion {
    // Printed by PrintTo when a case fails, since the test's own name is only a number.
    const char *what;
    // A std::string, because some inputs hold NUL bytes. Those rows carry the s suffix: a plain
    // literal would end at its first NUL on its way into the string.
    std::string input;
    std::string text; // expected "result.out"
};

// The numeric rows follow from two limits, three characters read and the low eight bits kept.
// "&#8212;" reads 821, and 821 - 3 * 256 = 53, the digit 5; "&#-129;" reads -12, and 256 - 12 =
// 244, byte F4. In the 49-character rows, 47 blanks and the number sign leave room for the 6
// alone, hence byte 6. Literals are split after \xff and \x1a where a letter that is a hex digit
// follows, which the escape would swallow. A row put in the middle renumbers the cases after it.
const Conversion Conversions[] = {
    {"typical run", "<html>\n<p>Fish &amp; chips&nbsp;\n", "\nFish & chips\n"},
    {"empty input", "", ""},
    {"> and ; outside markup are text", "a > b ; c", "a > b ; c"},
    {"CR LF line ends become newlines", "a\r\nb\r\n\r\n", "a\nb\n\n"},
    {"a lone CR is dropped", "a\rb\r", "ab"},
    {"CR LF after a line-initial tag", "x\r\n<p>\r\ny", "x\ny"},
    {"Ctrl-Z ends the input",
     "ab\x1a"
     "cd<p>",
     "ab"},
    {"Ctrl-Z inside a tag", "a<b\x1a>c", "a"},
    {"Ctrl-Z inside a reference", "a&#65\x1a;b", "aA"},
    {"0xFF is a plain byte",
     "a\xff"
     "b\xff\xff\n",
     "a\xff"
     "b\xff\xff\n"},
    {"NUL is a plain byte", "a\0b"s, "a\0b"s},
    // tags
    {"tag removed", "a<b>c", "ac"},
    {"newline after a line-initial tag dropped", "x\n<p>\ny", "x\ny"},
    {"only a newline right after > is dropped", "x\n<p> \ny", "x\n \ny"},
    {"no drop at the very start", "<p>\ny", "\ny"},
    {"pushed-back < is no line start", "x\n<p><b>\ny", "x\n\ny"},
    {"swallowed newline is a line start", "x\n<p>\n<br>\ny", "x\ny"},
    {"pushed-back & is decoded", "x\n<p>&amp;\n", "x\n&\n"},
    {"line-initial tag at end of input", "x\n<p>", "x\n"},
    {"line-initial tag then newline at end", "x\n<p>\n", "x\n"},
    {"comment ends at its first >", "<!-- a > b -->", " b -->"},
    {"multi-line tag removed whole", "<a\nhref=x>", ""},
    {"unterminated tag", "a<p", "a"},
    {"tag ended inside reference text", "&a<b>c;d", "d"},
    // named references
    {"amp lt gt quot", "&amp;&lt;b&gt;&quot;", "&<b>\""},
    {"Latin-1 bytes", "&eacute;&yuml;&copy;", "\xe9\xff\xa9"},
    {"brvbar is the ASCII bar", "&brvbar;", "|"},
    {"case-sensitive; nbsp and oslash unknown", "[&AMP;&Amp;&nbsp;&oslash;]", "[]"},
    {"blank stays in the name", "[& amp;]", "[]"},
    {"empty name", "[&;]", "[]"},
    {"bare & swallows up to ;", "AT&T, then; more", "AT more"},
    {"open reference at end decodes", "x &amp", "x &"},
    {"bare & at end", "x&", "x"},
    {"NUL inside a name is part of it", "[&amp\0;&\0acute;&\0\0lt;]"s, "[]"},
    {"a known name inside a longer one is no name",
     "[&xfrac14;&frac14x;&ampamp;&xxxxxxxxamp;&xxxxxxxxxxxxxxxamp;&lt\0\0\0\0\0;]"s, "[]"},
    {"a & inside a reference is part of its name", "[&x&amp;&&lt;&&eacute;&&&&&&&lt;]", "[]"},
    {"CRs inside a reference are dropped before it is read", "[&#6\r5;&am\rp;&\r#66;&nb\r\rsp;]",
     "[A&B]"},
    // numeric references
    {"decimal", "&#65;&#233;", "A\xe9"},
    {"one, two and three digits", "&#9;&#99;&#255;", "\tc\xff"},
    {"three characters at most", "&#0065;&#1234;", "\x06{"},
    {"four digits read three, then wrap", "IDLE &#8212; Python", "IDLE 5 Python"},
    {"low eight bits", "&#300;&#-1;&#-129;", ",\xff\xf4"},
    {"sign counts as a character", "&#+65;&#+123;", "A\x0c"},
    {"no digits give NUL", "&#x41;&#;&#-;", "\0\0\0"s},
    {"a blank after the sign ends the number", "[&#- 1;&#+ 65;&#-\t2;]", "[\0\0\0]"s},
    {"blanks around the number sign", "& #65;&#65 ;&# 65;&\t#\n65;", "AAAA"},
    {"vertical tab and form feed around the number sign", "[&\v#66;&\f#67;&#\v68;&#\f69;]",
     "[BCDE]"},
    {"digits stop at a non-digit", "&#65abc;&#6\0005;"s, "A\x06"},
    {"newline reference", "a&#10;b", "a\nb"},
    {"open numeric reference at end", "x &#66", "x B"},
    {"NUL as the number sign is no number", "[&\0#65;]"s, "[]"},
    // only the first 49 characters are stored
    {"long text is consumed", "&" + std::string(60, 'x') + ";rest", "rest"},
    {"long numeric reference", "&#65" + std::string(100, 'x') + ";", "A"},
    {"store ends after 49 characters", "[&" + std::string(49, ' ') + "#65;]", "[]"},
    {"number sign is the 49th character", "[&" + std::string(48, ' ') + "#65;]", "[\0]"s},
    {"digits cut at 49 characters", "[&" + std::string(47, ' ') + "#65;]", "[\x06]"},
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Conversion.
// Without it a failed case would be shown as a dump of the object's bytes.
void PrintTo(const Conversion &c, std::ostream *os)
{
    *os << c.what;
}

// TEST_P needs a fixture class that carries the parameter's type; there is no common set-up, as
// each run makes its own Scratch.
class ConversionCase : public ::testing::TestWithParam<Conversion>
{
};

// Each row runs twice because the listing has walks of its own in walk.cpp, which must give the
// same text. The directory is made anew inside the loop, so that an html.out found there can only
// come from the run just made.
TEST_P(ConversionCase, TextOutputWithAndWithoutListing)
{
    const Conversion &c = GetParam();
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "with -l" : "without listing");
        Scratch s;
        s.write("in.html", c.input);
        Result r = Run_morvel(s.dir, listing ? std::vector<std::string>{"-l", "in.html"}
                                             : std::vector<std::string>{"in.html"});
        // EXPECT and not ASSERT, here and below, so that a wrong status still lets the outputs be
        // compared and shown.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, Banner_text);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(s.text("result.out"), c.text);
        // Checked both ways: the listing has to be there with the switch and must not appear
        // without it.
        EXPECT_EQ(s.exists("html.out"), listing);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionCase, ::testing::ValuesIn(Conversions),
                         [](const testing::TestParamInfo<Conversion> &info) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, which the descriptions do not keep to, so the row's index
                             // names the case.
                             return "case" + std::to_string(info.index);
                         });

// Every name of the table against the byte it must give, as the tests'
// own table has it.
TEST(NamedReferences, EveryNameGivesItsByte)
{
    // All names go through one run, their bytes expected in the table's order. A name that gave
    // nothing, or two bytes, would shift all that follows it, so the first difference points at
    // the culprit.
    std::string input, expected;
    for (const auto &[name, code] : Named_bytes) {
        input += "&"s + name + ";";
        // The cast keeps the byte: code 233 becomes the char with the bits E9, whether char is
        // signed or not.
        expected += static_cast<char>(code);
    }
    // Near misses of real names are unknown and give nothing.
    input += "&Yuml;&nbsp;&oslash;&ampx;&am;&Quot;";
    Scratch s;
    s.write("in.html", input);
    Result r = Run_morvel(s.dir, {"in.html"});
    EXPECT_EQ(r.status, 0);
    // The near misses added nothing to the expected bytes, so one of them that was decoded would
    // show as extra bytes at the end.
    EXPECT_EQ(s.read("result.out"), expected);
}

// ---------------------------------------------------------------- command line

struct Form {
    const char *what;
    // The arguments after the program's name, in order.
    std::vector<std::string> args;
    // Usage text does not settle the status: no argument at all gives 0, while a wrong set of
    // arguments gives 1.
    int status;
    bool usage;   // usage text on stderr, nothing converted
    bool listing; // html.out written
};

// Every row that converts names page.htm, the one file the test writes. "no-such-file" as the
// second of two arguments therefore shows by its status 0 that nothing tries to open it, and "-l"
// in that place must leave html.out unwritten.
const Form Forms[] = {
    {"no argument", {}, 0, true, false},
    {"FILE", {"page.htm"}, 0, false, false},
    {"-l alone", {"-l"}, 1, true, false},
    {"-L alone", {"-L"}, 1, true, false},
    {"-l FILE", {"-l", "page.htm"}, 0, false, true},
    {"-L FILE", {"-L", "page.htm"}, 0, false, true},
    {"FILE -l: switch only counts first", {"page.htm", "-l"}, 0, false, false},
    {"FILE X: X ignored", {"page.htm", "no-such-file"}, 0, false, false},
    {"three arguments: a glob of three files",
     {"page.htm", "page.htm", "page.htm"},
     1,
     true,
     false},
    {"switch and two files", {"-l", "page.htm", "x"}, 1, true, false},
};

void PrintTo(const Form &f, std::ostream *os)
{
    *os << f.what;
}

class FormCase : public ::testing::TestWithParam<Form>
{
};

// The usage rows check that nothing was done, the others that the same page came out whole; only
// the switch in first place may change which files there are.
TEST_P(FormCase, StatusOutputsAndFiles)
{
    const Form &f = GetParam();
    Scratch s;
    // One tag pair and one reference, so that "bold&" comes out only if both were handled.
    s.write("page.htm", "<b>bold</b>&amp;\n");
    Result r = Run_morvel(s.dir, f.args);
    EXPECT_EQ(r.status, f.status);
    if (f.usage) {
        EXPECT_EQ(r.err, Usage_text());
        EXPECT_EQ(r.out, "");
        // The whole directory is compared, so that an output created before the arguments were
        // checked would be noticed, even an empty one.
        EXPECT_EQ(s.files(), std::vector<std::string>{"page.htm"});
    } else {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Banner_text);
        EXPECT_EQ(s.text("result.out"), "bold&\n");
        EXPECT_EQ(s.exists("html.out"), f.listing);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FormCase, ::testing::ValuesIn(Forms),
                         [](const testing::TestParamInfo<Form> &info) {
                             return "form" + std::to_string(info.index);
                         });

TEST(CommandLine, SwitchMustBeTheWholeArgument)
{
    Scratch s;
    s.write("page.htm", "x");
    // None of these is a file in the directory, so the failure to open shows that the argument
    // itself was taken as the input. Had it been read as a switch, page.htm would have been
    // converted with status 0.
    for (const char *arg : {"-lx", "-", "--l", "l", "-ll", "-Ll"}) {
        SCOPED_TRACE(arg);
        Result r = Run_morvel(s.dir, {arg, "page.htm"}); // arg is taken as the input
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not open HTML source file.\n");
    }
}

// Names that other programs take as options are file names here.
TEST(CommandLine, OptionLikeArgumentsAreFileNames)
{
    for (const char *name : {"--help", "-h", "--version", "-"}) {
        SCOPED_TRACE(name);
        // A fresh directory for each name, since the first run below needs the file to be missing.
        Scratch s;
        Result r = Run_morvel(s.dir, {name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not open HTML source file.\n");
        // The second half of the proof: once a file of that name exists, the same command line
        // converts it.
        s.write(name, "<b>named</b>");
        r = Run_morvel(s.dir, {name});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, Banner_text);
        EXPECT_EQ(s.read("result.out"), "named");
    }
}

// ---------------------------------------------------------------- files and failures

TEST(Files, MissingOrUnreadableInputCreatesNothing)
{
    Scratch s;
    s.make_dir("adir");
    // On POSIX systems a directory can be opened for reading and fails only when read. The two
    // directories here must still give the message for opening, and before an output is created.
    for (const char *input : {"missing.htm", "adir", "."}) {
        SCOPED_TRACE(input);
        Result r = Run_morvel(s.dir, {"-l", input});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not open HTML source file.\n");
        EXPECT_EQ(r.out, "");
        // The switch was given, so both outputs could have been created by now; the directory made
        // above must still be alone.
        EXPECT_EQ(s.files(), std::vector<std::string>{"adir"});
    }
}

TEST(Files, UncreatableTextOutput)
{
    Scratch s;
    s.write("in.html", "x");
    // A directory in the output's place makes its creation fail for every user, root included,
    // which permission bits would not do.
    s.make_dir("result.out");
    Result r = Run_morvel(s.dir, {"in.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open text output file.\n");
    EXPECT_EQ(r.out, "");
}

TEST(Files, ExistingOutputsTruncatedListingLeftAloneWithoutSwitch)
{
    Scratch s;
    s.write("in.html", "new");
    // Far longer than the three new bytes: an output opened without being emptied would keep 9997
    // of the old ones after "new".
    s.write("result.out", std::string(10000, 'o'));
    s.write("html.out", "old listing");
    Result r = Run_morvel(s.dir, {"in.html"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.read("result.out"), "new");
    EXPECT_EQ(s.read("html.out"), "old listing");
}

// Opening result.out for writing empties it, so the converter has to notice that it is the input
// before it does so. The ways in are chosen so that comparing names would not do: links, paths
// with detours, and a descriptor opened by someone else all lead to the same file.
TEST(Files, InputThatIsTheTextOutput)
{
    const std::string content = "<p>keep me &amp; all of me\n";
    struct Way {
        const char *what;
        std::vector<std::string> args;
        // The file given as standard input, by its name in the scratch directory; empty for
        // /dev/null.
        std::string stdin_name;
    };
    // "DIR" stands for the scratch directory's full path.
    const Way ways[] = {
        {"by name", {"result.out"}, ""},
        {"by ./ path", {"./result.out"}, ""},
        {"with the switch", {"-l", "result.out"}, ""},
        {"by hard link", {"link.htm"}, ""},
        {"through another directory", {"sub/../result.out"}, ""},
        {"by its full path", {"DIR/result.out"}, ""},
#ifdef _WIN32
        {"by .\\ path", {".\\result.out"}, ""},
        {"in capitals: Windows names ignore case", {"RESULT.OUT"}, ""},
#else
        {"by symlink", {"sym.htm"}, ""},
        {"through standard input", {"/dev/stdin"}, "result.out"},
#endif
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.what);
        Scratch s;
        s.write("result.out", content);
        // "sub/../result.out" resolves on POSIX systems only if sub exists.
        s.make_dir("sub");
        s.hard_link("result.out", "link.htm");
        std::vector<std::string> files = {"link.htm", "result.out", "sub"};
#ifndef _WIN32
        ASSERT_EQ(symlink("result.out", s.path("sym.htm").c_str()), 0);
        // Put last to keep the list in alphabetical order, as it is compared with s.files()
        // element by element.
        files.emplace_back("sym.htm");
#endif
        std::vector<std::string> args = w.args;
        // rfind with position 0 asks whether the argument starts with "DIR/". The four characters
        // are then cut off: "DIR/result.out" becomes the full path of result.out.
        if (args[0].rfind("DIR/", 0) == 0)
            args[0] = s.path(args[0].substr(4));
        Result r =
            Run_morvel(s.dir, args, w.stdin_name.empty() ? "/dev/null" : s.path(w.stdin_name));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "HTML source file is also the output file result.out.\n");
        EXPECT_EQ(r.out, "");
        // The point of the refusal: the input is still whole, not emptied by the opening of the
        // output.
        EXPECT_EQ(s.read("result.out"), content);
        EXPECT_EQ(s.files(), files);
    }
}

TEST(Files, OutputSymlinkedToAnotherFileIsNoConflict)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
    Scratch s;
    s.write("in.html", "a<b>c");
    s.write("elsewhere", "old");
    // The link's target is relative, so it is looked up in the link's own directory. The converter
    // has to write through the link, which the contents of "elsewhere" show.
    ASSERT_EQ(symlink("elsewhere", s.path("result.out").c_str()), 0);
    Result r = Run_morvel(s.dir, {"in.html"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.read("elsewhere"), "ac");
#endif
}

// Files on two file systems may share an inode number; only the device
// tells them apart. Two fresh tmpfs mounts number their first files alike.
TEST(Files, InputOnAnotherFileSystemWithTheTextOutputsInodeNumber)
{
#ifdef _WIN32
    GTEST_SKIP() << "mounting file systems is a Linux test";
#else
    // A private mount namespace keeps the mounts to this process and its children.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "cannot mount file systems here (needs root): " << std::strerror(errno);
    // Declared before the mounts, so destroyed after them: the file systems are off the
    // directory's paths before s goes.
    Scratch s;
    struct Mounts {
        std::vector<std::string> points;
        // A destructor, because the ASSERT and GTEST_SKIP lines below return from the middle of
        // the test, and the mounts must come off then too. MNT_DETACH takes the mount off its path
        // even if something still uses it.
        ~Mounts()
        {
            for (const std::string &p : points)
                umount2(p.c_str(), MNT_DETACH);
        }
    } mounts;
    for (const char *name : {"in", "out"}) {
        ASSERT_EQ(mkdir(s.path(name).c_str(), 0755), 0);
        if (mount("morvel-test", s.path(name).c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        // Noted only once mounted, so that the destructor unmounts nothing else. If the second
        // mount fails, the first is still undone.
        mounts.points.push_back(s.path(name));
    }
    s.write("in/page.htm", "a<b>c</b>&amp;\n");
    s.write("out/result.out", "old");
    // The word struct is needed, as stat is also the name of the function called below.
    struct stat in {
    }, out{};
    ASSERT_EQ(stat(s.path("in/page.htm").c_str(), &in), 0);
    ASSERT_EQ(stat(s.path("out/result.out").c_str(), &out), 0);
    // The two files must really share the number, or the run below would pass without testing
    // anything; a kernel that numbers them otherwise stops the test here with that message.
    ASSERT_EQ(in.st_ino, out.st_ino) << "this kernel's tmpfs numbers files across mounts";
    ASSERT_NE(in.st_dev, out.st_dev);

    // Run inside out, so that result.out there is the output, with the input given by its full
    // path. A converter that compared inode numbers alone would refuse this pair.
    Result r = Run_morvel(s.path("out"), {s.path("in/page.htm")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Banner_text);
    EXPECT_EQ(s.read("out/result.out"), "ac&\n");
#endif
}

TEST(Files, DiskFullOnTextOutput)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full";
#else
    // The larger size is 5 * 1,048,576 bytes, all of it plain text, so the output is as large as
    // the input.
    for (size_t size : {size_t{10}, size_t{5} << 20}) { // fails at close, and mid-run
        SCOPED_TRACE(size);
        Scratch s;
        s.write("in.html", std::string(size, 'x'));
        // Every write to /dev/full fails for lack of space, while opening it succeeds, so the
        // failure can only come from writing.
        ASSERT_EQ(symlink("/dev/full", s.path("result.out").c_str()), 0);
        Result r = Run_morvel(s.dir, {"in.html"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not write text output file.\n");
        // No banner after a failed write: it would tell the user that the run had worked.
        EXPECT_EQ(r.out, "");
    }
#endif
}

TEST(Files, ReadErrorIsReported)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /proc/self/mem, a file that opens but cannot be read";
#else
    // /proc/self/mem opens but refuses a read at offset 0.
    Scratch s;
    Result r = Run_morvel(s.dir, {"/proc/self/mem"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not read HTML source file.\n");
    EXPECT_EQ(r.out, "");
    // The file is there but empty: the output is created before the first read, unlike in the
    // cases above where the input could not even be opened.
    EXPECT_EQ(s.read("result.out"), "");
#endif
}

TEST(Files, StandardInput)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/stdin";
#else
    Scratch s;
    s.write("in.html", "<i>piped</i>\n");
    Result r = Run_morvel(s.dir, {"/dev/stdin"}, s.path("in.html"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.read("result.out"), "piped\n");
#endif
}

// ---------------------------------------------------------------- standard streams

const char Page[] = "<p>new &amp; text\n";
const char Old_text[] = "the text of an earlier run, longer than the banner is, kept whole\n";
// Shorter than the banner, unlike Old_text, so that where html.out is not an output the banner
// covers it whole and the file can be compared with the banner alone.
const char Old_listing[] = "an earlier listing\n";
const char To_text[] = "Standard output is also the output file result.out.\n";
const char To_listing[] = "Standard output is also the output file html.out.\n";
const char Lost_banner[] = "Could not write to standard output.\n";

std::vector<std::string> Page_args(bool listing)
{
    return listing ? std::vector<std::string>{"-l", "in.html"}
                   : std::vector<std::string>{"in.html"};
}

// Both outputs of Page as a run writes them, whatever became of the banner.
void Expect_converted(const Scratch &s, bool listing)
{
    EXPECT_EQ(s.text("result.out"), "new & text\n");
    if (!listing) {
        EXPECT_FALSE(s.exists("html.out"));
        return;
    }
    // The ends of the listing's records: each has the input line its item starts on, here 1 for
    // both, and a reference is listed without its ';'.
    const std::string list = s.text("html.out"), tail = "\n1 - <p>\n1 - &amp\n";
    // rfind with position 0 asks only whether the listing starts so. The rest of the heading holds
    // the time of the run and is left out.
    EXPECT_EQ(list.rfind("\n" + Rule + "\n\n" + Banner_text, 0), 0u) << list;
    // The tail is 18 bytes. For a listing of 10, size() - 18 would wrap round and substr would
    // throw; with min the position is 0 and the comparison fails with the listing shown.
    EXPECT_EQ(list.substr(list.size() - std::min(list.size(), tail.size())), tail) << list;
}

// Standard output on a file on disk that is an output as well: the banner,
// written there last through a descriptor of its own, would overwrite the
// start of that output. The runner opens it as it is (where a shell's >
// would have emptied it), so its old contents show that the run wrote
// nothing to it.
struct Stdout_file {
    const char *what;
    std::vector<std::string> args;
    // A name in the scratch directory; the runner gets its full path.
    const char *stdout_name;
    const char *message; // nullptr: converted as usual, the banner in that file
};

// The hard links show that the check goes by the file and not by its name. The last two rows mark
// its limit: html.out counts as an output only with the switch.
const Stdout_file Stdout_files[] = {
    {"result.out", {"in.html"}, "result.out", To_text},
    {"result.out, with the switch", {"-l", "in.html"}, "result.out", To_text},
    {"html.out, with the switch", {"-l", "in.html"}, "html.out", To_listing},
    {"result.out by a hard link", {"in.html"}, "text-link", To_text},
    {"html.out by a hard link, with -L", {"-L", "in.html"}, "listing-link", To_listing},
    {"html.out without the switch is no output", {"in.html"}, "html.out", nullptr},
    {"another file", {"-l", "in.html"}, "other.txt", nullptr},
};

void PrintTo(const Stdout_file &c, std::ostream *os)
{
    *os << c.what;
}

class StdoutFileCase : public ::testing::TestWithParam<Stdout_file>
{
};

TEST_P(StdoutFileCase, AnOutputIsRefusedUntouched)
{
    const Stdout_file &c = GetParam();
    Scratch s;
    s.write("in.html", Page);
    s.write("result.out", Old_text);
    s.write("html.out", Old_listing);
    // Empty beforehand, so that afterwards it must hold the banner and nothing else.
    s.write("other.txt", "");
    s.hard_link("result.out", "text-link");
    s.hard_link("html.out", "listing-link");
    Streams streams;
    streams.out_file = s.path(c.stdout_name);
    Result r = Run_morvel(s.dir, c.args, streams);
    if (c.message != nullptr) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        // Both old files are compared, whichever of them standard output was on: the refusal has
        // to come before either output is opened and emptied.
        EXPECT_EQ(s.read("result.out"), Old_text);
        EXPECT_EQ(s.read("html.out"), Old_listing);
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(s.text("result.out"), "new & text\n");
        // Read from the file, as standard output went there and not back to the test.
        EXPECT_EQ(s.read(c.stdout_name), Banner_text); // over the shorter old contents
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StdoutFileCase, ::testing::ValuesIn(Stdout_files),
                         [](const testing::TestParamInfo<Stdout_file> &info) {
                             return "case" + std::to_string(info.index);
                         });

// Standard output on a pipe or the null device: a run as usual.
TEST(StandardOutput, PipeOrNullDeviceAsUsual)
{
    for (bool listing : {false, true}) {
        for (Output out : {Output::Pipe, Output::File}) {
            SCOPED_TRACE(out == Output::Pipe ? "a pipe" : "the null device");
            SCOPED_TRACE(listing ? "with -l" : "without listing");
            Scratch s;
            s.write("in.html", Page);
            Streams streams;
            streams.out = out;
            if (out == Output::File)
                streams.out_file = "/dev/null";
            Result r = Run_morvel(s.dir, Page_args(listing), streams);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            // What goes to the null device cannot be read back, so nothing is expected there; the
            // outputs below show that the run was complete.
            EXPECT_EQ(r.out, out == Output::Pipe ? Banner_text : "");
            Expect_converted(s, listing);
        }
    }
}

// result.out a symbolic link to standard output, as the README shows for a
// pipeline: a pipe, a terminal or the null device gets the text and then
// the banner; a file on disk would lose the text's start to the banner.
TEST(StandardOutput, TextOutputLinkedToStandardOutput)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and a console cannot be read "
                    "back here";
#else
    struct Kind {
        const char *what;
        Output out;
        // Empty for the pipe and the terminal. The tests for '/' below still read a valid
        // character then, the literal's closing NUL.
        const char *file; // with Output::File
    };
    const Kind kinds[] = {{"a pipe", Output::Pipe, ""},
                          {"a terminal", Output::Terminal, ""},
                          {"the null device", Output::File, "/dev/null"},
                          {"a file", Output::File, "file.txt"}};
    for (bool listing : {false, true}) {
        for (const Kind &k : kinds) {
            SCOPED_TRACE(k.what);
            SCOPED_TRACE(listing ? "with -l" : "without listing");
            Scratch s;
            s.write("in.html", Page);
            s.write("file.txt", Old_text);
            // The converter opens /dev/stdout itself, so the link leads to whatever its own
            // descriptor 1 is, not the test's.
            ASSERT_EQ(symlink("/dev/stdout", s.path("result.out").c_str()), 0);
            Streams streams;
            streams.out = k.out;
            streams.out_file = k.file[0] == '/' ? k.file : s.path(k.file);
            Result r = Run_morvel(s.dir, Page_args(listing), streams);
            if (k.out == Output::File && k.file[0] != '/') {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, To_text);
                EXPECT_EQ(s.read("file.txt"), Old_text);
                // No html.out, even with the switch: the run was refused before it created
                // anything.
                EXPECT_EQ(s.files(),
                          (std::vector<std::string>{"file.txt", "in.html", "result.out"}));
                continue;
            }
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            // Text and banner reach the same place through two descriptors, so this order holds
            // only if the text is written out in full before the banner.
            EXPECT_EQ(r.out, k.out == Output::File ? "" : "new & text\n"s + Banner_text);
            if (listing) {
                // Expect_converted would not do here: it reads result.out, which is now a link to
                // standard output and no file with the text.
                EXPECT_NE(s.read("html.out").find("1 - &amp\n"), std::string::npos);
            }
        }
    }
#endif
}

// Standard output on a terminal, the usual case: the banner arrives.
TEST(StandardOutput, Terminal)
{
#ifdef _WIN32
    GTEST_SKIP() << "a console cannot be read back here";
#else
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "with -l" : "without listing");
        Scratch s;
        s.write("in.html", Page);
        Streams streams;
        streams.out = Output::Terminal;
        Result r = Run_morvel(s.dir, Page_args(listing), streams);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Banner_text);
        Expect_converted(s, listing);
    }
#endif
}

// A banner that cannot be written fails the run, as a failed write fails
// cat; both outputs are complete by then and stay so.
struct Lost {
    const char *what;
    Streams streams;
    // The reason given when the case is skipped there.
    const char *windows_lacks; // nullptr: Windows has it too
};

Streams Full_device()
{
    Streams s;
    s.out_file = "/dev/full";
    return s;
}

Streams Closed_output()
{
    Streams s;
    // The index is the descriptor's number: 1 is standard output.
    s.closed[1] = true;
    return s;
}

// With SIGPIPE ignored the write fails with an error the converter can report; at its default the
// signal ends the process first. The two outcomes need different checks, so only the first is a
// row of Losses, the other a test of its own.
Streams Broken_pipe(bool sigpipe_ignored)
{
    Streams s;
    s.out = Output::Broken_pipe;
    s.sigpipe_ignored = sigpipe_ignored;
    return s;
}

const Lost Losses[] = {
    {"a full device", Full_device(), "Windows has no /dev/full"},
    {"descriptor 1 closed", Closed_output(), nullptr},
    {"a pipe closed at its other end, SIGPIPE ignored", Broken_pipe(true), nullptr},
};

void PrintTo(const Lost &c, std::ostream *os)
{
    *os << c.what;
}

class LostBannerCase : public ::testing::TestWithParam<Lost>
{
};

TEST_P(LostBannerCase, IsReportedOutputsKept)
{
    const Lost &c = GetParam();
#ifdef _WIN32
    if (c.windows_lacks != nullptr)
        GTEST_SKIP() << c.windows_lacks;
#endif
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "with -l" : "without listing");
        Scratch s;
        s.write("in.html", Page);
        Result r = Run_morvel(s.dir, Page_args(listing), c.streams);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Lost_banner);
        EXPECT_EQ(r.out, "");
        // The status is 1 and yet both outputs must be whole, since the banner comes after them.
        Expect_converted(s, listing);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LostBannerCase, ::testing::ValuesIn(Losses),
                         [](const testing::TestParamInfo<Lost> &info) {
                             return "case" + std::to_string(info.index);
                         });

// With SIGPIPE at its default, a write to a pipe nobody reads ends the
// process by that signal, as it ends every filter.
TEST(StandardOutput, BrokenPipeEndsByTheSignal)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals: a broken pipe there is a failed write, as above";
#else
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "with -l" : "without listing");
        Scratch s;
        s.write("in.html", Page);
        Result r = Run_morvel(s.dir, Page_args(listing), Broken_pipe(false));
        // A process ended by a signal is reported as a shell would, 128 plus the signal's number:
        // with SIGPIPE as 13, 141.
        EXPECT_EQ(r.status, 128 + SIGPIPE);
        // The signal leaves no chance to report anything, so the message of the cases above must
        // be absent here.
        EXPECT_EQ(r.err, "");
        Expect_converted(s, listing);
    }
#endif
}

// Whichever of descriptors 0, 1 and 2 the caller left closed, the run is
// the same: no file it opens takes one of their places, where the banner
// or a message would land in it. Only a closed standard output shows, as
// the banner that could not be written.
TEST(StandardStreams, ClosedDescriptorsChangeNothingElse)
{
    // Three descriptors, each open or closed, make 2 * 2 * 2 = 8 cases, from none closed to all.
    for (unsigned closed = 0; closed < 8; closed++) {
        std::string what;
        Streams streams = Closed_descriptors(closed, what);
        SCOPED_TRACE(what);
        Scratch s;
        s.write("in.html", Page);
        Result r = Run_morvel(s.dir, {"-l", "in.html"}, streams);
        EXPECT_EQ(r.status, streams.closed[1] ? 1 : 0);
        // With descriptor 2 closed as well there is nowhere to put the message; the status alone
        // then tells of the lost banner.
        EXPECT_EQ(r.err, streams.closed[1] && !streams.closed[2] ? Lost_banner : "");
        EXPECT_EQ(r.out, streams.closed[1] ? "" : Banner_text);
        Expect_converted(s, true);
        EXPECT_EQ(s.files(), (std::vector<std::string>{"html.out", "in.html", "result.out"}));
    }
}

// A relative path of about 1000 characters is used whole: far past the 260
// of Windows' old limit too.
TEST(Files, LongPaths)
{
    Scratch s;
    std::string deep;
    // Twenty names of 48 characters with 19 slashes are 979, and "/page.htm" makes it 988. Each
    // name alone is short, so only the length of the whole path is put to the test, and each level
    // is made before the next one inside it.
    for (int i = 0; i < 20; i++) {
        deep += (i ? "/" : "") + std::string(48, 'd');
        s.make_dir(deep);
    }
    s.write(deep + "/page.htm", "deep &lt;down&gt;");
    Result r = Run_morvel(s.dir, {"-l", deep + "/page.htm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(s.read("result.out"), "deep <down>");
    // The listing shows the path as well, so a place with a shorter limit for it there would cut
    // it and fail here.
    EXPECT_NE(s.text("html.out").find("Tags from " + deep + "/page.htm generated on "),
              std::string::npos);
}

// A name is bytes, shown in the listing as given: UTF-8 on every system,
// and on POSIX systems bytes that are no UTF-8 too. A Windows name is
// UTF-16, which such bytes cannot stand for.
TEST(Files, NamesBeyondASCII)
{
    // Characters of two and three bytes, and blanks between them, which must reach the converter
    // as one argument.
    std::vector<std::string> names = {"p\xc3\xa4ge \xe2\x9c\x93 \xe6\x96\x87.htm"};
#ifndef _WIN32
    // E9 followed by a plain letter cannot occur in UTF-8, so a converter that decoded names would
    // stumble over it.
    names.emplace_back("latin1-\xe9t\xe9.htm");
#endif
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Scratch s;
        s.write(name, "<b>caf&eacute;</b>\n");
        Result r = Run_morvel(s.dir, {"-l", name});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(s.text("result.out"), "caf\xe9\n");
        // The name keeps its own bytes although the text beside it is Latin-1: nothing converts
        // the one into the other.
        EXPECT_NE(s.text("html.out").find("Tags from " + name + " generated on "),
                  std::string::npos);
    }
}

// Every newline of both outputs is the platform's line end, read as bytes
// (CR LF on Windows); a CR the input's &#13; stands for is still a byte of
// its own, and &#10; is a newline like any other.
TEST(Files, LineEndsAreThePlatforms)
{
    Scratch s;
    s.write("in.html", "<p>\r\none\ntwo&#10;three&#13;\n<a\nb>");
    Result r = Run_morvel(s.dir, {"-l", "in.html"});
    ASSERT_EQ(r.status, 0);
    const std::string eol = Line_end, listing = s.read("html.out");
    EXPECT_EQ(s.read("result.out"), eol + "one" + eol + "two" + eol + "three\r" + eol);
    // The banner without its last character, the newline, which is put back below as the
    // platform's line end.
    const std::string banner(Banner_text, std::strlen(Banner_text) - 1);
    const std::string head =
        eol + Rule + eol + eol + banner + eol + "Tags from in.html generated on ";
    const std::string tail = eol + eol + Rule + eol + eol + "1 - <p>" + eol + "3 - &#10" + eol +
                             "3 - &#13" + eol + "4 - <a" + eol + "b>" + eol;
    const size_t when_size = 24; // "Thu Dec 31 04:05:07 2026"
    // ASSERT, because the substr calls below rely on this size: in a shorter listing the start of
    // the tail could lie past its end, and substr would throw.
    ASSERT_EQ(listing.size(), head.size() + when_size + tail.size()) << listing;
    EXPECT_EQ(listing.substr(0, head.size()), head);
    // Together with the line above, this compares every byte but the 24 of the date, which changes
    // from run to run.
    EXPECT_EQ(listing.substr(head.size() + when_size), tail);
}

TEST(Files, BundledExample)
{
    Scratch s;
    // EXAMPLES_DIR has to hold from two places: from the scratch directory, where the converter
    // runs, and from the test's own, where the expected text is opened.
    Result r = Run_morvel(s.dir, {EXAMPLES_DIR "/page.html"});
    EXPECT_EQ(r.status, 0);
    std::ifstream f(EXAMPLES_DIR "/page.txt", std::ios::binary);
    std::ostringstream expected;
    expected << f.rdbuf();
    EXPECT_EQ(s.text("result.out"), expected.str());
}

} // namespace
