// Stand-ins for the console and the clock, so that a test can run a program
// in-process and read everything it showed.  FaultDisk passes every call to
// the real disk except the ones a test makes fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"

namespace qp::test {

class fakeconsole final : public os::Console {
  public:
    bool isscreen = false;    // a terminal?
    bool isutf8 = true;       // a UTF-8 locale?
    bool isterminal = false;  // standard input a terminal?
    std::string shown;        // everything written, with markers for clear and colours
    std::string input;        // what standard input holds
    std::size_t read = 0;     // how much of it has been taken
    int flushes = 0;

    bool screen() const override { return isscreen; }
    bool utf8() const override { return isutf8; }
    void clear() override { shown += "<clear>"; }
    void colour(int fg, int bg) override { shown += "<" + std::to_string(fg) + "/" + std::to_string(bg) + ">"; }
    void plain() override { shown += "<plain>"; }
    void out(std::string_view text) override { shown += text; }
    void flush() override { ++flushes; }
    int in() override { return read < input.size() ? static_cast<unsigned char>(input[read++]) : -1; }
    bool typed() const override { return isterminal; }
};

class fakeclock final : public os::Clock {
  public:
    std::uint64_t now = 1700000000000;             // milliseconds
    std::uint64_t paused = 0;                      // total waited
    os::civiltime local{2026, 12, 22, 14, 5, 30};  // what localnow gives
    int offset = 60;                               // what utcoffset gives, minutes
    std::vector<os::civiltime> offsetsasked;       // the dates utcoffset was asked for
    std::uint64_t millis() override { return now; }
    void pause(std::uint64_t t) override {
        paused += t;
        now += t;
    }
    os::civiltime localnow() override { return local; }
    int utcoffset(const os::civiltime& when) override {
        offsetsasked.push_back(when);
        return offset;
    }
};

class fakeenvironment final : public os::Environment {
  public:
    std::map<std::string, std::string> vars;
    std::string var(const std::string& name) const override {
        auto it = vars.find(name);
        return it == vars.end() ? "" : it->second;
    }
};

// Stop requests of the test's making: one comes while the run is inside
// the section it keeps requests waiting in for the `during`-th time (0:
// before the run begins; -1: never).
class fakestops final : public os::Stops {
  public:
    int during = -1;
    int sections = 0;  // sections entered so far
    int depth = 0;     // sections open now
    bool requested() override { return during == 0 || (during > 0 && sections >= during && depth == 0); }
    void defer() override {
        ++depth;
        ++sections;
    }
    void allow() override { --depth; }
};

// A real stream, every call passed on: a test's own stream overrides the
// calls it watches or makes fail, as a test's disk does over relaydisk.
class relaystream : public os::Stream {
  public:
    explicit relaystream(std::unique_ptr<os::Stream> real) : real_(std::move(real)) {}
    std::size_t read(void* b, std::size_t n) override { return real_->read(b, n); }
    bool readerror() const override { return real_->readerror(); }
    std::size_t readat(std::int64_t o, void* b, std::size_t n) override { return real_->readat(o, b, n); }
    bool write(const void* b, std::size_t n) override { return real_->write(b, n); }
    bool writeat(std::int64_t o, const void* b, std::size_t n) override { return real_->writeat(o, b, n); }
    bool seek(std::int64_t o) override { return real_->seek(o); }
    bool sync() override { return real_->sync(); }
    void startsync() override { real_->startsync(); }
    std::int64_t size() override { return real_->size(); }
    std::int64_t modified() override { return real_->modified(); }
    bool truncate(std::int64_t length) override { return real_->truncate(length); }
    bool close() override { return real_->close(); }
    Lock lockbytes(std::int64_t o, std::int64_t n) override { return real_->lockbytes(o, n); }
    void unlockbytes(std::int64_t o, std::int64_t n) override { real_->unlockbytes(o, n); }
    unsigned long lockholder(std::int64_t o, std::int64_t n) override { return real_->lockholder(o, n); }
    os::failure error() const override { return real_->error(); }
    using os::Stream::write;

