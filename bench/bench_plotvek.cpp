// plotvek against gerbv, side by side: wall time and peak memory of each on real
// boards and on a dense synthetic 100 x 160 mm board, at 1000 and 2400 dpi, with
// the ratios; then Google Benchmark timings of our scanline rasteriser in
// process, and of the same drawing filled by Cairo in bands (the alternative
// the rasteriser was chosen against).
//
//   bench_plotvek                 the comparison table, then the benchmarks
//   bench_plotvek --table-only    only the comparison table
//   bench_plotvek --convert gerber|drill DPI IN OUT   (used by the table: one
//                                 conversion in a fresh process)
//
// The fixtures are read from the repository's tests/fixtures/gerber, or from
// $PLOTVEK_FIXTURES.
#include "Convert.h"
#include "Gerber.h"
#include "plotvek.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

fs::path fixtureDir()
{
    // The variable must name the gerber folder itself: nothing is appended to it, unlike the
    // built-in path below.
    if (const char *e = std::getenv("PLOTVEK_FIXTURES"))
        return e;
    return fs::path(ZRM_FIXTURES_DIR) / "gerber";
}

// A dense two-layer-style copper board, 100 x 160 mm, in millimetres: a ground
// pour, clearances cut into it, traces, pads and vias on top.
std::string syntheticBoard()
{
    // A fixed seed and a plain 64-bit generator, whose overflow simply wraps, give the same board
    // on every run, so timings can be compared.
    uint64_t seed = 12345;
    auto rnd = [&](int n) {
        // Keeps the upper 31 bits, which fit an int, then reduces them to 0..n-1.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((seed >> 33) % static_cast<uint64_t>(n));
    };
    std::string s = "%FSLAX46Y46*%\n%MOMM*%\n";
    // D10 draws the traces and D11 their clearances and the via discs; D12 to D15 are the pad
    // shapes, D13 also cuts the pad clearances, and D16 drills the via holes.
    s += "%ADD10C,0.200*%\n%ADD11C,0.600*%\n%ADD12R,1.000X0.600*%\n%ADD13C,1.600*%\n%ADD14C,1.200*%\n"
         "%ADD15O,1.600X0.800*%\n%ADD16C,0.300*%\n";
    auto xy = [](long x, long y) { return "X" + std::to_string(x) + "Y" + std::to_string(y); };
    const long W = 100'000'000, H = 160'000'000; // nm-ish units of the 4.6 format (1e-6 mm)
    // Ground pour.
    s += "G36*\n" + xy(0, 0) + "D02*\n" + xy(W, 0) + "D01*\n" + xy(W, H) + "D01*\n" + xy(0, H) + "D01*\n" +
         xy(0, 0) + "D01*\nG37*\n";
    struct Pad {
        long x, y;
        int ap;
    };
    std::vector<Pad> pads;
    // Centres lie on a 0.001 mm grid, x from 1 to 98.999 mm and y from 1 to 158.999 mm, with an
    // aperture from D12 to D15. The braces fix the order of the three rnd calls, which keeps the
    // board repeatable.
    for (int i = 0; i < 6000; ++i)
        pads.push_back({1'000'000 + rnd(98'000) * 1000L, 1'000'000 + rnd(158'000) * 1000L, 12 + rnd(4) % 4});
    std::vector<std::vector<std::pair<long, long>>> traces;
    // The points are kept because each trace is drawn twice, first as a clearance and later as
    // copper.
    for (int i = 0; i < 2500; ++i) {
        std::vector<std::pair<long, long>> t;
        long x = 2'000'000 + rnd(96'000) * 1000L, y = 2'000'000 + rnd(156'000) * 1000L;
        t.push_back({x, y});
        for (int k = 0; k < 6; ++k) {
            int dir = rnd(8);
            // Steps are 0.1 to 8.0 mm along each axis they use, in one of eight directions 45
            // degrees apart.
            long len = (1 + rnd(80)) * 100'000L;
            static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
            // The clamp keeps trace centres 0.5 mm inside the board, so a step towards the edge
            // may come out shorter or bent.
            x = std::clamp(x + dx[dir] * len, 500'000L, W - 500'000L);
            y = std::clamp(y + dy[dir] * len, 500'000L, H - 500'000L);
            t.push_back({x, y});
        }
        traces.push_back(std::move(t));
    }
    // Clearances in the pour.
    s += "%LPC*%\nD11*\n";
    // Clear polarity erases what has been drawn so far, so this has to come after the pour and
    // before the copper. A 0.2 mm trace in its 0.6 mm channel keeps a gap of 0.2 mm on either
    // side.
    for (const auto &t : traces) {
        s += xy(t[0].first, t[0].second) + "D02*\n";
        for (size_t k = 1; k < t.size(); ++k)
            s += xy(t[k].first, t[k].second) + "D01*\n";
    }
    s += "D13*\n";
    for (const Pad &p : pads)
        s += xy(p.x, p.y) + "D03*\n";
    // Copper on top.
    s += "%LPD*%\nD10*\n";
    for (const auto &t : traces) {
        s += xy(t[0].first, t[0].second) + "D02*\n";
        for (size_t k = 1; k < t.size(); ++k)
            s += xy(t[k].first, t[k].second) + "D01*\n";
    }
    for (const Pad &p : pads)
        s += "D" + std::to_string(p.ap) + "*\n" + xy(p.x, p.y) + "D03*\n";
    // Vias with their holes.
    for (int i = 0; i < 1500; ++i) {
        // A 0.6 mm disc with a 0.3 mm hole leaves a ring 0.15 mm wide. Polarity flips twice per
        // via, so the renderer must keep strict drawing order here.
        long x = 1'000'000 + rnd(98'000) * 1000L, y = 1'000'000 + rnd(158'000) * 1000L;
        s += "%LPD*%\nD11*\n" + xy(x, y) + "D03*\n%LPC*%\nD16*\n" + xy(x, y) + "D03*\n";
    }
    s += "%LPD*%\nM02*\n";
    return s;
}

