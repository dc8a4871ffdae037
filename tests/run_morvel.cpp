// SPDX-License-Identifier: MIT
#include "run_morvel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char Banner_text[] = "Morvel HTML to text converter, version 1.0\n";

Scratch::Scratch()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/morvel-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir = buf.data();
}

Scratch::~Scratch()
{
    std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
        // Leaving a temporary directory behind is not worth failing a test.
    }
}

void Scratch::write(const std::string &name, const std::string &bytes) const
{
    std::ofstream f(path(name), std::ios::binary);
    f << bytes;
    if (!f)
        throw std::runtime_error("cannot write " + name);
}

std::string Scratch::read(const std::string &name) const
{
    std::ifstream f(path(name), std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Scratch::exists(const std::string &name) const
{
    struct stat st {
    };
    return lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> Scratch::files() const
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        throw std::runtime_error("cannot list " + dir);
    // readdir returns NULL both at the end and on an error: only errno tells
    // them apart, and a listing cut short must not pass for a short one.
    for (;;) {
        errno = 0;
        const dirent *e = readdir(d);
        if (e == nullptr)
            break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    const int error = errno;
    closedir(d);
    if (error != 0)
        throw std::runtime_error("cannot list " + dir + ": " + std::strerror(error));
    std::sort(names.begin(), names.end());
    return names;
}

static std::string Slurp(const std::string &file)
{
    std::ifstream f(file, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

Result Run_morvel(const std::string &dir, const std::vector<std::string> &args,
                  const std::string &stdin_path, const std::vector<std::string> &env)
{
    return Run_program(MORVEL_PATH, dir, args, stdin_path, env);
}

Result Run_program(const char *program, const std::string &dir,
                   const std::vector<std::string> &args, const std::string &stdin_path,
                   const std::vector<std::string> &env, bool watch_memory)
{
    // The captured streams live outside dir so they never count as its files.
    Scratch capture;
    std::string out_file = capture.path("stdout"), err_file = capture.path("stderr");
    std::vector<std::string> words;
#ifdef MORVEL_EMULATOR
    // A converter built for another machine runs under the tests' emulator.
    std::istringstream emulator(MORVEL_EMULATOR);
    for (std::string w; emulator >> w;)
        words.push_back(w);
#endif
    words.emplace_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv; // made before fork: the child only execs
    for (std::string &w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(stdin_path.c_str(), O_RDONLY);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    Result r;
    int wstatus = 0;
    if (watch_memory) {
        // The kernel keeps the high-water mark of the running program, so it
        // is read while it runs, once the forked copy of this process has
        // become the program.
        const std::string proc = "/proc/" + std::to_string(pid);
        char *real = realpath(program, nullptr);
        const std::string wanted = real != nullptr ? real : program;
        std::free(real);
        while (waitpid(pid, &wstatus, WNOHANG) == 0) {
            char exe[4096];
            ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
            if (n > 0 && std::string(exe, static_cast<size_t>(n)) == wanted) {
                std::ifstream f(proc + "/status");
                for (std::string line; std::getline(f, line);)
                    if (line.rfind("VmHWM:", 0) == 0)
                        r.peak_kib = std::max(r.peak_kib, std::stol(line.substr(6)));
            }
            usleep(10000);
        }
    } else {
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = Slurp(out_file);
    r.err = Slurp(err_file);
    return r;
}

std::string Difference(const std::string &got, const std::string &want)
{
    if (got == want)
        return "";
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        at++;
    return std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) +
           " were expected; they differ from byte " + std::to_string(at) + ": \"" +
           got.substr(at, 20) + "\" for \"" + want.substr(at, 20) + "\"";
}
