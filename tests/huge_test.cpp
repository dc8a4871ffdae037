// SPDX-License-Identifier: MIT
// Inputs far larger than any buffer, streamed through FIFOs by threads of
// this process or read from sparse files, so nothing big is ever written to
// disk. They take seconds: CTest labels them "huge" (skip them with
// ctest -LE huge).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "reference_converter.h"
#include "run_morvel.h"

namespace
{

#ifdef MORVEL_SANITIZED // the sanitizers' own bookkeeping takes a few MiB
const long Memory_limit_kib = 16 * 1024;
#else
const long Memory_limit_kib = 4 * 1024;
#endif

// The peak memory of a run was seen and is small. Under an emulator the
// process is the emulator's, not the converter's: nothing to see there.
void Expect_small_memory(const Result &r)
{
#ifdef MORVEL_EMULATOR
    (void)r;
    std::cout << "memory not checked under the emulator\n";
#else
    EXPECT_GT(r.peak_kib, 0);
    EXPECT_LT(r.peak_kib, Memory_limit_kib);
#endif
}

// Writes `head`, `count` copies of `block`, then `tail` into the FIFO at
// path, all of it `repeat` times.
std::thread Feed(const std::string &path, const std::string &head, const std::string &block,
                 uint64_t count, const std::string &tail, int repeat = 1)
{
    return std::thread([=] {
        int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        std::string chunk; // about 1 MiB of whole blocks
        uint64_t per_chunk = std::max<uint64_t>(1, (1 << 20) / block.size());
        for (uint64_t i = 0; i < per_chunk; i++)
            chunk += block;
        auto put = [fd](const char *p, size_t n) {
            while (n > 0) {
                ssize_t done = write(fd, p, n);
                if (done <= 0)
                    return false; // the reader is gone: the test reports why
                p += done;
                n -= static_cast<size_t>(done);
            }
            return true;
        };
        bool going = true;
        for (int round = 0; going && round < repeat; round++) {
            going = put(head.data(), head.size());
            for (uint64_t left = count; going && left > 0;) {
                uint64_t now = std::min(left, per_chunk);
                going = put(chunk.data(), now * block.size());
                left -= now;
            }
            going = going && put(tail.data(), tail.size());
        }
        close(fd);
    });
}

// Reads the FIFO at path to its end and checks that it held `pattern` over
// and over (any bytes, for an empty pattern); counts what it read and keeps
// its last bytes.
struct Drain {
    uint64_t bytes = 0;
    bool matched = true;
    std::string last;
    std::thread thread;
    void start(const std::string &path, const std::string &pattern)
    {
        thread = std::thread([this, path, pattern] {
            int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0)
                return;
            std::string expected;
            while (!pattern.empty() && expected.size() < (1 << 20) + pattern.size())
                expected += pattern;
            std::vector<char> buf(1 << 20);
            ssize_t n;
            while ((n = read(fd, buf.data(), buf.size())) > 0) {
                size_t got = static_cast<size_t>(n);
                if (!pattern.empty() &&
                    std::memcmp(buf.data(), expected.data() + bytes % pattern.size(), got) != 0)
                    matched = false;
                bytes += got;
                last = (last + std::string(buf.data() + got - std::min<size_t>(got, 64),
                                           std::min<size_t>(got, 64)));
                last = last.substr(last.size() - std::min<size_t>(last.size(), 64));
            }
            close(fd);
        });
    }
    // After the run: frees a reader still waiting for a writer, then waits.
    void finish(const std::string &path)
    {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        thread.join();
    }
};

class Huge : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN); // a writer whose reader died gets EPIPE
        ASSERT_EQ(mkfifo(s.path("feed").c_str(), 0600), 0);
    }
    Scratch s;
};