// The drill flag chooses the Excellon reader instead of the Gerber one, and keeps the file out of
// the parse and Cairo benchmarks.
struct Case {
    std::string name;
    fs::path file;
    bool drill;
};

std::vector<Case> cases(const fs::path &tmp)
{
    fs::path synth = tmp / "synthetic-100x160.gbr";
    // The table and main ask for the list several times with the same folder; the board is written
    // the first time and reused. The folder must already exist.
    if (!fs::exists(synth)) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before another process opens it.
        std::ofstream(synth) << syntheticBoard();
    }
    const fs::path f = fixtureDir();
    std::vector<Case> c = {
        {"fritzing copper bottom", f / "boards/fritzing/combined.gbl", false},
        {"eagle copper bottom", f / "boards/eagle-newer/copper_bottom.gbr", false},
        {"siemens copper top", f / "boards/siemens-2/Gerber/EtchLayerTop.gdo", false},
        {"diptrace copper", f / "boards/diptrace/keyboard_Bottom.gbr", false},
        {"fritzing drill", f / "boards/fritzing/combined.txt", true},
        {"synthetic 100x160 mm", synth, false},
    };
    return c;
}

// The defaults stand for a run that never started: measure returns them unchanged when fork fails.
struct Run {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs argv in a fresh process; wall time and the child's peak resident size.
Run measure(const std::vector<std::string> &argv)
{
    Run r;
    // The clock covers process start and exit as well as the conversion, equally for both
    // programs.
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The child's output is dropped so that it can't break up the table.
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // execvp wants a null-terminated array of char pointers; these point into argv's strings,
        // which stay alive until the exec replaces the process.
        std::vector<char *> a;
        for (const auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        // Reached only if the exec failed. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, which would otherwise be printed twice; the code 127 makes the
        // run count as failed.
        _exit(127);
    }
    if (pid < 0)
        return r;
    int status = 0;
    rusage ru{};
    // wait4 reports the usage of this one child, while getrusage for children would give the
    // largest peak of all those run so far.
    wait4(pid, &status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Linux gives ru_maxrss in KiB, so 51200 becomes 50 MB.
    r.peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

int convert(int argc, char **argv)
{
    // Needs the program name, --convert and four values; the exit code 2 tells a bad call from a
    // failed conversion, which gives 1.
    if (argc < 6)
        return 2;
    // Any other word than "drill" is taken as Gerber.
    bool drill = std::strcmp(argv[2], "drill") == 0;
    double dpi = std::atof(argv[3]);
    int32_t ox, oy, n;
    // Both calls take the output path before the input path, the reverse of the command line. The
    // origin and count they hand back are not used.
    int rc =
        drill ? processExcellon(dpi, false, 0, false, 0, 1, 1, false, true, 0, argv[5], argv[4], &n, &ox, &oy)
              : processGerber(dpi, 0, 0, 0, false, 0, 1, 1, argv[5], argv[4], &ox, &oy);
    return rc == 0 ? 0 : 1;
}

void table(const std::string &self)
{
    // The process id in the name keeps two benchmarks running at once out of each other's files.
    fs::path tmp = fs::temp_directory_path() / ("bench_plotvek_" + std::to_string(getpid()));
    fs::create_directories(tmp);
    std::printf(
        "\nplotvek against gerbv (each conversion in a fresh process; gerbv writes PNG, we write BMP)\n");
    std::printf("%-24s %5s | %9s %9s %7s | %9s %9s %7s\n", "file", "dpi", "ours s", "gerbv s", "speedup",
                "ours MB", "gerbv MB", "memory");
    bool met = true;
    for (int dpi : {1000, 2400}) {
        for (const Case &c : cases(tmp)) {
            // An absent fixture gets a line of its own and has no say in whether the target is
            // met.
            if (!fs::exists(c.file)) {
                std::printf("%-24s missing: %s\n", c.name.c_str(), c.file.c_str());
                continue;
            }
            std::string d = std::to_string(dpi);
            // This same executable is started again with --convert, so our peak memory is that of
            // one conversion, without the benchmark's own.
            Run ours = measure({self, "--convert", c.drill ? "drill" : "gerber", d, c.file.string(),
                                (tmp / "ours.bmp").string()});
            // Same resolution, no border, black on white; the "--" ends the options before the
            // file name.
            Run gerbv = measure({"gerbv", "-x", "png", "-D", d, "-B", "0", "-b", "#FFFFFF", "-f", "#000000FF",
                                 "-o", (tmp / "gerbv.png").string(), "--", c.file.string()});
            // Speedup is theirs over ours, memory is ours over theirs: 12 s against 0.8 s gives
            // 15x, and 100 MB against 400 MB gives 0.25x. A zero divisor yields 0.
            double speed = ours.seconds > 0 ? gerbv.seconds / ours.seconds : 0;
            double mem = gerbv.peakMb > 0 ? ours.peakMb / gerbv.peakMb : 0;
            std::printf("%-24s %5d | %9.3f %9.3f %6.1fx | %9.1f %9.1f %6.3fx%s%s\n", c.name.c_str(), dpi,
                        ours.seconds, gerbv.seconds, speed, ours.peakMb, gerbv.peakMb, mem,
                        ours.ok ? "" : "  (ours failed)", gerbv.ok ? "" : "  (gerbv failed)");
            // One file that misses either limit at 2400 dpi is enough to fail the target; the 1000
            // dpi rows are for information.
            if (dpi == 2400 && (speed < 10 || mem > 0.25))
                met = false;
            // Shows each row as soon as it is measured, also when the output goes to a pipe.
            std::fflush(stdout);
        }
    }
    std::printf("target at 2400 dpi (>= 10x faster, <= 0.25x memory): %s\n\n", met ? "met" : "NOT met");
    fs::remove_all(tmp);
}

void BM_Rasterise(benchmark::State &state, std::string file, bool drill, double dpi)
{
    // Parsing is timed apart: the drawing is read once, then only filled.
    plotvek::Limits limits;
    std::string text = plotvek::readFile(file.c_str(), limits);
    plotvek::Drawing d = drill ? plotvek::parseExcellon(text, dpi, {}, limits).drawing
                               : plotvek::parseGerber(text, dpi, limits);
    // The frame depends on the drawing alone here, so it is worked out once, outside the timed
    // loop.
    plotvek::Frame f = plotvek::frameFor(d, 0, limits);
    for (auto _ : state) {
        // The bitmap is made and freed within the iteration, so its allocation is part of the
        // time.
        plotvek::Bitmap b = plotvek::render(d, f, false, 0);
        benchmark::DoNotOptimize(b.bits.get());
    }
    // The size of the image in megapixels, not a rate.
    state.counters["Mpx"] = static_cast<double>(f.width * f.height) / 1e6;
}

void BM_Parse(benchmark::State &state, std::string file, double dpi)
{
    plotvek::Limits limits;
    // The file is read before the loop, so disk time is left out; building and freeing the drawing
    // are both timed.
    std::string text = plotvek::readFile(file.c_str(), limits);
    for (auto _ : state) {
        plotvek::Drawing d = plotvek::parseGerber(text, dpi, limits);
        benchmark::DoNotOptimize(d.objects.data());
    }
}

// --- the other candidate: Cairo in bands ----------------------------------------
//
// The same parsed drawing, the same bands and the same drawing order, filled by
// Cairo into 1-bit (A1) band surfaces without anti-aliasing. Cairo is loaded at
// run time (libcairo.so.2, present with gerbv), so the benchmark builds without
// its headers; the few entry points are declared here. Composite shapes
// (apertures with holes, macros) are drawn by their "on" parts only, which only
// flatters Cairo.
struct Cairo {
    // Holds the library handle and the entry points looked up in it; they stay null when the
    // library can't be loaded.
    void *lib = nullptr;
    using Surface = void;
    using Ctx = void;
    // These types must match Cairo's C functions exactly, as no header checks them; its enums are
    // passed as int.
    int (*stride)(int, int) = nullptr;
    Surface *(*surface)(unsigned char *, int, int, int, int) = nullptr;
    void (*surfaceDestroy)(Surface *) = nullptr;
    Ctx *(*create)(Surface *) = nullptr;
    void (*destroy)(Ctx *) = nullptr;
    void (*antialias)(Ctx *, int) = nullptr;
    void (*op)(Ctx *, int) = nullptr;
    void (*rgba)(Ctx *, double, double, double, double) = nullptr;
    void (*moveTo)(Ctx *, double, double) = nullptr;
    void (*lineTo)(Ctx *, double, double) = nullptr;
    void (*arc)(Ctx *, double, double, double, double, double) = nullptr;
    void (*close)(Ctx *) = nullptr;
    void (*fill)(Ctx *) = nullptr;
    void (*newPath)(Ctx *) = nullptr;

    Cairo()
    {
        // RTLD_NOW makes a library with unresolved symbols fail here rather than in the middle of
        // a drawing; RTLD_LOCAL keeps its names away from libraries loaded later.
        lib = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        // Casts the symbol to the type of the member it fills, so each signature is written once,
        // in the declarations above.
        auto get = [&](auto &f, const char *name) {
            f = reinterpret_cast<std::decay_t<decltype(f)>>(dlsym(lib, name));
        };
        get(stride, "cairo_format_stride_for_width");
        get(surface, "cairo_image_surface_create_for_data");
        get(surfaceDestroy, "cairo_surface_destroy");
        get(create, "cairo_create");
        get(destroy, "cairo_destroy");
        get(antialias, "cairo_set_antialias");
        get(op, "cairo_set_operator");
        get(rgba, "cairo_set_source_rgba");
        get(moveTo, "cairo_move_to");
        get(lineTo, "cairo_line_to");
        get(arc, "cairo_arc");
        get(close, "cairo_close_path");
        get(fill, "cairo_fill");
        get(newPath, "cairo_new_path");
    }
    // To be asked before the first call through the pointers.
    bool ok() const { return lib && stride && surface && create && fill && newPath; }
};

// Cairo's own enum values, part of its stable binary interface: A1 format, CLEAR and OVER
// operators, and no anti-aliasing.
constexpr int kCairoA1 = 3, kCairoOpClear = 0, kCairoOpOver = 2, kCairoNoAntialias = 1;

// Fills one shape (device units, y up); ty flips y into the band.
void cairoPath(const Cairo &c, void *cr, const plotvek::Shape &s, double dx, double ty, int &skipped)
{
    using namespace plotvek;
    auto X = [&](double x) { return x + dx; };
    // With ty = 1000 a point at y = 10 lands on device row 990.
    auto Y = [&](double y) { return ty - y; };
    constexpr double pi = std::numbers::pi;
    c.newPath(cr);
    if (auto *ci = dynamic_cast<const CircleShape *>(&s)) {
        c.arc(cr, X(ci->centre().x), Y(ci->centre().y), ci->radius(), 0, 2 * pi);
    } else if (auto *ca = dynamic_cast<const CapsuleShape *>(&s)) {
        // Cairo's y points down: angles turn the other way.
        Pt a = ca->start(), b = ca->end();
        // The y difference is negated to match the flip. For a capsule pointing right t is 0: the
        // first arc goes round the right end from -90 to 90 degrees, the second round the left end
        // from 90 to 270, and Cairo joins them with the straight sides. Equal ends also give t = 0
        // and so a full circle.
        double t = std::atan2(-(b.y - a.y), b.x - a.x);
        c.arc(cr, X(b.x), Y(b.y), ca->radius(), t - pi / 2, t + pi / 2);
        c.arc(cr, X(a.x), Y(a.y), ca->radius(), t + pi / 2, t + 3 * pi / 2);
        c.close(cr);
    } else if (auto *cv = dynamic_cast<const ConvexShape *>(&s)) {
        const auto &p = cv->points();
        for (size_t i = 0; i < p.size(); ++i)
            (i ? c.lineTo : c.moveTo)(cr, X(p[i].x), Y(p[i].y));
        c.close(cr);
    } else if (auto *po = dynamic_cast<const PolygonShape *>(&s)) {
        // All contours go into one path before the single fill below, so that Cairo's fill rule
        // can leave holes; filled one by one, inner contours would be painted over.
        for (const auto &ct : po->contours()) {
            for (size_t i = 0; i < ct.size(); ++i)
                (i ? c.lineTo : c.moveTo)(cr, X(ct[i].x), Y(ct[i].y));
            c.close(cr);
        }
    } else if (auto *co = dynamic_cast<const CompositeShape *>(&s)) {
        // Counts composites, nested ones too, since their "off" parts are left out. Each "on" part
        // fills itself in the recursive call, hence the return before the common fill.
        ++skipped;
        for (const auto &part : co->parts())
            if (part.on)
                cairoPath(c, cr, *part.shape, dx, ty, skipped);
        return;
    }
    c.fill(cr);
}

void BM_CairoBands(benchmark::State &state, std::string file, double dpi)
{
    // Static, so the library is loaded once for all the files and resolutions.
    static Cairo cairo;
    if (!cairo.ok()) {
        state.SkipWithError("libcairo.so.2 not found");
        return;
    }
    plotvek::Limits limits;
    std::string text = plotvek::readFile(file.c_str(), limits);
    plotvek::Drawing d = plotvek::parseGerber(text, dpi, limits);
    plotvek::Frame f = plotvek::frameFor(d, 0, limits);
    const int band = 32;
    // Rounded up: 6299 rows make 197 bands, the last with 27 rows.
    const int64_t nBands = (f.height + band - 1) / band;
    // Cairo dictates the row length in bytes and refuses a surface whose stride breaks its
    // alignment.
    const int stride = cairo.stride(kCairoA1, static_cast<int>(f.width));
    // One list of object indices per band. They are added in ascending order, which keeps the
    // drawing order that dark and clear objects depend on.
    std::vector<std::vector<uint32_t>> bins(static_cast<size_t>(nBands));
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const auto &o = d.objects[i];
        const auto &b = d.shapes[o.shape]->box();
        // Rows count down from originY, so the top of the box gives the first row. With originY
        // 1000 and a box from y 900 to 960 the rows are 40 to 100, and the object goes into bands
        // 1 to 3.
        double r0 = std::max(0.0, std::floor(f.originY - (b.y1 + o.dy)));
        double r1 = std::min(static_cast<double>(f.height - 1), std::ceil(f.originY - (b.y0 + o.dy)));
        for (auto k = static_cast<int64_t>(r0) / band; k <= static_cast<int64_t>(r1) / band && k < nBands;
             ++k)
            bins[static_cast<size_t>(k)].push_back(static_cast<uint32_t>(i));
    }
    // One buffer for all iterations; its allocation and the sorting into bands above stay outside
    // the timed loop.
    std::vector<unsigned char> image(static_cast<size_t>(stride) * static_cast<size_t>(f.height));
    int skipped = 0;
    for (auto _ : state) {
        // Threads draw the next free band number from this counter, so slow bands don't hold up
        // the rest. Bands share no rows, so the pixels need no lock.
        std::atomic<int64_t> next{0};
        auto worker = [&] {
            int sk = 0;
            for (int64_t k; (k = next.fetch_add(1)) < nBands;) {
                int rows = static_cast<int>(std::min<int64_t>(band, f.height - k * band));
                unsigned char *base = image.data() + static_cast<size_t>(k * band) * stride;
                // The rows still hold the previous iteration's picture, so they are wiped first,
                // within the timed part.
                std::memset(base, 0, static_cast<size_t>(rows) * stride);
                // The surface draws straight into the band's rows of the image, without a copy,
                // and destroying it leaves the pixels there.
                void *sf = cairo.surface(base, kCairoA1, static_cast<int>(f.width), rows, stride);
                void *cr = cairo.create(sf);
                cairo.antialias(cr, kCairoNoAntialias);
                cairo.rgba(cr, 0, 0, 0, 1);
                for (uint32_t idx : bins[static_cast<size_t>(k)]) {
                    const auto &o = d.objects[idx];
                    // Dark objects set bits and clear ones erase them within their outline,
                    // whatever the source colour.
                    cairo.op(cr, o.dark ? kCairoOpOver : kCairoOpClear);
                    // Band row 0 is image row k * band: device y = originY - row.
                    cairoPath(cairo, cr, *d.shapes[o.shape], o.dx + static_cast<double>(f.originX),
                              static_cast<double>(f.originY - k * band) - o.dy, sk);
                }
                cairo.destroy(cr);
                cairo.surfaceDestroy(sf);
            }
            if (sk)
                skipped = sk;
        };
        std::vector<std::thread> pool;
        // hardware_concurrency may return 0 when it can't tell. The calling thread works too, so
        // the loop starts n - 1 helpers.
        unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 1; t < n; ++t)
            pool.emplace_back(worker);
        worker();
        for (auto &t : pool)
            t.join();
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["Mpx"] = static_cast<double>(f.width * f.height) / 1e6;
    state.counters["composites"] = skipped;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before everything else: a child started by the table must do its one conversion and
    // leave, without a table of its own.
    if (argc > 1 && std::strcmp(argv[1], "--convert") == 0)
        return convert(argc, argv);
    bool tableOnly = argc > 1 && std::strcmp(argv[1], "--table-only") == 0;
    char self[4096];
    // Gives an absolute path that works from any current folder. readlink adds no terminator, so
    // one byte is kept free for the zero written next.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    table(self);
    if (tableOnly)
        return 0;

    // A folder of its own, as the table has removed the one it used. The benchmarks open their
    // files only when they run, so it has to stay until after the run.
    fs::path tmp = fs::temp_directory_path() / ("bench_plotvek_gb_" + std::to_string(getpid()));
    fs::create_directories(tmp);
    // Registration copies the path and settings, so the temporary list of cases may vanish before
    // the benchmarks start.
    for (const Case &c : cases(tmp))
        for (double dpi : {1000.0, 2400.0})
            benchmark::RegisterBenchmark(
                ("scanline: " + c.name + "/" + std::to_string(static_cast<int>(dpi))).c_str(), BM_Rasterise,
                c.file.string(), c.drill, dpi)
                ->Unit(benchmark::kMillisecond);
    // Drill files are left out because BM_Parse reads Gerber only; the same holds for the Cairo
    // runs below.
    for (const Case &c : cases(tmp))
        if (!c.drill)
            benchmark::RegisterBenchmark(("parse: " + c.name).c_str(), BM_Parse, c.file.string(), 2400.0)
                ->Unit(benchmark::kMillisecond);
    for (const Case &c : cases(tmp))
        if (!c.drill)
            for (double dpi : {1000.0, 2400.0})
                benchmark::RegisterBenchmark(
                    ("cairo bands: " + c.name + "/" + std::to_string(static_cast<int>(dpi))).c_str(),
                    BM_CairoBands, c.file.string(), dpi)
                    ->Unit(benchmark::kMillisecond);
    // Takes the library's own options, such as a filter, which then choose among the benchmarks
    // registered above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(tmp);
    return 0;
}