  protected:
    std::unique_ptr<os::Stream> real_;
};

// The real disk, every call passed on: a test's own disk overrides the
// calls it watches or makes fail.
class relaydisk : public os::Disk {
  public:
    explicit relaydisk(os::Disk& real) : real_(real) {}
    std::unique_ptr<os::Stream> openread(const std::string& p, os::failure& why) override {
        return real_.openread(p, why);
    }
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
        return real_.openupdate(p, why);
    }
    std::unique_ptr<os::Stream> createnew(const std::string& p, os::failure& why) override {
        return real_.createnew(p, why);
    }
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& exists, os::failure& why) override {
        return real_.createheld(p, exists, why);
    }
    bool removeunheld(const std::string& p) override { return real_.removeunheld(p); }
    std::unique_ptr<os::Held> hold(const std::string& p, std::string_view content, bool& busy,
                                   os::failure& why) override {
        return real_.hold(p, content, busy, why);
    }
    std::unique_ptr<os::Stream> openappend(const std::string& p, os::failure& why) override {
        return real_.openappend(p, why);
    }
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override {
        return real_.openshared(p, writable, why);
    }
    Kind kind(const std::string& p) override { return real_.kind(p); }
    std::optional<os::Identity> identify(const std::string& p) override { return real_.identify(p); }
    bool search(const std::string& d, std::string_view pat, std::vector<std::string>& found,
                os::failure& why) override {
        return real_.search(d, pat, found, why);
    }
    std::vector<std::string> names(const std::string& d, std::string_view pre) override { return real_.names(d, pre); }
    std::string findname(const std::string& d, const std::string& n) override { return real_.findname(d, n); }
    os::Placed placenew(const std::string& f, const std::string& t, os::failure& why) override {
        return real_.placenew(f, t, why);
    }
    bool replace(const std::string& f, const std::string& t, os::failure& why) override {
        return real_.replace(f, t, why);
    }
    bool remove(const std::string& p, os::failure& why) override { return real_.remove(p, why); }
    bool syncdir(const std::string& d, os::failure& why) override { return real_.syncdir(d, why); }

  protected:
    os::Disk& real_;
};

// Which call of the disk a test makes fail.
enum class failcall {
    none,
    create,
    write,
    sync,
    close,
    place,
    syncdir,
    read,
    truncate
};  // place: placenew and replace

// The real disk, but for one kind of call that fails after `after` calls of
// its kind have succeeded, counted over all its streams: reads on every
// stream, writes, truncates, syncs and closes on the streams createnew,
// createheld and openappend made (and openupdate and openshared, where
// updatescount is set).  Where `only` is set, only calls on paths that begin
// with it count and fail: a whole path aims the fault at one file; where
// `spared` is set, calls on paths that end with it never do.
class failingdisk final : public relaydisk {
  public:
    explicit failingdisk(os::Disk& real) : relaydisk(real) {}
    failcall failing = failcall::none;
    int after = 0;
    os::failure reason = os::failureof(os::fault::other);  // what the failing call reports
    std::string only;
    std::string spared;  // paths that end with it never count
    bool updatescount = false;
    bool once = false;  // only the call after `after` fails, not every one from there on

    bool counts(const std::string& path) const {
        return path.starts_with(only) && (spared.empty() || !path.ends_with(spared));
    }

    std::unique_ptr<os::Stream> openread(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> createnew(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& exists, os::failure& why) override;
    std::unique_ptr<os::Stream> openappend(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override;
    os::Placed placenew(const std::string& f, const std::string& t, os::failure& why) override {
        if (counts(t) && trip(failcall::place)) {
            why = reason;
            return os::Placed::failed;
        }
        return real_.placenew(f, t, why);
    }
    bool replace(const std::string& f, const std::string& t, os::failure& why) override {
        if (counts(t) && trip(failcall::place)) {
            why = reason;
            return false;
        }
        return real_.replace(f, t, why);
    }
    bool syncdir(const std::string& d, os::failure& why) override {
        if (counts(d) && trip(failcall::syncdir)) {
            why = reason;
            return false;
        }
        return real_.syncdir(d, why);
    }

    // Whether the call chosen to fail came.
    bool tripped() const { return count_ > after; }

    // True when a call of kind k is to fail now.
    bool trip(failcall k) {
        if (failing != k) return false;
        return once ? count_++ == after : count_++ >= after;
    }

  private:
    int count_ = 0;
};

}  // namespace qp::test
