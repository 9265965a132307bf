// How an export run scales with the number of messages it exports (E) and
// the number of files already in the netmail directory (D).  The directory
// is listed once per run, so the time should grow with E + D, not E x D.
//
//   cmake --build --preset default --target export_bench && build/bench/export_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/benchsystem.h"
#include "exporter/qpst.h"
#include "ftn/nodelist.h"
#include "fixture/hudson.h"

namespace {

using namespace qp::test;

void exportrun(benchmark::State& state) {
    const auto messages = static_cast<int>(state.range(0));
    const auto files = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        tempdir dir;
        std::string net = dir / "net";
        std::string mkdir = "mkdir " + net;
        if (std::system(mkdir.c_str()) != 0) state.SkipWithError("mkdir failed");
        for (int i = 0; i < files; ++i) writefile(net + "/" + std::to_string(i + 10) + ".msg", "x");
        base b;
        for (int i = 0; i < messages; ++i)
            b.add(hdr().to("Sysop @2:250/" + std::to_string(i)).from("Bench").subject("Message"),
                  std::string(600, 'x'));
        b.write(dir.path());
        writeconfig(dir.path(), net + "/", dir.path() + "/");
        qp::bench::silentconsole con;
        qp::bench::stillclock clock;
        qp::os::System sys{qp::os::hostsystem().disk, con, clock};
        state.ResumeTiming();

        // The run itself: it reads its configuration from the current directory.
        std::string here = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path());
        int status = qp::qpst({"3:4600/17"}, sys);
        std::filesystem::current_path(here);
        if (status != 0) state.SkipWithError("qpst failed");
    }
    state.counters["messages"] = messages;
    state.counters["files"] = files;
}

BENCHMARK(exportrun)->ArgsProduct({{1, 10, 100}, {0, 1000, 10000}})->Unit(benchmark::kMillisecond);

// Reading a nodelist of N lines (a real one has some 150,000, 3 MB), as a
// run that checks netmail reads it once: the time, and the bytes its index
// keeps (8 a node).
void nodelistread(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    tempdir dir;
    std::string text = "Zone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM\r\n";
    for (int i = 0; i < lines; ++i) {
        if (i % 100 == 0)
            text += "Host," + std::to_string(i / 100 + 1) + ",Net,Somewhere,Host,-Unpublished-,300,CM\r\n";
        text += "," + std::to_string(i % 100 + 1) + ",A_Board,Somewhere,A_Sysop,49-30-1234567,33600,CM,XA,IBN,ITN\r\n";
    }
    const std::string path = dir / "nodelist.001";
    writefile(path, text);
    std::size_t kept = 0;
    for (auto _ : state) {
        qp::nodelist nodes;
        qp::os::failure why;
        if (!nodes.read(qp::os::hostsystem().disk, path, why)) state.SkipWithError("the nodelist could not be read");
        kept = nodes.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["lines"] = lines;
    state.counters["index bytes"] = static_cast<double>(kept * sizeof(std::uint64_t));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(nodelistread)->Arg(1000)->Arg(150000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
