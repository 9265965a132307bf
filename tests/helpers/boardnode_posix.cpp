// A node of the board, for tests with the real programs: takes the board's
// lock on its message base as a DOS board under an emulator does, a POSIX
// record lock of the process (F_SETLKW) on byte 406 of msginfo.bbs; writes
// "locked" on standard output; holds it for the milliseconds given; then,
// given "post", adds a message as the board does (msginfo.bbs read and
// written through the locked descriptor, as closing another one would let
// the lock go); and lets the lock go.
//
//   boardnode MAILDIR MILLISECONDS [post]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixture/hudson.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: boardnode MAILDIR MILLISECONDS [post]\n");
        return 2;
    }
    const std::string mail = argv[1];
    const long ms = std::atol(argv[2]);
    const bool post = argc > 3 && std::string(argv[3]) == "post";
    const int fd = ::open((mail + "/msginfo.bbs").c_str(), O_RDWR);
    if (fd < 0) {
        std::perror("msginfo.bbs");
        return 1;
    }
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = 406;
    byte.l_len = 1;
    if (::fcntl(fd, F_SETLKW, &byte) != 0) {
        std::perror("lock");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    if (post) {
        qp::msginfo info{};
        if (::pread(fd, &info, sizeof info, 0) != static_cast<ssize_t>(sizeof info)) return 1;
        info = qp::test::postrecords(mail, qp::test::hdr().to("All").from("A Caller").subject("posted on the board"),
                                     "Posted by another node\r", info);
        if (::pwrite(fd, &info, sizeof info, 0) != static_cast<ssize_t>(sizeof info)) return 1;
    }
    byte.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &byte);
    std::printf("done\n");
    return 0;
}