// Four GiB through standard input: the text comes out whole and in order,
// and memory stays small and flat.
TEST_F(Huge, GigabytesThroughAPipeInConstantMemory)
{
    const std::string block = "Text with <b>bold</b> &amp; &#65;&eacute; and more\r\n"
                              "<p class=\"lead\">\r\nsome &nbsp;words <a href=\"/x\">here</a>\n";
    const uint64_t count = (uint64_t{4} << 30) / block.size();
    const std::string text = Convert_by_bytes(block).text;
    ASSERT_EQ(mkfifo(s.path("result.out").c_str(), 0600), 0);
    Drain out;
    out.start(s.path("result.out"), text);
    std::thread feed = Feed(s.path("feed"), "", block, count, "");
    Result r = Run_program(MORVEL_PATH, s.dir, {"/dev/stdin"}, s.path("feed"), {}, true);
    feed.join();
    out.finish(s.path("result.out"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.bytes, count * text.size());
    EXPECT_TRUE(out.matched);
    Expect_small_memory(r);
    std::cout << "peak memory converting " << (count * block.size() >> 20)
              << " MiB from a pipe: " << r.peak_kib << " KiB\n";
}

// Line numbers past 2^31 and past 2^32 are listed right, item by item and
// by masks: a tag after 2^31 + 2 newlines, then lines of markup dense
// enough for the walk by masks, and as many again.
TEST_F(Huge, LineNumbersBeyondTwoToThe31AndThe32)
{
    const uint64_t newlines = (uint64_t{1} << 31) + 2;
    const int dense_lines = 20000; // 340 KiB: some real buffers
    std::string dense;
    for (int i = 0; i < dense_lines; i++)
        dense += "x<i>&amp;&zz;</i>\n";
    ASSERT_EQ(symlink("/dev/null", s.path("result.out").c_str()), 0);
    std::thread feed = Feed(s.path("feed"), "", std::string(4096, '\n'), newlines / 4096,
                            std::string(newlines % 4096, '\n') + "<b>" + dense, 2);
    Result r = Run_program(MORVEL_PATH, s.dir, {"-l", "/dev/stdin"}, s.path("feed"));
    feed.join();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string listing = s.read("html.out");
    std::string records, want;
    ASSERT_TRUE(Listing_records(listing, records));
    for (uint64_t line : {newlines + 1, 2 * newlines + dense_lines + 1}) {
        want += std::to_string(line) + " - <b>\n";
        for (uint64_t l = line; l < line + dense_lines; l++) {
            const std::string head = std::to_string(l) + " - ";
            want += head + "<i>\n" + head + "&amp\n" + head + "&zz\n" + head + "&zz;\n" + head +
                    "</i>\n";
        }
    }
    EXPECT_EQ(records.substr(0, 34), "2147483651 - <b>\n2147483651 - <i>\n");
    EXPECT_TRUE(records == want); // not printed: megabytes
}

// A bare '&' followed by 256 MiB without a ';' is one reference: memory stays
// bounded, the text after the ';' survives, and the listing shows the whole
// reference text once and its 49 stored characters once.
TEST_F(Huge, BareAmpersandBeforeMegabytes)
{
    const uint64_t length = uint64_t{256} << 20;
    std::thread feed = Feed(s.path("feed"), "&", std::string(1 << 16, 'a'), length >> 16, ";tail");
    Result r = Run_program(MORVEL_PATH, s.dir, {"/dev/stdin"}, s.path("feed"), {}, true);
    feed.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(s.read("result.out") == "tail"); // no 256 MiB in a failure message
    Expect_small_memory(r);

    ASSERT_EQ(mkfifo(s.path("html.out").c_str(), 0600), 0);
    Drain listing;
    listing.start(s.path("html.out"), ""); // counted only
    feed = Feed(s.path("feed"), "&", std::string(1 << 16, 'a'), length >> 16, ";tail");
    r = Run_program(MORVEL_PATH, s.dir, {"-l", "/dev/stdin"}, s.path("feed"), {}, true);
    feed.join();
    listing.finish(s.path("html.out"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(s.read("result.out") == "tail"); // no 256 MiB in a failure message
    Expect_small_memory(r);
    const uint64_t header =
        1 + 55 + 1 + 43 + std::strlen("Tags from /dev/stdin generated on ") + 24 + 1 + 1 + 55 + 1;
    const uint64_t records = (5 + length + 1) + (5 + 49 + 2); // "1 - &" ... "\n", then ";\n"
    EXPECT_EQ(listing.bytes, header + records);
    const std::string end = "aaa\n1 - &" + std::string(49, 'a') + ";\n";
    EXPECT_EQ(listing.last.substr(listing.last.size() - end.size()), end);
}

// Past 4 GiB, so 32-bit file offsets or counters anywhere fail it. One tag
// spans the file's hole, which reads as NUL bytes: the output is small.
TEST_F(Huge, SparseInputBeyondFourGiB)
{
    static_assert(sizeof(off_t) == 8, "the tests need 64-bit file offsets");
    const std::string head = "a\n<", tail = ">b\n";
    const off_t size = (off_t{4} << 30) + 4097;
    int fd = open(s.path("big.html").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ASSERT_EQ(close(fd), 0);
    Result r = Run_morvel(s.dir, {"big.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.read("result.out"), "a\nb\n");
}

} // namespace
