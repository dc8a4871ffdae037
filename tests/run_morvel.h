// SPDX-License-Identifier: MIT
// Runs the built converter as a user would: in a fresh directory of its own,
// with its outputs read back as bytes.
#ifndef RUN_MORVEL_H
#define RUN_MORVEL_H

#include <filesystem>
#include <string>
#include <vector>

// The platform's text line end: what every newline of the outputs becomes.
extern const char Line_end[];
// A UTF-8 name as the platform's file calls take it, whatever its length.
std::filesystem::path File_path(const std::string &name);
std::string Slurp(const std::string &file); // "" when missing

struct Result {
    int status = -1;   // exit status, or 128 + signal
    std::string out;   // standard output
    std::string err;   // standard error
    long peak_kib = 0; // its peak memory, when watched
};

// A temporary directory, removed with everything in it on destruction.
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const; // throws when missing
    // An output of the converter with its line ends made LF (throws when
    // one is not the platform's): what the tests' tables expect.
    std::string text(const std::string &name) const;
    void make_dir(const std::string &name) const;
    void hard_link(const std::string &name, const std::string &link_name) const;
    bool exists(const std::string &name) const; // lstat: links count
    std::vector<std::string> files() const;     // sorted names in the directory
    std::string dir;
};

// The standard streams of a run, where a test is about them. Standard
// output is a file (captured, or out_file opened as it is, not emptied), a
// pipe read back, a pipe whose reading end is closed, or a terminal read
// back (POSIX); standard error is captured.
enum class Output { File, Pipe, Broken_pipe, Terminal };
struct Streams {
    Output out = Output::File;
    std::string out_file;
    bool closed[3] = {};          // 0, 1, 2 left closed (on Windows: given no handle)
    bool sigpipe_ignored = false; // POSIX: as the caller's disposition, inherited
};
// Descriptor k left closed where bit k of `closed` is set; `what` names
// them for a trace ("closed: 0 2").
Streams Closed_descriptors(unsigned closed, std::string &what);

// Runs morvel with the given arguments (argv[1] on) in dir. stdin_path, when
// set, is opened as standard input; otherwise it is /dev/null (NUL on
// Windows).
Result Run_morvel(const std::string &dir, const std::vector<std::string> &args,
                  const std::string &stdin_path = "/dev/null",
                  const std::vector<std::string> &env = {});
Result Run_morvel(const std::string &dir, const std::vector<std::string> &args,
                  const Streams &streams);

// The same for another build of the converter; with watch_memory, the peak
// memory of the running program is sampled into the result.
Result Run_program(const char *program, const std::string &dir,
                   const std::vector<std::string> &args,
                   const std::string &stdin_path = "/dev/null",
                   const std::vector<std::string> &env = {}, bool watch_memory = false,
                   const Streams &streams = {});

extern const char Banner_text[];

// "" when the two are equal, else their sizes and where they part: for
// outputs too big to print whole.
std::string Difference(const std::string &got, const std::string &want);

#endif
