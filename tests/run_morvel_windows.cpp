// SPDX-License-Identifier: MIT
// Scratch directories and runs of the converter on Windows: names are
// UTF-8 here as in the converter, and go to the wide-character calls.
#include "run_morvel.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

const char Line_end[] = "\r\n";

static std::wstring Wide(const std::string &s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

static std::string Narrow(const std::wstring &w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr,
                        nullptr);
    return s;
}

// What went wrong, in the system's words.
static std::string Last_error(const std::string &what)
{
    DWORD code = GetLastError();
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    return what + ": error " + std::to_string(code) + " " + text;
}

// The scratch paths are absolute: past 260 characters they need the form
// that begins \\?\ and takes backslashes only.
std::filesystem::path File_path(const std::string &name)
{
    std::wstring w = Wide(name);
    if (w.size() < MAX_PATH - 12)
        return w;
    std::replace(w.begin(), w.end(), L'/', L'\\');
    return L"\\\\?\\" + w;
}

Scratch::Scratch()
{
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH)
        throw std::runtime_error(Last_error("GetTempPath"));
    static unsigned made = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::wstring name = std::wstring(tmp, n) + L"morvel-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
        if (CreateDirectoryW(name.c_str(), nullptr) != 0) {
            dir = Narrow(name);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error(Last_error("cannot make a scratch directory"));
}

Scratch::~Scratch()
{
    std::error_code ignored; // leaving a directory behind is not worth failing a test
    std::filesystem::remove_all(File_path(dir), ignored);
}

bool Scratch::exists(const std::string &name) const
{
    return GetFileAttributesW(File_path(path(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Scratch::make_dir(const std::string &name) const
{
    if (CreateDirectoryW(File_path(path(name)).c_str(), nullptr) == 0)
        throw std::runtime_error(Last_error("cannot make " + name));
}

void Scratch::hard_link(const std::string &name, const std::string &link_name) const
{
    if (CreateHardLinkW(File_path(path(link_name)).c_str(), File_path(path(name)).c_str(),
                        nullptr) == 0)
        throw std::runtime_error(Last_error("cannot link " + link_name));
}

std::vector<std::string> Scratch::files() const
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(File_path(dir)))
        names.push_back(Narrow(e.path().filename().wstring()));
    std::sort(names.begin(), names.end());
    return names;
}

// One word of a command line as the C runtime splits it again: quoted,
// with the backslashes before a quote doubled.
static std::wstring Quoted(const std::wstring &word)
{
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

// For reading, or for writing as created empty, or as it is (existing).
enum Access { Read, Create, Existing };

static HANDLE Inheritable(const std::string &name, Access access)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileW(File_path(name == "/dev/null" ? "NUL" : name).c_str(),
                           access == Read ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           access == Create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error(Last_error("cannot open " + name));
    return h;
}

Result Run_program(const char *program, const std::string &dir,
                   const std::vector<std::string> &args, const std::string &stdin_path,
                   const std::vector<std::string> &env, bool watch_memory, const Streams &streams)
{
    if (streams.out == Output::Terminal)
        throw std::runtime_error("no terminal to read back here");
    // The captured streams live outside dir so they never count as its files.
    Scratch capture;
    std::string out_file = capture.path("stdout"), err_file = capture.path("stderr");
    std::wstring command = Quoted(Wide(program));
    for (const std::string &a : args)
        command += L" " + Quoted(Wide(a));
    // The child inherits this process's environment, with env's settings
    // made here for the while.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const std::string &e : env) {
        std::wstring w = Wide(e);
        size_t eq = w.find(L'=');
        std::wstring name = w.substr(0, eq), old(32767, L'\0');
        DWORD n = GetEnvironmentVariableW(name.c_str(), &old[0], 32767);
        saved.emplace_back(name, n > 0 ? old.substr(0, n) : L"");
        SetEnvironmentVariableW(name.c_str(), w.substr(eq + 1).c_str());
    }
    HANDLE in = Inheritable(stdin_path, Read), out = nullptr, err = Inheritable(err_file, Create);
    HANDLE pipe_reader = nullptr;
    if (streams.out == Output::File) {
        out = streams.out_file.empty() ? Inheritable(out_file, Create)
                                       : Inheritable(streams.out_file, Existing);
    } else {
        // Only the writing end is inherited; a broken pipe's reading end is
        // closed before the program can write.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (CreatePipe(&pipe_reader, &out, &inherit, 0) == 0)
            throw std::runtime_error(Last_error("cannot make a pipe"));
        SetHandleInformation(pipe_reader, HANDLE_FLAG_INHERIT, 0);
        if (streams.out == Output::Broken_pipe) {
            CloseHandle(pipe_reader);
            pipe_reader = nullptr;
        }
    }
    // A closed descriptor here is a process started with no handle for it,
    // as a program without a console starts one.
    HANDLE given[3] = {in, out, err};
    for (int fd = 0; fd < 3; fd++)
        if (streams.closed[fd])
            given[fd] = nullptr;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = given[0];
    si.hStdOutput = given[1];
    si.hStdError = given[2];
    PROCESS_INFORMATION pi{};
    std::wstring program_name = Wide(program), directory = Wide(dir);
    // Wine now and then fails a start it makes again at once (ERROR_INTERNAL_ERROR,
    // under load): that is tried again, a few times; any other failure is final.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5 && !started; attempt++) {
        started = CreateProcessW(program_name.c_str(), &command[0], nullptr, nullptr, TRUE, 0,
                                 nullptr, directory.c_str(), &si, &pi);
        if (started || GetLastError() != ERROR_INTERNAL_ERROR)
            break;
        std::cerr << "wine could not start " << program << " (ERROR_INTERNAL_ERROR): again\n";
    }
    std::string why = started ? "" : Last_error("cannot start " + std::string(program));
    for (const auto &[name, value] : saved)
        SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        if (pipe_reader != nullptr)
            CloseHandle(pipe_reader);
        throw std::runtime_error(why);
    }
    Result r;
    if (pipe_reader != nullptr) { // read to its end, when the program has closed it
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(pipe_reader, buf, sizeof buf, &n, nullptr) != 0 && n > 0)
            r.out.append(buf, n);
        CloseHandle(pipe_reader);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.status = static_cast<int>(code);
    if (watch_memory) {
        PROCESS_MEMORY_COUNTERS m{};
        if (K32GetProcessMemoryInfo(pi.hProcess, &m, sizeof m) != 0)
            r.peak_kib = static_cast<long>(m.PeakWorkingSetSize / 1024);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (streams.out == Output::File)
        r.out = Slurp(out_file);
    r.err = Slurp(err_file);
    return r;
}
