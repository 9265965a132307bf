// The floor for an export run: the least work a program can ask of the
// operating system to make the same netmail files from the same message
// base with the same care as qpst.  It reads the header file in large
// chunks, finds the highest *.msg number in the netmail directory once, and
// for each message of board 1 to an address writes the file whole under a
// temporary name, makes it durable (fsync), names the record and the file
// in a journal (a line, fsync), gives it its number without replacing
// anything, makes the name durable (fsync of the directory) and marks the
// record; the marks are made durable at the end, and the journal goes.
//
// Being the reference for what the operating system costs, it calls POSIX
// directly, keeps no screen, no log, no lock and no checks beyond what its
// own work needs, and is not part of the product.
//
//   qpst_floor NETMAIL-DIRECTORY MAIL-DIRECTORY
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t recsize = 187, blocksize = 256, chunk = 64 * 1024;

bool isdigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The number of a name N.msg (any case), or 0.
long msgnumber(const char* name) {
    long n = 0;
    const char* p = name;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) n = n * 10 + (*p - '0');
    if (p == name || strcasecmp(p, ".msg") != 0) return 0;
    return n;
}

// The text of a length-prefixed field of `capacity` characters.
std::string field(const unsigned char* f, std::size_t capacity) {
    std::size_t n = f[0] < capacity ? f[0] : capacity;
    std::string s;
    for (std::size_t i = 1; i <= n && f[i] != 0; ++i) s += static_cast<char>(f[i]);
    return s;
}

[[noreturn]] void die(const char* what) {
    std::perror(what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qpst_floor NETMAIL-DIRECTORY MAIL-DIRECTORY\n");
        return 2;
    }
    const std::string net = argv[1], mail = argv[2];
    int hdrfile = ::open((mail + "/msghdr.bbs").c_str(), O_RDWR);
    int txtfile = ::open((mail + "/msgtxt.bbs").c_str(), O_RDONLY);
    int dirfd = ::open(net.c_str(), O_RDONLY | O_DIRECTORY);
    if (hdrfile < 0 || txtfile < 0 || dirfd < 0) die("open");
    const std::string journalpath = mail + "/floor.jnl";
    int journal = -1;

    long next = 1;
    if (DIR* d = ::opendir(net.c_str())) {
        while (dirent* e = ::readdir(d))
            if (long n = msgnumber(e->d_name); n > next) next = n;
        ::closedir(d);
    }
    ++next;

    std::vector<unsigned char> buf(chunk), text;
    std::size_t have = 0, at = 0;
    long long bufstart = 0;
    const std::string tmp = net + "/.floor.tmp";
    for (;;) {
        if (have - at < recsize) {
            std::memmove(buf.data(), buf.data() + at, have - at);
            bufstart += static_cast<long long>(at);
            have -= at;
            at = 0;
            ssize_t got = ::read(hdrfile, buf.data() + have, buf.size() - have);
            if (got < 0) die("read");
            have += static_cast<std::size_t>(got);
            if (have < recsize) break;
        }
        const unsigned char* rec = buf.data() + at;
        const long long recstart = bufstart + static_cast<long long>(at);
        at += recsize;
        if (rec[26] != 1 || (rec[24] & 1)) continue;
        const std::string whoto = field(rec + 42, 35);
        const std::size_t sign = whoto.find('@');
        if (sign == std::string::npos || sign + 1 >= whoto.size() || !isdigit(static_cast<unsigned char>(whoto[sign + 1])))
            continue;

        // The header, the control lines and the text, written at once.
        std::string file(190, '\0');
        const std::string from = field(rec + 78, 35), subj = field(rec + 114, 72);
        std::memcpy(&file[0], from.data(), from.size());
        std::memcpy(&file[36], whoto.data(), sign);
        std::memcpy(&file[72], subj.data(), subj.size());
        file += "\x01INTL " + whoto.substr(sign + 1) + " 3:4600/17\r\x01MSGID: 3:4600/17@QPST-NET " +
                std::to_string(next) + "\r";
        const std::size_t start = static_cast<std::size_t>(rec[8] | (rec[9] << 8));
        const std::size_t blocks = static_cast<std::size_t>(rec[10] | (rec[11] << 8));
        text.resize(blocks * blocksize);
        ssize_t got = ::pread(txtfile, text.data(), text.size(), static_cast<off_t>(start * blocksize));
        if (got < 0) die("pread");
        for (std::size_t b = 0; b + blocksize <= static_cast<std::size_t>(got); b += blocksize)
            file += field(text.data() + b, 255);

        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) die("create");
        if (::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) die("write");
        if (::fsync(fd) != 0) die("fsync");
        if (::close(fd) != 0) die("close");
        const std::string name = net + "/" + std::to_string(next++) + ".msg";
        if (journal < 0) {
            journal = ::open(journalpath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0666);
            if (journal < 0) die("create journal");
        }
        const std::string line = std::to_string(recstart) + " " + tmp + " " + name + "\n";
        if (::write(journal, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(journal) != 0)
            die("journal");
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) die("rename");
        if (::fsync(dirfd) != 0) die("fsync directory");
        const unsigned char mark = 0x49;
        if (::pwrite(hdrfile, &mark, 1, static_cast<off_t>(recstart + 24)) != 1) die("pwrite");
    }
    if (::fsync(hdrfile) != 0) die("fsync header");
    if (journal >= 0) {
        ::close(journal);
        ::unlink(journalpath.c_str());
    }
    ::close(hdrfile);
    ::close(txtfile);
    ::close(dirfd);
    return 0;
}
