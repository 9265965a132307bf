// The floor for an export run: the least work a program can ask of the
// operating system to make the same netmail and echomail files from the
// same message base with the same care as qpst.  It reads the header file
// in large chunks, finds the highest *.msg number in the netmail directory
// and in each echo area's once, and for each message of board 1 to an
// address, and each post of a listed board with its unsent bit, writes the
// file whole under a temporary name, makes it durable (fsync), names the
// record and the file in a journal (a line, fsync), gives it its number
// without replacing anything, makes the name durable (fsync of the
// directory) and marks the record (netmail as exported, a post's bit
// cleared); each post's MSGID is put on a line of a file of posts.  The
// marks and that file are made durable at the end, and the journal goes.
//
// With --batch N it is the floor of a group commit instead, N messages at
// a time: the batch's files written under their temporary names, then each
// made durable (after all are written, so that the file system can write
// them out together), then the batch's lines written to the journal and made
// durable with one fsync, then each file named without replacing, each
// directory the batch placed files in made durable once, the marks written
// and the header file made durable once, and the journal cleared for the
// next batch.
//
// Being the reference for what the operating system costs, it calls POSIX
// directly, keeps no screen, no log, no lock and no checks beyond what its
// own work needs, and is not part of the product.
//
//   qpst_floor [--batch N] NETMAIL-DIRECTORY MAIL-DIRECTORY [BOARD AREA-DIRECTORY]...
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

// A directory files are placed in: its next number, and a descriptor to
// make its names durable by.
struct outdir {
    std::string path;
    long next = 1;
    int fd = -1;
};

outdir placedir(const std::string& path) {
    outdir d{path, 1, ::open(path.c_str(), O_RDONLY | O_DIRECTORY)};
    if (d.fd < 0) die("open");
    if (DIR* listing = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(listing))
            if (long n = msgnumber(e->d_name); n > d.next) d.next = n;
        ::closedir(listing);
    }
    ++d.next;
    return d;
}

// A file of a batch, written and synced under its temporary name, waiting
// for its name.
struct pending {
    std::string tmp, name;
    outdir* dir;
    long long recstart;
    unsigned char mark;
    int fd;  // open until the batch's files are synced
};

