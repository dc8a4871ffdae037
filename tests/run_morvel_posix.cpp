// SPDX-License-Identifier: MIT
// Scratch directories and runs of the converter on POSIX systems.
#include "run_morvel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::string_literals;

const char Line_end[] = "\n";

std::filesystem::path File_path(const std::string &name)
{
    return name;
}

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

bool Scratch::exists(const std::string &name) const
{
    struct stat st {
    };
    return lstat(path(name).c_str(), &st) == 0;
}

void Scratch::make_dir(const std::string &name) const
{
    if (mkdir(path(name).c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + name + ": " + std::strerror(errno));
}

void Scratch::hard_link(const std::string &name, const std::string &link_name) const
{
    if (link(path(name).c_str(), path(link_name).c_str()) != 0)
        throw std::runtime_error("cannot link " + link_name + ": " + std::strerror(errno));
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

// A terminal for standard output: its controlling side, with the output
// processing off so that what it reads back are the bytes written.
static int Open_terminal(std::string &name)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr ||
        tcgetattr(master, &t) != 0)
        throw std::runtime_error("cannot open a terminal: "s + std::strerror(errno));
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(master, TCSANOW, &t);
    name = ptsname(master);
    return master;
}

// What a pipe or a terminal gives until its writing side is closed (a
// terminal then fails a read instead of ending), and it closed.
static std::string Drain(int fd)
{
    std::string got;
    if (fd < 0)
        return got;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    close(fd);
    return got;
}

Result Run_program(const char *program, const std::string &dir,
                   const std::vector<std::string> &args, const std::string &stdin_path,
                   const std::vector<std::string> &env, bool watch_memory, const Streams &streams)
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
    // A broken pipe's reading end is closed before the program can write.
    const bool piped = streams.out == Output::Pipe || streams.out == Output::Broken_pipe;
    int pipe_end[2] = {-1, -1};
    if (piped && pipe2(pipe_end, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    if (streams.out == Output::Broken_pipe) {
        close(pipe_end[0]);
        pipe_end[0] = -1;
    }
    std::string terminal;
    int master = streams.out == Output::Terminal ? Open_terminal(terminal) : -1;
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        int out = piped         ? pipe_end[1]
                  : master >= 0 ? open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)
                  : !streams.out_file.empty()
                      ? open(streams.out_file.c_str(), O_WRONLY | O_CLOEXEC)
                      : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 0; fd < 3; fd++)
            if (streams.closed[fd])
                close(fd);
        signal(SIGPIPE, streams.sigpipe_ignored ? SIG_IGN : SIG_DFL);
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    Result r;
    if (piped) {
        close(pipe_end[1]);
        r.out = Drain(pipe_end[0]);
    }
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
    if (master >= 0)
        r.out = Drain(master);
    else if (!piped)
        r.out = Slurp(out_file);
    r.err = Slurp(err_file);
    return r;
}
