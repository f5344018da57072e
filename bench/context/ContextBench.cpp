// bench_context: the screen-aware capture's costs, each against a reference in the same
// run. Run inside scripts/headless-session for the window reads:
//   scripts/headless-session -- build/bench/context/bench_context
//  - capture of a GTK and a Qt window of 350+ accessible elements, against the 100 ms
//    budget of a key press;
//  - redaction of 36 KB of window text, against Python's re doing the same five
//    substitutions (python3 bench/context/redact_reference.py);
//  - scaling and JPEG encoding of a 3600 x 2000 window image.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "context/AccessibilityContext.h"
#include "context/Redaction.h"
#include "integration/support/TargetApp.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/posix/SystemClock.h"
#include "platform/linux/qt/QtImageEncoder.h"
#include "platform/linux/x11/EwmhFrontmostApp.h"

namespace {

namespace fs = std::filesystem;
using larkspire::AccessibilityContext;

constexpr double kBudgetSeconds = 0.100;

// 36 KB of what windows show: labels, sentences, Unicode, and a few secrets of each kind.
const std::string& windowText() {
    static const std::string text = [] {
        std::mt19937 random(7);
        const char* words[] = {"Inbox",   "Reply",     "meeting", "Friday", "dinner", "café",
                               "Zürich",  "東京",      "report",  "budget", "—",      "(draft)",
                               "Item 12", "yesterday", "😀",       "naïve",  "salad",  "invoice"};
        const char* secrets[] = {"sk-live_0123456789abcdefXYZ", "AKIAABCDEFGHIJKLMNOP",
                                 "eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeKKF2Q",
                                 "Bearer abcdefghij0123456789", "password: hunter2horse"};
        std::string out;
        int line = 0;
        while (out.size() < 36 * 1024) {
            const int n = std::uniform_int_distribution<int>(2, 12)(random);
            for (int i = 0; i < n; ++i) {
                out += words[std::uniform_int_distribution<size_t>(0, 17)(random)];
                out += ' ';
            }
            if (++line % 40 == 0) {
                out += secrets[(line / 40) % 5];
            }
            out += '\n';
        }
        return out;
    }();
    return text;
}

void BM_Redact36KB(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        out = larkspire::redaction::redact(windowText());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * windowText().size()));
}
BENCHMARK(BM_Redact36KB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A screenshot-like image: flat panels with rows of dark "text" strokes.
larkspire::platform::Image windowImage() {
    larkspire::platform::Image image{3600, 2000, std::vector<std::uint32_t>(3600u * 2000u)};
    for (int y = 0; y < 2000; ++y) {
        for (int x = 0; x < 3600; ++x) {
            const bool panel = x < 700;
            const bool stroke =
                (y % 48) > 30 && (y % 48) < 40 && ((x / 9) % 7) != 0 && x % 1200 < 1000;
            std::uint32_t c = panel ? 0xffe8e6e3u : 0xfff6f5f4u;
            if (stroke) {
                c = 0xff2e3436u;
            }
            image.pixels[static_cast<size_t>(y) * 3600 + x] = c;
        }
    }
    return image;
}

void BM_ScaleAndEncode3600x2000(benchmark::State& state) {
    const auto image = windowImage();
    larkspire::linux_desktop::QtImageEncoder encoder;
    size_t bytes = 0;
    for (auto _ : state) {
        auto jpeg = AccessibilityContext::boundedJPEG(image, 1800, encoder);
        if (!jpeg) {
            state.SkipWithError("encoding failed");
            return;
        }
        bytes = jpeg->size();
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScaleAndEncode3600x2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class StderrLog : public larkspire::platform::SystemLog {
  public:
    void log(const std::string& line) override { std::fprintf(stderr, "log: %s\n", line.c_str()); }
};

// One target window with a message, notes with a key, a password field and 400 labels.
void capture(benchmark::State& state, const char* program) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run inside scripts/headless-session");
        return;
    }
    StderrLog log;
    larkspire::linux_desktop::SystemClock clock;
    larkspire::linux_desktop::EwmhFrontmostApp frontmost;
    larkspire::linux_desktop::AtspiAccessibility accessibility(log);
    larkspire::testing::TargetApp app(
        program, {"--title", "Bench", "--message", "Ana asks: can you come on Friday?", "--notes",
                  "api_key = abcdef123456", "--secret", "hunter2", "--labels", "400"});
    if (!app.waitReady() || !larkspire::testing::pumpUntil(
                                [&] {
                                    auto f = frontmost.frontmost();
                                    return f && f->processIdentifier == app.pid();
                                },
                                5)) {
        state.SkipWithError("the target window did not come up");
        return;
    }
    larkspire::testing::pumpFor(0.3);
    const auto front = frontmost.frontmost();
    const auto config = larkspire::Config::developmentDefault();
    size_t characters = 0;
    for (auto _ : state) {
        auto c = AccessibilityContext::capture(config, front, {accessibility, clock});
        if (!c) {
            state.SkipWithError("capture refused");
            return;
        }
        characters = c->windowText.size();
    }
    state.counters["window_text_bytes"] = static_cast<double>(characters);
}
void BM_CaptureGtkWindow(benchmark::State& state) {
    capture(state, GTK_TARGET_PATH);
}
void BM_CaptureQtWindow(benchmark::State& state) {
    capture(state, QT_TARGET_PATH);
}
BENCHMARK(BM_CaptureGtkWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_CaptureQtWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// Keeps each benchmark's real time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                seconds[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Python's re on the same text; its seconds per pass, or 0 when python3 is missing.
double pythonReference(const fs::path& dir) {
    const fs::path in = dir / "window-text.txt";
    const fs::path out = dir / "python-redacted.txt";
    std::ofstream(in, std::ios::binary) << windowText();
    const std::string command = "python3 '" + std::string(REDACT_REFERENCE) + "' '" + in.string() +
                                "' '" + out.string() + "' 200";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    double seconds = 0;
    if (!pipe || std::fscanf(pipe.get(), "%lf", &seconds) != 1) {
        return 0;
    }
    pipe.reset();  // waits for it: it writes its output after printing the time
    std::stringstream theirs;
    theirs << std::ifstream(out, std::ios::binary).rdbuf();
    std::cout << "redacted outputs "
              << (theirs.str() == larkspire::redaction::redact(windowText()) ? "are identical"
                                                                             : "DIFFER")
              << "\n";
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& s = reporter.seconds;
    const fs::path dir = fs::temp_directory_path() / ("bench-context-" + std::to_string(getpid()));
    fs::create_directories(dir);
    if (auto ours = s.find("BM_Redact36KB"); ours != s.end()) {
        const double python = pythonReference(dir);
        std::cout << "redaction of " << windowText().size() << " bytes: larkspire "
                  << ours->second * 1000 << " ms, python re " << python * 1000
                  << " ms, larkspire/python = " << ours->second / python << " (goal <= 0.5)\n";
    }
    for (const char* name : {"BM_CaptureGtkWindow", "BM_CaptureQtWindow"}) {
        if (auto it = s.find(name); it != s.end()) {
            std::cout << name << ": " << it->second * 1000 << " ms, " << it->second / kBudgetSeconds
                      << " of the 100 ms budget\n";
        }
    }
    if (auto it = s.find("BM_ScaleAndEncode3600x2000"); it != s.end()) {
        std::cout << "3600x2000 to an 1800x1000 JPEG at quality 68: " << it->second * 1000
                  << " ms\n";
    }
    fs::remove_all(dir);
    benchmark::Shutdown();
    return 0;
}
