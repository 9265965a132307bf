/*
 * Turns a recorded run into the sets of files that a cut could leave, and puts one such set into a
 * directory tree. For each moment to cut at, a moment object sorts the changes made before it into
 * durable ones and ones still open under the chosen rule. addstates() then picks among the open
 * ones as the family asks, with at most one append torn in a pick. cutstates() replays each pick
 * over the run's starting files with build() and leaves out results it has had before. No real
 * file is touched until materialise() is given a state.
 */
#include "tests/support/powercut.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>

#include "fixture/hudson.h"

namespace qp::test {

namespace fs = std::filesystem;

const char* rulename(cutrule rule) { return rule == cutrule::posix ? "posix" : "ext4"; }

const char* familyname(cutfamily family) {
    switch (family) {
    case cutfamily::prefix: return "prefix";
    case cutfamily::dropall: return "dropall";
    case cutfamily::dropeach: return "dropeach";
    case cutfamily::keepeach: return "keepeach";
    case cutfamily::sample: return "sample";
    case cutfamily::torn512: return "torn512";
    case cutfamily::torn4096: return "torn4096";
    }
    // Reached only by a value that is none of the enumerators, since each of them returns above.
    return "?";
}

namespace {

using kind = diskop::kind;

bool changes(const diskop& op) { return op.names() || op.changesdata(); }
// What ext4 journals in order: names and cuts.
bool metadata(const diskop& op) { return op.names() || op.what == kind::truncate; }
// A write that stays within the file is kept apart from these: under ext4 it has no order and no
// place in a chain.
bool appends(const diskop& op) { return op.what == kind::write && op.extends; }

// i must be the index of a recorded operation. The end of the run has none, so at() words that
// moment itself.
std::string numbered(const recording& r, int i) {
    return "#" + std::to_string(i) + " " + r.ops[static_cast<std::size_t>(i)].said();
}

// Which of the changes before a moment are on the disk, and which append
// is cut where.
struct picked {
    // One flag for each operation before the moment, indexed by its number in the run; build()
    // stops where the list ends, as if later operations had not happened.
    std::vector<char> in;
    // -1 matches no operation. A torn append must be flagged in `in` too, or build() skips it
    // before it looks at keep.
    int torn = -1;
    std::int64_t keep = 0;  // bytes of the torn append on the disk
    bool zeros = false;     // the file as long as the whole append, zeros after the cut
    std::string what;
};

// Replays the flagged changes in run order. Contents are held by file number and names only point
// to numbers, so a write finds its file after a rename. A file whose name was dropped still
// collects its bytes here, but does not appear in the result.
std::map<std::string, std::string> build(const recording& r, const picked& p) {
    std::map<std::string, int> names = r.startnames;
    std::vector<std::string> bytes = r.startbytes;
    for (std::size_t i = 0; i < p.in.size(); ++i) {
        if (!p.in[i]) continue;
        const diskop& op = r.ops[i];
        std::string scratch;
        // A negative file number has no contents to index, so such an operation gets a throwaway
        // string.
        std::string& b = op.file >= 0 ? bytes[static_cast<std::size_t>(op.file)] : scratch;
        switch (op.what) {
        case kind::create: names[op.path] = op.file; break;
        case kind::rename:
            // The erase does nothing if the change that made the old name was dropped; the new
            // name appears all the same, and replaces any file that had it.
            names.erase(op.path);
            names[op.to] = op.file;
            break;
        case kind::remove: names.erase(op.path); break;
        case kind::truncate: b.resize(static_cast<std::size_t>(op.length)); break;
        case kind::write: {
            const auto at = static_cast<std::size_t>(op.offset);
            const std::size_t n = static_cast<int>(i) == p.torn ? static_cast<std::size_t>(p.keep) : op.bytes.size();
            // The recorded offset holds even when an earlier append of the file was dropped or
            // torn, and the gap is filled with zeros. If 1,000 bytes at 0 are torn after 512 and
            // an append at 1,000 is kept, bytes 512 to 999 become zeros.
            if (b.size() < at + n) b.resize(at + n, '\0');
            b.replace(at, n, op.bytes, 0, n);
            if (static_cast<int>(i) == p.torn && p.zeros && b.size() < at + op.bytes.size())
                b.resize(at + op.bytes.size(), '\0');
            break;
        }
        case kind::sync:
        case kind::syncdir: break;
        }
    }
    std::map<std::string, std::string> files;
    for (const auto& [name, file] : names) files[name] = bytes[static_cast<std::size_t>(file)];
    return files;
}

// The boundaries of `unit` bytes of the file inside an append, as bytes of
// the append kept before each.
std::vector<std::int64_t> tears(const diskop& op, std::int64_t unit) {
    const std::int64_t end = op.offset + static_cast<std::int64_t>(op.bytes.size());
    std::vector<std::int64_t> kept;
    // Starts at the first boundary after the offset and stops short of the end, so no cut keeps
    // nothing or everything. An append of 2,000 bytes at 1,000 with unit 512 has boundaries 1,024,
    // 1,536, 2,048 and 2,560, which gives 24, 536, 1,048 and 1,560.
    for (std::int64_t at = (op.offset / unit + 1) * unit; at < end; at += unit) kept.push_back(at - op.offset);
    return kept;
}

// The changes made before moment k (the run's k-th call, or its end) and
// what of them each rule holds durable there.
class moment {
  public:
    moment(const recording& r, cutrule rule, int k) : r_(r), rule_(rule), k_(k), durable_(static_cast<std::size_t>(k)) {
        const auto& ops = r.ops;
        // The last sync of each file and of each directory before k.
        std::map<int, int> filesync;
        std::map<std::string, int> dirsync;
        // Stops before k, so when k is a sync, what it is about to make durable still counts as
        // open. Keeping only the last sync is enough, since a change is covered if any sync came
        // after it.
        for (int j = 0; j < k; ++j) {
            const diskop& op = ops[static_cast<std::size_t>(j)];
            if (op.what == kind::sync) filesync[op.file] = j;
            if (op.what == kind::syncdir) dirsync[op.path] = j;
        }
        auto synced = [&](int i, int file) {
            auto it = filesync.find(file);
            return it != filesync.end() && it->second > i;
        };
        auto dirsynced = [&](int i, const std::string& dir) {
            auto it = dirsync.find(dir);
            return it != dirsync.end() && it->second > i;
        };
        if (rule == cutrule::ext4) {
            // The metadata committed: up to the last change of each file
            // or directory synced, as of its sync.
            for (int j = 0; j < k; ++j) {
                const diskop& s = ops[static_cast<std::size_t>(j)];
                if (s.what != kind::sync && s.what != kind::syncdir) continue;
                // Walks back from the sync to the latest change that belongs to it and puts the
                // barrier just past that. With 0 create a, 1 create b, 2 append to a, 3 sync a,
                // the barrier becomes 3, so the making of b is durable too. The walk ends at the
                // old barrier, which therefore never moves back.
                for (int i = j - 1; i >= barrier_; --i) {
                    const diskop& op = ops[static_cast<std::size_t>(i)];
                    const bool ofit =
                        s.what == kind::sync
                            ? op.file == s.file && (op.what == kind::create || op.what == kind::truncate || appends(op))
                            : op.names() && [&] {
                                  // A rename between two directories belongs to both, and here the
                                  // sync of either one commits it.
                                  for (const std::string& d : op.dirs())
                                      if (d == s.path) return true;
                                  return false;
                              }();
                    if (ofit) {
                        barrier_ = i + 1;
                        break;
                    }
                }
            }
        }
        for (int i = 0; i < k; ++i) {
            const diskop& op = ops[static_cast<std::size_t>(i)];
            // An operation that changes nothing is never listed as unsynced, so no family drops or
            // keeps it.
            if (!changes(op)) continue;
            bool d = false;
            if (rule == cutrule::posix) {
                if (op.names()) {
                    d = true;
                    // Unlike under ext4, every directory of the change needs a later sync: a
                    // rename across two with only one synced is still open as a whole.
                    for (const std::string& dir : op.dirs()) d = d && dirsynced(i, dir);
                } else {
                    d = synced(i, op.file);
                }
            } else {
                // Metadata is judged by its place before the barrier, data only by a later sync of
                // its own file. An append below the barrier can thus still be open.
                d = metadata(op) ? i < barrier_ : synced(i, op.file);
            }
            durable_[static_cast<std::size_t>(i)] = d;
            if (d) continue;
            unsynced_.push_back(i);
            // Filled in run order, which ext4() relies on, and under ext4 only. A file gets an
            // entry with its first open append, so no list is empty.
            if (rule == cutrule::ext4 && appends(op)) chains_[op.file].push_back(i);
        }
    }

