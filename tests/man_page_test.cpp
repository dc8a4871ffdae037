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

// The page's source with its font changes and escapes taken out, as the
// words stand for a reader.
std::string Page_words()
{
    std::string page = Read_file(PROJECT_DIR "/doc/morvel.1");
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP]|\\&|\\c)"), "");
    return std::regex_replace(page, std::regex(R"(\\-)"), "-");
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
    std::istringstream lines(std::regex_replace(section[1].str(), std::regex(R"(\\-)"), "-"));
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
