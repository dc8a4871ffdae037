// SPDX-License-Identifier: MIT
// The man page documents every message morvel can print. The messages are
// read out of the sources, so a new or reworded one fails here until the
// page says it too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace
{

std::string Read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The literals that are whole lines for the user: they begin with a capital
// letter and end in a newline. "%s" is the program's name.
std::set<std::string> Messages()
{
    const std::regex literal(R"re("([A-Z](?:[^"\\]|\\.)*)\\n")re");
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(PROJECT_DIR "/src")) {
        std::string code = Read_file(entry.path());
        for (std::sregex_iterator m(code.begin(), code.end(), literal), end; m != end; ++m)
            found.insert(std::regex_replace((*m)[1].str(), std::regex("%s"), "morvel"));
    }
    return found;
}

// Page source with its font changes and escapes taken out, as the words
// stand for a reader. By hand, not by std::regex: in the sanitizer build
// regex_replace turned each \- into nothing (GCC 12, with LTO).
std::string Unescaped(const std::string &page)
{
    std::string words;
    for (size_t i = 0; i < page.size(); i++) {
        if (page[i] != '\\' || i + 1 == page.size()) {
            words += page[i];
        } else if (page[i + 1] == 'f' && i + 2 < page.size() &&
                   std::string("BIRP").find(page[i + 2]) != std::string::npos) {
            i += 2;
        } else if (page[i + 1] == '&' || page[i + 1] == 'c') {
            i += 1;
        } else if (page[i + 1] == '-') {
            words += '-';
            i += 1;
        } else {
            words += page[i];
        }
    }
    return words;
}

std::string Page_words()
{
    return Unescaped(Read_file(PROJECT_DIR "/doc/morvel.1"));
}

TEST(ManPage, DocumentsEveryMessage)
{
    const std::set<std::string> messages = Messages();
    // The messages come from two places: literals passed on, and the banner.
    ASSERT_EQ(messages.count("Usage: morvel [-l] HTML file"), 1u);
    ASSERT_EQ(messages.count("Morvel HTML to text converter, version 1.0"), 1u);
    const std::string page = Page_words();
    for (const std::string &message : messages)
        EXPECT_NE(page.find(message), std::string::npos) << "not in the man page: " << message;
}

// The synopsis is spelled as the usage text spells it, in the man page and
// in the README.
TEST(ManPage, SynopsisIsTheUsageText)
{
    const std::string usage = "morvel [-l] HTML file";
    ASSERT_EQ(Messages().count("Usage: " + usage), 1u);
    std::smatch section;
    const std::string page = Read_file(PROJECT_DIR "/doc/morvel.1");
    ASSERT_TRUE(std::regex_search(page, section, std::regex(R"(\n\.SH SYNOPSIS\n([^]*?)\n\.SH )")));
    // Each line is a font macro: .B and .I join their words with blanks, the
    // alternating ones (.RB and the like) join them with none.
    std::istringstream lines(Unescaped(section[1].str()));
    std::string synopsis, line;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(\.([BIR]{1,2}) (.*))"))) << line;
        const char *between = m[1].length() == 2 ? "" : " ";
        std::string words = std::regex_replace(m[2].str(), std::regex(" +"), between);
        synopsis += (synopsis.empty() ? "" : " ") + std::regex_replace(words, std::regex("\""), "");
    }
    EXPECT_EQ(synopsis, usage);
    EXPECT_NE(Read_file(PROJECT_DIR "/README.md").find("\n    " + usage + "\n"), std::string::npos)
        << "the README's Usage does not show: " << usage;
}

} // namespace
