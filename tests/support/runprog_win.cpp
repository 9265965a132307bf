// Starting a program on Windows: CreateProcessW with pipes for the three
// standard streams, each pipe served by a thread of its own so that neither
// side waits for the other.
#include "tests/support/runprog.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace qp::test {
namespace {

// The tests run in directories of their own; the programs' paths are made
// whole while the current directory is still the build's.
const std::string qpstpath = std::filesystem::absolute(QPST_EXE).string();
const std::string qpstcfgpath = std::filesystem::absolute(QPSTCFG_EXE).string();
const std::string qpstinpath = std::filesystem::absolute(QPSTIN_EXE).string();

std::wstring wide(const std::string& s) { return std::filesystem::path(s).wstring(); }

// One argument as the C runtime of the started program splits it again.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"')
            q.append(2 * slashes + 1, L'\\');
        else
            q.append(slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(2 * slashes, L'\\');
    q += L'"';
    return q;
}

std::wstring upper(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return s;
}

std::wstring varname(const std::wstring& entry) { return upper(entry.substr(0, entry.find(L'=', 1))); }

// The environment block: ours, with env's entries put in, LC_ALL=C.UTF-8 as
// on POSIX unless env sets it, and no QPST_LOG unless env sets it.
std::wstring environment(const std::vector<std::string>& env) {
    std::vector<std::wstring> extra;
    bool haslc = false;
    for (const std::string& e : env) {
        extra.push_back(wide(e));
        haslc |= varname(extra.back()) == L"LC_ALL";
    }
    if (!haslc) extra.push_back(L"LC_ALL=C.UTF-8");
    std::wstring block;
    wchar_t* own = ::GetEnvironmentStringsW();
    for (const wchar_t* e = own; e && *e; e += std::wcslen(e) + 1) {
        std::wstring entry = e;
        bool overridden = false;
        for (const std::wstring& x : extra) overridden |= varname(x) == varname(entry);
        // A log the tester keeps for their own runs is no place for the tests'.
        if (!overridden && varname(entry) != L"QPST_LOG") block += entry + L'\0';
    }
    if (own) ::FreeEnvironmentStringsW(own);
    for (const std::wstring& x : extra) block += x + L'\0';
    block += L'\0';
    return block;
}

struct pipeends {
    HANDLE read = nullptr, write = nullptr;
    // childreads: the child gets the read end (standard input).
    explicit pipeends(bool childreads) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!::CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("CreatePipe failed");
        ::SetHandleInformation(childreads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
    static void close(HANDLE& h) {
        if (h) ::CloseHandle(h);
        h = nullptr;
    }
    ~pipeends() {
        close(read);
        close(write);
    }
};

// Text as a program reads it in text mode: CR LF as LF.
std::string lineends(const std::string& text) {
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return lf;
}

void drain(HANDLE h, std::string& into) {
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) into.append(buf, got);
}

}  // namespace

std::string qpstexe() { return qpstpath; }
std::string qpstcfgexe() { return qpstcfgpath; }
std::string qpstinexe() { return qpstinpath; }

ran runprog(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& input, const std::vector<std::string>& env) {
    pipeends inp(true), outp(false), errp(false);

    std::wstring cmdline = quoted(wide(exe));
    for (const std::string& a : args) cmdline += L' ' + quoted(wide(a));
    std::wstring envblock = environment(env);
    std::wstring wexe = wide(exe), wcwd = wide(cwd);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inp.read;
    si.hStdOutput = outp.write;
    si.hStdError = errp.write;
    PROCESS_INFORMATION pi{};
    // Under wine on a loaded machine a start now and then fails with
    // ERROR_INTERNAL_ERROR and goes through when tried again; any other
    // failure, or that one five times, ends the test.
    for (int tries = 1;; ++tries) {
        if (::CreateProcessW(wexe.c_str(), cmdline.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, envblock.data(), wcwd.c_str(), &si, &pi))
            break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR || tries == 5)
            throw std::runtime_error("cannot start " + exe + ": error " + std::to_string(error));
        ::Sleep(200);
    }
    pipeends::close(inp.read);
    pipeends::close(outp.write);
    pipeends::close(errp.write);

    ran r;
    std::thread outreader(drain, outp.read, std::ref(r.rawout));
    std::thread errreader(drain, errp.read, std::ref(r.err));
    std::size_t fed = 0;
    while (fed < input.size()) {
        DWORD w = 0;
        DWORD chunk = static_cast<DWORD>(input.size() - fed > 65536 ? 65536 : input.size() - fed);
        if (!::WriteFile(inp.write, input.data() + fed, chunk, &w, nullptr)) break;  // it stopped reading
        fed += w;
    }
    pipeends::close(inp.write);
    outreader.join();
    errreader.join();

    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    // An exception that ended the program shows as its NTSTATUS code.
    r.status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    r.out = lineends(r.rawout);
    r.err = lineends(r.err);
    return r;
}

}  // namespace qp::test
