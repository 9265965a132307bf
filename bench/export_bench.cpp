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

}  // namespace

BENCHMARK_MAIN();