    std::string at() const {
        const std::string where =
            k_ == static_cast<int>(r_.ops.size()) ? "at the end of the run" : "at " + numbered(r_, k_);
        return std::string(rulename(rule_)) + ", " + where + ", " + std::to_string(unsynced_.size()) +
               " changes not durable";
    }
    const std::vector<int>& unsynced() const { return unsynced_; }

    // Under posix: the durable changes and those of keep.
    picked posix(const std::set<int>& keep, const std::string& what) const {
        // The durable flags are the base of each pick and are not cleared. The torn fields stay at
        // their defaults; addstates() sets them on the result.
        picked p;
        p.in.assign(durable_.begin(), durable_.end());
        for (int i : keep) p.in[static_cast<std::size_t>(i)] = 1;
        p.what = at() + ": " + what;
        return p;
    }

    // Under ext4: the metadata before m, of each file's appends the number
    // chain gives (none for a file not named; those made after m never),
    // and the writes over old bytes of over.
    picked ext4(int m, const std::map<int, std::size_t>& chain, bool allchains, const std::set<int>& over, bool allover,
                const std::string& what) const {
        picked p;
        p.in.assign(durable_.begin(), durable_.end());
        for (int i : unsynced_) {
            const diskop& op = r_.ops[static_cast<std::size_t>(i)];
            // Open metadata lies at or after the barrier, so m equal to the barrier keeps none of
            // it and m equal to k keeps all.
            if (metadata(op))
                p.in[static_cast<std::size_t>(i)] = i < m;
            else if (!appends(op))
                p.in[static_cast<std::size_t>(i)] = allover || over.contains(i);
        }
        for (const auto& [file, list] : chains_) {
            std::size_t n = list.size();
            if (!allchains) {
                auto it = chain.find(file);
                n = it == chain.end() ? 0 : it->second;
            }
            // n is only an upper limit, as the loop ends at the first append not before m. With
            // appends 4 and 9, n = 2 and m = 6, only 4 is kept.
            for (std::size_t j = 0; j < n && list[j] < m; ++j) p.in[static_cast<std::size_t>(list[j])] = 1;
        }
        p.what = at() + ": " + what;
        return p;
    }

