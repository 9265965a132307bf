// What a power cut during a recorded run (tests/support/recorddisk.h) can
// leave on the disk: each state as the files it holds, which a test puts
// into a real directory tree and runs the programs on again.
//
// A run's changes reach the disk in no order of their own until a sync
// says so, and the file system decides which of them had reached it when
// the power went.  Two rules of what a sync promises:
//
// posix: what POSIX promises, and no more.  A write or cut is durable once
//   its file is synced; a name (a file made, renamed or removed) once its
//   directory is synced, and a file's sync does nothing for its name.  Any
//   change not durable yet may be on the disk or not, each apart from every
//   other one (a rename is one change: its two names go together).  An
//   append that reached the disk in part is cut at a sector (512 bytes) or
//   a page (4,096 bytes) of the file, and the file may then be as long as
//   the whole append with zeros after the cut: a file system that journals
//   the length without ordering the data before it (ext4's data=writeback,
//   XFS) leaves that.
//
// ext4: Linux's ext4 as mounted by default (data=ordered, a journal,
//   delayed allocation).  Assumed, and nothing beyond it:
//   - Names and cuts are metadata, journaled and committed in the order
//     they were made: the disk holds every one of them up to some point of
//     the run and none after it.
//   - A directory's sync commits every metadata change up to the last one
//     of that directory; a file's sync makes its data durable and commits
//     every metadata change up to the last one of that file (its making,
//     its last cut or its last append).  A rename is not counted as a
//     change of the file renamed (only of its directory), although ext4
//     may note it there.
//   - Appended data is given its place, and the file its length, when it
//     is written out, which comes in the file's order at some moment
//     between the write and the cut: an append on the disk has every
//     earlier append of its file and every metadata change made before it,
//     and the file ends at a page (4,096 bytes) or at the end of an append,
//     never with zeros or stale bytes (data=ordered writes the data before
//     the length that covers it).
//   - A write over bytes the file has already is ordered with nothing: it
//     may be on the disk or not, each apart from the others, until the
//     file is synced.
//   - Nothing else: no write-out of a renamed file's data forced by the
//     rename (auto_da_alloc is a heuristic a program must not lean on), no
//     commit of another file's changes by a file's sync.
//
// States, each told apart by the files it leaves (a state that two choices
// leave alike is built once):
// prefix: every change up to each moment of the run on the disk, as a
//   kill leaves it; alike under both rules.
// At each sync (the moment before the sync's change is durable) and at the
// end of the run, of the changes not yet durable there:
// dropall: none on the disk; dropeach: every one but one; keepeach: one
//   alone (under ext4: with the changes it cannot come without); sample: a
//   seeded sample of subsets (under ext4: a point of the metadata, a length
//   of each file's appends, a subset of the writes over old bytes);
// torn512, torn4096: one append cut at each sector or page boundary
//   within it, beside all the others, and alone (under posix cut short or
//   padded with zeros; under ext4 cut at pages only).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/recorddisk.h"

namespace qp::test {

enum class cutrule { posix, ext4 };
enum class cutfamily { prefix, dropall, dropeach, keepeach, sample, torn512, torn4096 };

const char* rulename(cutrule rule);
const char* familyname(cutfamily family);

struct cutstate {
    std::string what;                          // the moment, and which changes it keeps
    std::map<std::string, std::string> files;  // each name with its bytes
};

// The distinct states of a family under a rule; samples: how many subsets
// a sample takes at each sync, from the seed.
std::vector<cutstate> cutstates(const recording& r, cutrule rule, cutfamily family, std::uint32_t seed = 31,
                                int samples = 12);

// Puts a state into the tree under root: every file in the recording's
// directories goes, and the state's files are written.  The directories
// themselves stay (a directory made anew would be another directory to a
// program that knows its identity).
void materialise(const recording& r, const cutstate& state, const std::string& root);

}  // namespace qp::test
