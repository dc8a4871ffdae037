// SPDX-License-Identifier: MIT
// What the platforms share; run_morvel_posix.cpp and run_morvel_windows.cpp
// hold the rest.
#include "run_morvel.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Holds the platform-neutral half of running the converter and examining its files. Files are
// moved as raw bytes, and Scratch::text alone undoes the platform's line ends, steered by
// Line_end. Both Run_morvel overloads only fill in arguments for Run_program, which does the
// actual run.
const char Banner_text[] = "Morvel HTML to text converter, version 1.0\n";

void Scratch::write(const std::string &name, const std::string &bytes) const
{
    std::ofstream f(File_path(path(name)), std::ios::binary);
    f << bytes;
    if (!f)
        throw std::runtime_error("cannot write " + name);
}

std::string Scratch::read(const std::string &name) const
{
    std::ifstream f(File_path(path(name)), std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// On a platform whose line end is CR LF every newline must have come out as
// CR LF: a lone LF fails, and each CR LF reads back as the LF it was.
std::string Scratch::text(const std::string &name) const
{
    std::string raw = read(name);
    if (Line_end[0] != '\r')
        return raw;
    std::string lf;
    for (size_t i = 0; i < raw.size(); i++) {
        // Drops a CR only before an LF, so a stray CR stays visible. The LF check looks back into
        // raw, since lf no longer has the CR.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            throw std::runtime_error(name + ": a newline without its CR at byte " +
                                     std::to_string(i));
        lf += raw[i];
    }
    return lf;
}

std::string Slurp(const std::string &file)
{
    // A missing file yields no bytes and no exception, so unlike Scratch::read it cannot be told
    // from an empty one.
    std::ifstream f(File_path(file), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

Result Run_morvel(const std::string &dir, const std::vector<std::string> &args,
                  const std::string &stdin_path, const std::vector<std::string> &env)
{
    return Run_program(MORVEL_PATH, dir, args, stdin_path, env);
}

Streams Closed_descriptors(unsigned closed, std::string &what)
{
    Streams streams;
    what = "closed:";
    for (int fd = 0; fd < 3; fd++) {
        // Bit fd decides: closed = 5 is binary 101, so 0 and 2 are closed and 1 stays open.
        streams.closed[fd] = (closed >> fd & 1) != 0;
        what += streams.closed[fd] ? " " + std::to_string(fd) : "";
    }
    return streams;
}

Result Run_morvel(const std::string &dir, const std::vector<std::string> &args,
                  const Streams &streams)
{
    return Run_program(MORVEL_PATH, dir, args, "/dev/null", {}, false, streams);
}

std::string Difference(const std::string &got, const std::string &want)
{
    if (got == want)
        return "";
    // When one string is a prefix of the other, at stops at the shorter length, where substr still
    // validly gives "". For "abc" against "abd" it stops at 2 and quotes "c" for "d".
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        at++;
    return std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) +
           " were expected; they differ from byte " + std::to_string(at) + ": \"" +
           got.substr(at, 20) + "\" for \"" + want.substr(at, 20) + "\"";
}
