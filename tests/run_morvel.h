// SPDX-License-Identifier: MIT
// Runs the built converter as a user would: in a fresh directory of its own,
// with its outputs read back as bytes.
#ifndef RUN_MORVEL_H
#define RUN_MORVEL_H

#include <string>
#include <vector>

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
    bool exists(const std::string &name) const;      // lstat: links count
    std::vector<std::string> files() const;          // sorted names in the directory
    std::string dir;
};

// Runs morvel with the given arguments (argv[1] on) in dir. stdin_path, when
// set, is opened as standard input; otherwise it is /dev/null.
Result Run_morvel(const std::string &dir, const std::vector<std::string> &args,
                  const std::string &stdin_path = "/dev/null",
                  const std::vector<std::string> &env = {});

// The same for another build of the converter; with watch_memory, the peak
// memory of the running program is sampled into the result.
Result Run_program(const char *program, const std::string &dir,
                   const std::vector<std::string> &args,
                   const std::string &stdin_path = "/dev/null",
                   const std::vector<std::string> &env = {}, bool watch_memory = false);

extern const char Banner_text[];

// "" when the two are equal, else their sizes and where they part: for
// outputs too big to print whole.
std::string Difference(const std::string &got, const std::string &want);

#endif
