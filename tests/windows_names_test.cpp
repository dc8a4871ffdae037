// SPDX-License-Identifier: MIT
// What the Windows layer gives the open for a name, by length: the name as
// it is while it and what it resolves to are short, else the \\?\ form of
// the full name, which Windows without long paths enabled needs from 248
// characters on. Wine has no such limit, so no run of the program there
// shows it: the conversion is asked directly.
#include <gtest/gtest.h>

#include <string>
#include <windows.h>

// os_windows.cpp's: the name that the wide-character calls are given for
// a UTF-8 one, whose full form is long in the \\?\ form.
std::wstring Wide_path(const char *path);

namespace
{

const size_t Shortest_long = MAX_PATH - 12; // 248

// A relative name of `length` characters: directories of nine, then a
// file's name.
std::string Name_of_length(size_t length)
{
    std::string name;
    while (name.size() < length)
        name += name.size() % 10 == 9 ? '\\' : static_cast<char>('a' + name.size() % 10);
    if (name.back() == '\\')
        name.back() = 'z';
    return name;
}

std::wstring Wide(const std::string &ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring Current_directory()
{
    std::wstring dir(GetCurrentDirectoryW(0, nullptr), L'\0');
    dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), &dir[0]));
    if (dir.back() != L'\\')
        dir += L'\\';
    return dir;
}

// Names around the limit, by their own length and by their full form's:
// relative, through "..", with '/', from a drive's root and on a share.
TEST(WindowsNames, LongNamesGoInTheFullForm)
{
    const std::wstring dir = Current_directory();
    ASSERT_LT(dir.size(), Shortest_long - 20) << "the test needs a shorter current directory";
    for (size_t length = Shortest_long - 20; length <= MAX_PATH + 2; length++) {
        // Relative: the full form is the directory's and the name, and the
        // first of these lengths is that of the full form.
        for (size_t name_length : {length, length - dir.size()}) {
            const std::string name = Name_of_length(name_length);
            const std::wstring full = dir + Wide(name);
            const bool is_long = name.size() >= Shortest_long || full.size() >= Shortest_long;
            EXPECT_EQ(Wide_path(name.c_str()), is_long ? L"\\\\?\\" + full : Wide(name))
                << name.size() << " characters, " << full.size() << " in full";
            // The same file through a directory and back, and with '/'.
            std::string around = "sub\\..\\" + name, slashes = "./sub/../" + name;
            for (char &c : slashes)
                c = c == '\\' ? '/' : c;
            for (const std::string &other : {around, slashes}) {
                const bool other_long = other.size() >= Shortest_long || is_long;
                EXPECT_EQ(Wide_path(other.c_str()), other_long ? L"\\\\?\\" + full : Wide(other))
                    << other;
            }
        }
        const std::string rooted = "C:\\" + Name_of_length(length - 3);
        EXPECT_EQ(Wide_path(rooted.c_str()),
                  length >= Shortest_long ? L"\\\\?\\" + Wide(rooted) : Wide(rooted))
            << length << " characters from a drive's root";
        const std::string share = Name_of_length(length - 15);
        EXPECT_EQ(Wide_path(("\\\\server\\share\\" + share).c_str()),
                  length >= Shortest_long ? Wide("\\\\?\\UNC\\server\\share\\" + share)
                                          : Wide("\\\\server\\share\\" + share))
            << length << " characters on a share";
    }
}

// A name in the \\?\ form already goes as it is, at any length; one that is
// not UTF-8 names no file.
TEST(WindowsNames, NamesThatNeedNoConversion)
{
    for (size_t length : {size_t{20}, Shortest_long, size_t{400}}) {
        const std::string name = "\\\\?\\C:\\" + Name_of_length(length - 7);
        EXPECT_EQ(Wide_path(name.c_str()), Wide(name)) << length << " characters";
    }
    EXPECT_EQ(Wide_path("caf\xe9.html"), L"");
    EXPECT_EQ(Wide_path("caf\xc3\xa9.html"), L"caf\u00e9.html");
}

} // namespace