    int barrier() const { return barrier_; }
    int k() const { return k_; }
    const std::map<int, std::vector<int>>& chains() const { return chains_; }
    // Where append i stands in its file's chain.
    std::size_t place(int i) const {
        // i must be an append found in chains(): at() throws for a file without a chain, and an
        // append missing from its list would give the list's length.
        const auto& list = chains_.at(r_.ops[static_cast<std::size_t>(i)].file);
        return static_cast<std::size_t>(std::find(list.begin(), list.end(), i) - list.begin());
    }

  private:
    // Held by reference, so the recording must outlive the moment.
    const recording& r_;
    cutrule rule_;
    int k_;
    // Under ext4, metadata numbered below this is durable; under posix it stays 0.
    int barrier_ = 0;
    std::vector<char> durable_;
    std::vector<int> unsynced_;
    std::map<int, std::vector<int>> chains_;  // ext4: each file's appends not durable, in order
};

std::string listed(const recording& r, const std::vector<int>& ops) {
    std::string s;
    for (int i : ops) s += (s.empty() ? "" : "; ") + numbered(r, i);
    return s.empty() ? "none" : s;
}

void addstates(const recording& r, cutrule rule, cutfamily family, std::uint32_t seed, int samples,
               std::vector<picked>& out) {
    const int n = static_cast<int>(r.ops.size());
    if (family == cutfamily::prefix) {
        // k runs to n inclusive, so n operations give n + 1 picks. Those that differ only by a
        // sync leave the same files and are merged in cutstates().
        for (int k = 0; k <= n; ++k) {
            picked p;
            p.in.assign(static_cast<std::size_t>(k), 1);
            p.what =
                k == 0 ? "before the run's first change" : "every change up to " + numbered(r, k - 1) + " on the disk";
            out.push_back(std::move(p));
        }
        return;
    }
    for (int k = 0; k <= n; ++k) {
        // k < n comes first because the end of the run has no operation to look at.
        if (k < n && r.ops[static_cast<std::size_t>(k)].what != kind::sync &&
            r.ops[static_cast<std::size_t>(k)].what != kind::syncdir)
            continue;
        const moment at(r, rule, k);
        const std::vector<int>& u = at.unsynced();
        if (u.empty()) continue;
        // Seeded afresh from seed and k, so the samples at one moment do not depend on draws made
        // at another. The numbers are used straight from the engine, whose sequence the standard
        // fixes; changing the order of the draws below changes what a seed gives.
        std::mt19937 random(seed * 1000003u + static_cast<std::uint32_t>(k));
        if (rule == cutrule::posix) {
            const std::set<int> all(u.begin(), u.end());
            switch (family) {
            case cutfamily::dropall: out.push_back(at.posix({}, "every one dropped")); break;
            case cutfamily::dropeach:
                for (int i : u) {
                    std::set<int> rest = all;
                    rest.erase(i);
                    out.push_back(at.posix(rest, "dropped alone: " + numbered(r, i)));
                }
                break;
            case cutfamily::keepeach:
                for (int i : u) out.push_back(at.posix({i}, "kept alone: " + numbered(r, i)));
                break;
            case cutfamily::sample:
                for (int s = 0; s < samples; ++s) {
                    std::set<int> keep;
                    std::vector<int> dropped;
                    for (int i : u) {
                        if (random() & 1)
                            keep.insert(i);
                        else
                            dropped.push_back(i);
                    }
                    out.push_back(at.posix(keep, "sample " + std::to_string(s) + ", dropped: " + listed(r, dropped)));
                }
                break;
            case cutfamily::torn512:
            case cutfamily::torn4096: {
                const std::int64_t unit = family == cutfamily::torn512 ? 512 : 4096;
                for (int i : u) {
                    const diskop& op = r.ops[static_cast<std::size_t>(i)];
                    if (!appends(op)) continue;
                    // Each cut gives four picks. If the file's next append is kept too, build()
                    // fills the gap with zeros either way, so the short and the padded pick can
                    // come out alike and be merged.
                    for (std::int64_t keep : tears(op, unit))
                        for (bool alone : {false, true})
                            for (bool zeros : {false, true}) {
                                picked p = at.posix(alone ? std::set<int>{i} : all,
                                                    numbered(r, i) + " torn after " + std::to_string(keep) + " bytes" +
                                                        (zeros ? ", zeros after" : "") +
                                                        (alone ? ", alone" : ", the others kept"));
                                p.torn = i;
                                p.keep = keep;
                                p.zeros = zeros;
                                out.push_back(std::move(p));
                            }
                }
                break;
            }
            case cutfamily::prefix: break;
            }
            continue;
        }
        // ext4
        const int b = at.barrier();
        switch (family) {
        case cutfamily::dropall: out.push_back(at.ext4(b, {}, false, {}, false, "every one dropped")); break;
        case cutfamily::dropeach:
            for (int i : u) {
                const diskop& op = r.ops[static_cast<std::size_t>(i)];
                const std::string what = "dropped " + numbered(r, i);
                if (metadata(op)) {
                    // All chains are asked for whole, yet m = i also ends them at i, since no
                    // append may be there without the metadata made before it. Writes over old
                    // bytes stay, having no order.
                    out.push_back(at.ext4(i, {}, true, {}, true, what + ", and every metadata change after it"));
                } else if (appends(op)) {
                    std::map<int, std::size_t> chain;
                    for (const auto& [file, list] : at.chains()) chain[file] = list.size();
                    // The place of i is the number of appends before it: dropping a file's third
                    // open append leaves a chain of 2. With m = k, the metadata made later stays.
                    chain[op.file] = at.place(i);
                    out.push_back(at.ext4(k, chain, false, {}, true, what + ", and its file's appends after it"));
                } else {
                    // The set also holds metadata and appends, which does no harm: ext4() looks up
                    // only writes over old bytes in it.
                    std::set<int> over(u.begin(), u.end());
                    over.erase(i);
                    out.push_back(at.ext4(k, {}, true, over, false, what + " alone"));
                }
            }
            break;
        case cutfamily::keepeach:
            for (int i : u) {
                const diskop& op = r.ops[static_cast<std::size_t>(i)];
                const std::string what = "kept " + numbered(r, i);
                if (metadata(op)) {
                    out.push_back(at.ext4(i + 1, {}, false, {}, false, what + ", with the metadata before it"));
                } else if (appends(op)) {
                    // With appends 4 and 6 of one file, a create at 5 and the barrier at 3,
                    // keeping 6 gives m = 7 and a chain of 2, so 4, 5 and 6 are all on the disk.
                    out.push_back(at.ext4(std::max(b, i + 1), {{op.file, at.place(i) + 1}}, false, {}, false,
                                          what + ", with its file's appends and the metadata before it"));
                } else {
                    out.push_back(at.ext4(b, {}, false, {i}, false, what + " alone"));
                }
            }
            break;
        case cutfamily::sample:
            for (int s = 0; s < samples; ++s) {
                // Adding 1 makes both ends possible: b keeps no open metadata, k keeps all of it.
                const int m = b + static_cast<int>(random() % static_cast<std::uint32_t>(k - b + 1));
                std::map<int, std::size_t> chain;
                std::string what = "sample " + std::to_string(s) + ", metadata up to #" + std::to_string(m);
                for (const auto& [file, list] : at.chains()) {
                    // Anything from none to the whole list. The number is a limit, as ext4() also
                    // leaves out appends made at or after m.
                    chain[file] = random() % (list.size() + 1);
                    what += ", " + std::to_string(chain[file]) + " of " + std::to_string(list.size()) + " appends of " +
                            r.ops[static_cast<std::size_t>(list.front())].path;
                }
                std::set<int> over;
                for (int i : u) {
                    const diskop& op = r.ops[static_cast<std::size_t>(i)];
                    if (metadata(op) || appends(op)) continue;
                    if (random() & 1)
                        over.insert(i);
                    else
                        what += ", dropped " + numbered(r, i);
                }
                out.push_back(at.ext4(m, chain, false, over, false, what));
            }
            break;
        case cutfamily::torn4096:
            for (int i : u) {
                const diskop& op = r.ops[static_cast<std::size_t>(i)];
                if (!appends(op)) continue;
                for (std::int64_t keep : tears(op, 4096))
                    for (bool alone : {false, true}) {
                        std::map<int, std::size_t> chain;
                        if (!alone)
                            for (const auto& [file, list] : at.chains()) chain[file] = list.size();
                        // The torn append must be the last one of its file, because data after the
                        // cut would leave a gap. The file's later appends are therefore left out
                        // even when the others are kept.
                        chain[op.file] = at.place(i) + 1;
                        picked p = at.ext4(alone ? std::max(b, i + 1) : k, chain, false, {}, !alone,
                                           numbered(r, i) + " torn after " + std::to_string(keep) + " bytes" +
                                               (alone ? ", alone" : ", the others kept"));
                        p.torn = i;
                        p.keep = keep;
                        out.push_back(std::move(p));
                    }
            }
            break;
        case cutfamily::torn512:  // a page goes out whole or not at all
        case cutfamily::prefix: break;
        }
    }
}

}  // namespace

std::vector<cutstate> cutstates(const recording& r, cutrule rule, cutfamily family, std::uint32_t seed, int samples) {
    std::vector<picked> all;
    addstates(r, rule, family, seed, samples, all);
    std::vector<cutstate> states;
    std::set<std::string> seen;
    for (const picked& p : all) {
        cutstate s{p.what, build(r, p)};
        std::string key;
        // The zero byte ends the name and the length comes before the contents, so different sets
        // of files cannot run together into one key. The map gives the names in a fixed order.
        for (const auto& [name, bytes] : s.files) key += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
        // Of picks that leave the same files, the first is returned with its description, so the
        // order in addstates() decides which text a test sees.
        if (seen.insert(std::move(key)).second) states.push_back(std::move(s));
    }
    return states;
}

void materialise(const recording& r, const cutstate& state, const std::string& root) {
    // Only directories listed in the recording are emptied; without this, files of a state put
    // there earlier would mix with the new one.
    for (const std::string& dir : r.dirs) {
        // An empty entry stands for root itself.
        const fs::path path = dir.empty() ? fs::path(root) : fs::path(root) / dir;
        fs::create_directories(path);
        for (const auto& e : fs::directory_iterator(path))
            if (!e.is_directory()) fs::remove(e.path());
    }
    for (const auto& [name, bytes] : state.files) writefile(root + "/" + name, bytes);
}

}  // namespace qp::test
