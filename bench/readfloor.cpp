// The floor for a run that reads: the least a program can ask of the
// operating system to read the same bytes as a run of qpst or qpstin must
// to keep its promise.  It reads each file it is given whole, 64 KiB at a
// time (as qpst reads the header file), into one buffer, and does nothing
// else; without files it is a process that starts and ends, the part of
// its time that is not the reading.
//
// Being a reference, it calls POSIX directly and is not part of the
// product.
//
//   qpst_readfloor [FILE]...
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    std::vector<char> buf(64 * 1024);
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY);
        if (fd < 0) {
            std::perror(argv[i]);
            return 1;
        }
        for (ssize_t got; (got = ::read(fd, buf.data(), buf.size())) != 0;)
            if (got < 0) {
                std::perror(argv[i]);
                return 1;
            }
        ::close(fd);
    }
    return 0;
}
