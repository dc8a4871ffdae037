// SPDX-License-Identifier: MIT
// Writes a deterministic HTML input for the benchmarks to standard output.
//   make_input typical|dense SIZE_MIB
// typical: a blog-like page, about three quarters of its bytes inside tags,
//          few references, LF line ends.
// dense:   a data table of short tags with many named and numeric
//          references, CR LF line ends.
// The same arguments always give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Builds an HTML page of an asked size from pseudo-random choices that repeat from run to run.
// main writes a fixed head, then fills a chunk with whole blocks or rows, writes it out and starts
// again until the size is reached. Both builders append to the caller's string and draw from one
// generator, whose whole state is this variable, so a draw added, dropped or moved can change
// everything after it.
static uint64_t State = 0x9E3779B97F4A7C15u;

// A xorshift step, then a remainder, giving 0 to n - 1. n must not be 0, and State must start
// nonzero, since shifts and XORs would keep a zero at zero for good.
static unsigned Pick(unsigned n)
{
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return static_cast<unsigned>(State % n);
}

template <size_t N> static const char *One_of(const char *const (&list)[N])
{
    return list[Pick(N)];
}

// Letters only, so a word fits in text, a URL or a quoted attribute without escaping.
static const char *const Words[] = {
    "the",    "of",      "and",     "converter", "streaming", "text",  "markup", "line",
    "page",   "reader",  "file",    "output",    "quickly",   "every", "byte",   "table",
    "simple", "careful", "archive", "section",   "a",         "to",    "in",     "is",
    "with",   "plain",   "tool",    "console",   "user",      "works"};

// One draw a word, with spaces only between them; a count of 0 adds nothing and draws nothing.
static void Add_words(std::string &s, unsigned count)
{
    for (unsigned i = 0; i < count; i++) {
        if (i > 0)
            s += ' ';
        s += One_of(Words);
    }
}

static void Typical_block(std::string &s, unsigned id)
{
    static const char *const Classes[] = {"post", "entry", "article-body", "card", "content"};
    static const char *const Inline[] = {"em", "strong", "code", "span class=\"hl\""};
    s += "<div class=\"";
    s += One_of(Classes);
    s += "\" id=\"post-" + std::to_string(id) + "\" data-index=\"" + std::to_string(id % 97) +
         "\">\n";
    s += "  <h2 class=\"post-title\"><a href=\"https://www.example.org/2026/12/";
    Add_words(s, 1);
    s += "-" + std::to_string(id) + ".html\" rel=\"bookmark\" title=\"Permanent link\">";
    Add_words(s, 2 + Pick(3));
    s += "</a></h2>\n";
    // One draw to a statement, here and below: two in one expression could be evaluated in either
    // order, and the bytes would then depend on the compiler.
    s += "  <div class=\"post-meta\"><span class=\"date\">December " +
         std::to_string(1 + Pick(31)) + ", 2026</span>";
    s += Pick(4) == 0 ? " &middot; " : " ";
    s += "<a class=\"author\" href=\"/author/";
    Add_words(s, 1);
    s += "/\">";
    Add_words(s, 1);
    s += "</a></div>\n";
    unsigned paragraphs = 1 + Pick(3);
    for (unsigned p = 0; p < paragraphs; p++) {
        s += "  <p class=\"text\">";
        Add_words(s, 6 + Pick(8));
        s += " <a href=\"https://www.example.org/wiki/";
        Add_words(s, 1);
        s += "_" + std::to_string(Pick(1000)) + "\" class=\"internal\" title=\"";
        Add_words(s, 2);
        s += "\">";
        Add_words(s, 1 + Pick(2));
        s += "</a> ";
        if (Pick(8) == 0)
            s += "&amp; ";
        s += "<";
        const char *tag = One_of(Inline);
        s += tag;
        s += ">";
        Add_words(s, 1 + Pick(3));
        s += "</";
        // The end tag takes the name without attributes: the span entry is cut at its space to
        // "span", while "em" has none and stays whole.
        s += std::string(tag, std::strcspn(tag, " "));
        s += ">";
        if (Pick(16) == 0)
            s += " &copy;";
        s += ".</p>\n";
    }
    s += "  <ul class=\"tags\">";
    unsigned tags = 1 + Pick(3);
    for (unsigned t = 0; t < tags; t++) {
        s += "<li class=\"tag\"><a href=\"/tag/";
        Add_words(s, 1);
        s += "/\" rel=\"tag\">";
        Add_words(s, 1);
        s += "</a></li>";
    }
    s += "</ul>\n</div>\n";
}

static void Dense_row(std::string &s, unsigned id)
{
    static const char *const Named[] = {"&eacute;", "&lt;",   "&gt;",   "&amp;",   "&copy;",
                                        "&nbsp;",   "&quot;", "&auml;", "&szlig;", "&mdash;"};
    static const char *const Cells[] = {"td", "th", "b", "i", "em", "tt"};
    s += "<tr>";
    unsigned cells = 3 + Pick(4);
    for (unsigned c = 0; c < cells; c++) {
        const char *cell = One_of(Cells);
        s += "<";
        s += cell;
        s += ">";
        unsigned parts = 1 + Pick(3);
        // The parts follow each other with no separator, so a reference may touch a word or a
        // number.
        for (unsigned p = 0; p < parts; p++) {
            switch (Pick(4)) {
            case 0:
                s += One_of(Words);
                break;
            case 1:
                s += One_of(Named);
                break;
            case 2:
                // Codes 32 to 255, so no reference names a control character below the space.
                s += "&#" + std::to_string(32 + Pick(224)) + ";";
                break;
            default:
                // The remainder is taken before p is added: id 1999 with p 2 gives 1001.
                s += std::to_string(id % 1000 + p);
                break;
            }
        }
        s += "</";
        s += cell;
        s += ">";
    }
    s += Pick(3) == 0 ? "<br>" : "";
    s += "</tr>\r\n";
}

int main(int argc, char *argv[])
{
    if (argc != 3 || (std::strcmp(argv[1], "typical") != 0 && std::strcmp(argv[1], "dense") != 0)) {
        std::fprintf(stderr, "Usage: %s typical|dense SIZE_MIB\n", argv[0]);
        return 2;
    }
    bool dense = std::strcmp(argv[1], "dense") == 0;
    // MiB to bytes: 2 becomes 2097152. An argument that is no number gives 0, and then only the
    // head is written.
    uint64_t want = std::strtoull(argv[2], nullptr, 10) << 20;
    std::string chunk;
    uint64_t written = 0;
    unsigned id = 0;
    const char *head =
        dense ? "<html><body><table>\r\n" : "<html>\n<head><title>Bench</title></head>\n<body>\n";
    std::fputs(head, stdout);
    // The head counts towards the size.
    written += std::strlen(head);
    while (written < want) {
        chunk.clear();
        while (chunk.size() < 65536)
            dense ? Dense_row(chunk, id++) : Typical_block(chunk, id++);
        // The last chunk is cut to land exactly on the size, so the page may end inside a tag.
        // written is below want here, so the difference cannot wrap.
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), want - written));
        if (std::fwrite(chunk.data(), 1, n, stdout) != n)
            return 1;
        written += n;
    }
    // Bytes may still sit in stdio's buffer, so a failed write may show only at this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