void writeall(int fd, const std::string& bytes, const char* what) {
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) die(what);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t batch = 0;  // 0: a message at a time
    if (argc > 2 && std::strcmp(argv[1], "--batch") == 0) {
        batch = static_cast<std::size_t>(std::atol(argv[2]));
        argv += 2;
        argc -= 2;
    }
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: qpst_floor [--batch N] NETMAIL-DIRECTORY MAIL-DIRECTORY [BOARD AREA-DIRECTORY]...\n");
        return 2;
    }
    const std::string mail = argv[2];
    int hdrfile = ::open((mail + "/msghdr.bbs").c_str(), O_RDWR);
    int txtfile = ::open((mail + "/msgtxt.bbs").c_str(), O_RDONLY);
    if (hdrfile < 0 || txtfile < 0) die("open");
    outdir net = placedir(argv[1]);
    // The echo areas by board: none where a board has no area.
    std::vector<outdir> areas;
    std::vector<int> areaof(256, -1);
    for (int i = 3; i + 1 < argc; i += 2) {
        areaof[static_cast<unsigned char>(std::atoi(argv[i]))] = static_cast<int>(areas.size());
        areas.push_back(placedir(argv[i + 1]));
    }
    const std::string journalpath = mail + "/floor.jnl", postspath = mail + "/floor.ids";
    int journal = -1, posts = -1;
    long serial = 1;
    std::vector<pending> waiting;
    // The batch: its lines made durable at once, then its names, its
    // directories, its marks and the header file.
    auto commit = [&] {
        if (waiting.empty()) return;
        for (pending& p : waiting) {
            if (::fsync(p.fd) != 0) die("fsync");
            if (::close(p.fd) != 0) die("close");
            p.fd = -1;
        }
        std::string lines;
        for (const pending& p : waiting) lines += std::to_string(p.recstart) + " " + p.tmp + " " + p.name + "\n";
        writeall(journal, lines, "journal");
        if (::fsync(journal) != 0) die("journal");
        std::vector<outdir*> touched;
        for (const pending& p : waiting) {
            if (::renameat2(AT_FDCWD, p.tmp.c_str(), AT_FDCWD, p.name.c_str(), RENAME_NOREPLACE) != 0) die("rename");
            bool seen = false;
            for (outdir* d : touched) seen = seen || d == p.dir;
            if (!seen) touched.push_back(p.dir);
        }
        for (outdir* d : touched)
            if (::fsync(d->fd) != 0) die("fsync directory");
        // A post marked sent is one whose MSGID is kept.
        if (posts >= 0 && ::fsync(posts) != 0) die("posts");
        for (const pending& p : waiting)
            if (::pwrite(hdrfile, &p.mark, 1, static_cast<off_t>(p.recstart + 24)) != 1) die("pwrite");
        if (::fsync(hdrfile) != 0) die("fsync header");
        if (::ftruncate(journal, 0) != 0) die("journal");
        waiting.clear();
    };

    std::vector<unsigned char> buf(chunk), text;
    std::size_t have = 0, at = 0;
    long long bufstart = 0;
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
        if (rec[24] & 1) continue;
        const std::string whoto = field(rec + 42, 35);
        const std::size_t sign = whoto.find('@');
        const bool netmail = rec[26] == 1 && sign != std::string::npos && sign + 1 < whoto.size() &&
                             isdigit(static_cast<unsigned char>(whoto[sign + 1]));
        const bool post = areaof[rec[26]] >= 0 && (rec[24] & 0x20);
        if (!netmail && !post) continue;
        outdir& dir = netmail ? net : areas[static_cast<std::size_t>(areaof[rec[26]])];

        // The header, the control lines and the text, written at once.
        std::string file(190, '\0');
        const std::string from = field(rec + 78, 35), subj = field(rec + 114, 72);
        const std::string msgid = "3:4600/17 " + std::to_string(serial++);
        std::memcpy(&file[0], from.data(), from.size());
        std::memcpy(&file[36], whoto.data(), netmail ? sign : whoto.size());
        std::memcpy(&file[72], subj.data(), subj.size());
        if (netmail) file += "\x01INTL " + whoto.substr(sign + 1) + " 3:4600/17\r";
        file += "\x01MSGID: " + msgid + "\r";
        const std::size_t start = static_cast<std::size_t>(rec[8] | (rec[9] << 8));
        const std::size_t blocks = static_cast<std::size_t>(rec[10] | (rec[11] << 8));
        text.resize(blocks * blocksize);
        ssize_t got = ::pread(txtfile, text.data(), text.size(), static_cast<off_t>(start * blocksize));
        if (got < 0) die("pread");
        for (std::size_t b = 0; b + blocksize <= static_cast<std::size_t>(got); b += blocksize)
            file += field(text.data() + b, 255);
        if (post) file += "\r--- floor\r * Origin: Bench (3:4600/17)\r";

        const std::string tmp = dir.path + "/.floor-" + std::to_string(waiting.size()) + ".tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) die("create");
        writeall(fd, file, "write");
        // In a batch, each file is synced once the batch is written, so
        // that the file system may write them out together.
        if (batch == 0) {
            if (::fsync(fd) != 0) die("fsync");
            if (::close(fd) != 0) die("close");
            fd = -1;
        }
        const std::string name = dir.path + "/" + std::to_string(dir.next++) + ".msg";
        if (journal < 0) {
            journal = ::open(journalpath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0666);
            if (journal < 0) die("create journal");
        }
        const unsigned char mark = netmail ? 0x49 : static_cast<unsigned char>(rec[24] & ~0x20);
        if (batch > 0) {
            waiting.push_back({tmp, name, &dir, recstart, mark, fd});
            if (waiting.size() >= batch) commit();
        } else {
            const std::string line = std::to_string(recstart) + " " + tmp + " " + name + "\n";
            writeall(journal, line, "journal");
            if (::fsync(journal) != 0) die("journal");
            if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) die("rename");
            if (::fsync(dir.fd) != 0) die("fsync directory");
            if (::pwrite(hdrfile, &mark, 1, static_cast<off_t>(recstart + 24)) != 1) die("pwrite");
        }
        if (post) {
            if (posts < 0) {
                posts = ::open(postspath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
                if (posts < 0) die("create posts");
            }
            const std::string kept = std::to_string(rec[26]) + " " + msgid + "\n";
            if (::write(posts, kept.data(), kept.size()) != static_cast<ssize_t>(kept.size())) die("posts");
        }
    }
    if (posts >= 0 && (::fsync(posts) != 0 || ::close(posts) != 0)) die("posts");
    commit();
    if (batch == 0 && ::fsync(hdrfile) != 0) die("fsync header");
    if (journal >= 0) {
        ::close(journal);
        ::unlink(journalpath.c_str());
    }
    ::close(hdrfile);
    ::close(txtfile);
    ::close(net.fd);
    for (const outdir& a : areas) ::close(a.fd);
    return 0;
}
