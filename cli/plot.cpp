#include "plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "audio_file.h"
#include "output_file.h"
#include "text.h"

namespace Tolvane::Cli {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFontSize = 13.0;
constexpr double kTitleSize = 15.0;
constexpr int kSpectrogramWindow = 2048;
constexpr double kSpectrogramFloorDb = -120.0;
constexpr double kSpectrogramStepDb = 3.0;

enum class PictureKind { kPng, kSvg, kCsv, kUnknown };

PictureKind kindOf(const std::string& path)
{
    const std::string extension = lower(fs::path(path).extension().string());
    if (extension == ".png")
        return PictureKind::kPng;
    if (extension == ".svg")
        return PictureKind::kSvg;
    if (extension == ".csv")
        return PictureKind::kCsv;
    return PictureKind::kUnknown;
}

// A picture is written to a hidden temporary file beside its destination (output_file.h), which
// becomes the file only when complete, so a failure leaves no partial file. This checks early,
// before any work is done, that the folder takes a file.
bool writable(const TemporaryFile& file, const std::string& finalPath, std::string& error)
{
    std::ofstream probe(fs::path(file.path()), std::ios::binary | std::ios::trunc);
    if (!probe) {
        error = "cannot write " + finalPath;
        return false;
    }
    return true;
}

struct Color {
    double r, g, b;
};

constexpr Color kInk{0.15, 0.15, 0.18};
constexpr Color kGrid{0.86, 0.87, 0.89};
constexpr Color kCurve{0.10, 0.38, 0.75};
constexpr Color kReference{0.60, 0.60, 0.60};
constexpr Color kAccent{0.85, 0.35, 0.10};

struct Rect {
    double x, y, w, h;
};

struct Axis {
    double lo = 0.0, hi = 1.0;
    bool log = false;
    std::string label;

    double map(double v, double from, double length) const
    {
        const double t = log ? std::log(v / lo) / std::log(hi / lo) : (v - lo) / (hi - lo);
        return from + std::clamp(t, -0.01, 1.01) * length;
    }
};

struct Series {
    std::vector<CurvePoint> points;
    Color color;
    bool dashed = false;
};

using CairoSurface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using CairoContext = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void setColor(cairo_t* cr, Color c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void text(cairo_t* cr, const std::string& s, double x, double y, double alignX, double alignY, double size = kFontSize)
{
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    cairo_move_to(cr, x - extents.x_advance * alignX, y + extents.height * (1.0 - alignY));
    cairo_show_text(cr, s.c_str());
}

std::string number(double v)
{
    char buffer[32];
    if (std::fabs(v) >= 1000.0 && std::fmod(v, 1000.0) == 0.0)
        std::snprintf(buffer, sizeof(buffer), "%gk", v / 1000.0);
    else
        std::snprintf(buffer, sizeof(buffer), "%g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return buffer;
}

std::vector<double> ticks(const Axis& axis)
{
    std::vector<double> out;
    if (axis.log) {
        for (double decade = std::pow(10.0, std::floor(std::log10(axis.lo))); decade <= axis.hi; decade *= 10.0)
            for (double m : {1.0, 2.0, 5.0})
                if (decade * m >= axis.lo * 0.999 && decade * m <= axis.hi * 1.001)
                    out.push_back(decade * m);
        return out;
    }
    const double raw = (axis.hi - axis.lo) / 6.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (magnitude * m >= raw) {
            step = magnitude * m;
            break;
        }
    for (double v = std::ceil(axis.lo / step - 1e-9) * step; v <= axis.hi + step * 1e-9; v += step)
        out.push_back(v);
    return out;
}

// Draws the frame, grid, tick labels, axis labels and title of a panel; returns the plot area.
Rect drawAxes(cairo_t* cr, Rect panel, const std::string& title, const Axis& x, const Axis& y)
{
    const Rect area{panel.x + 62.0, panel.y + 30.0, panel.w - 80.0, panel.h - 72.0};
    setColor(cr, kInk);
    text(cr, title, area.x + area.w / 2.0, panel.y + 8.0, 0.5, 0.0, kTitleSize);
    cairo_set_line_width(cr, 1.0);
    for (double v : ticks(x)) {
        const double px = x.map(v, area.x, area.w);
        setColor(cr, kGrid);
        cairo_move_to(cr, px, area.y);
        cairo_line_to(cr, px, area.y + area.h);
        cairo_stroke(cr);
        setColor(cr, kInk);
        text(cr, number(v), px, area.y + area.h + 6.0, 0.5, 0.0);
    }
    for (double v : ticks(y)) {
        const double py = y.map(v, area.y + area.h, -area.h);
        setColor(cr, kGrid);
        cairo_move_to(cr, area.x, py);
        cairo_line_to(cr, area.x + area.w, py);
        cairo_stroke(cr);
        setColor(cr, kInk);
        text(cr, number(v), area.x - 6.0, py, 1.0, 0.5);
    }
    setColor(cr, kInk);
    cairo_rectangle(cr, area.x, area.y, area.w, area.h);
    cairo_stroke(cr);
    text(cr, x.label, area.x + area.w / 2.0, area.y + area.h + 24.0, 0.5, 0.0);
    cairo_save(cr);
    cairo_translate(cr, panel.x + 14.0, area.y + area.h / 2.0);
    cairo_rotate(cr, -kPi / 2.0);
    text(cr, y.label, 0.0, 0.0, 0.5, 0.5);
    cairo_restore(cr);
    return area;
}

void drawPanel(cairo_t* cr, Rect panel, const std::string& title, const Axis& x, const Axis& y,
               const std::vector<Series>& series)
{
    const Rect area = drawAxes(cr, panel, title, x, y);
    cairo_save(cr);
    cairo_rectangle(cr, area.x, area.y, area.w, area.h);
    cairo_clip(cr);
    for (const Series& s : series) {
        setColor(cr, s.color);
        cairo_set_line_width(cr, s.dashed ? 1.2 : 2.0);
        const double dash[] = {6.0, 4.0};
        cairo_set_dash(cr, dash, s.dashed ? 2 : 0, 0.0);
        bool first = true;
        for (const CurvePoint& p : s.points) {
            const double px = x.map(p.x, area.x, area.w);
            const double py = y.map(p.y, area.y + area.h, -area.h);
            first ? cairo_move_to(cr, px, py) : cairo_line_to(cr, px, py);
            first = false;
        }
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0.0);
    cairo_restore(cr);
}

// A range around the values, in whole steps, at least `minimumSpan` wide and at most
// `maximumSpan` below the top.
Axis fitAxis(const std::vector<CurvePoint>& points, double step, double minimumSpan, double maximumSpan,
             std::string label)
{
    double lo = 1e300, hi = -1e300;
    for (const CurvePoint& p : points) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    if (points.empty())
        lo = hi = 0.0;
    hi = std::ceil((hi + step * 0.25) / step) * step;
    lo = std::max(std::floor((lo - step * 0.25) / step) * step, hi - maximumSpan);
    if (hi - lo < minimumSpan) {
        const double middle = std::round((hi + lo) / 2.0 / step) * step;
        lo = middle - minimumSpan / 2.0;
        hi = middle + minimumSpan / 2.0;
    }
    return {lo, hi, false, std::move(label)};
}

bool finishSurface(cairo_surface_t* surface, PictureKind kind, const std::string& path, std::string& error)
{
    cairo_surface_flush(surface);
    const cairo_status_t status =
        kind == PictureKind::kPng ? cairo_surface_write_to_png(surface, path.c_str()) : cairo_surface_status(surface);
    cairo_surface_finish(surface);
    if (status != CAIRO_STATUS_SUCCESS || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = std::string("drawing failed: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}

CairoSurface makeSurface(PictureKind kind, const std::string& path, int width, int height)
{
    return CairoSurface(kind == PictureKind::kSvg ? cairo_svg_surface_create(path.c_str(), width, height)
                                                  : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                        &cairo_surface_destroy);
}

bool writeCsv(const Measurement& m, const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    std::fprintf(file, "curve,x,y\n");
    const auto rows = [&](const char* name, const std::vector<CurvePoint>& points) {
        for (const CurvePoint& p : points)
            std::fprintf(file, "%s,%.9g,%.9g\n", name, p.x, p.y);
    };
    rows("response", m.response);
    rows("transfer", m.transfer);
    rows("decay", m.decay);
    // The reverberation time: the fitted line at its two ends (in the decay's units), then the
    // time itself against the fit's lower end (-35 dB for T30, -25 dB for T20).
    if (m.reverberation.measured) {
        const ReverbTime& rt = m.reverberation;
        rows("fit", {{rt.fitStartSeconds, rt.fitStartDb}, {rt.fitEndSeconds, rt.fitEndDb}});
        rows("reverberation", {{rt.seconds, rt.fitBottomDb}});
    }
    const bool ok = std::fclose(file) == 0;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

// "T30 3.92 s (fit -5 to -35 dB)", or why there is none.
std::string reverbLabel(const ReverbTime& rt)
{
    char label[128];
    if (rt.measured)
        std::snprintf(label, sizeof(label), "%s %.2f s (fit %.0f to %.0f dB)", rt.label.c_str(), rt.seconds,
                      rt.fitTopDb, rt.fitBottomDb);
    else
        std::snprintf(label, sizeof(label), "no reverberation time: %s", rt.reason.c_str());
    return label;
}

void drawMeasurement(cairo_t* cr, const Measurement& m, const std::string& heading, int width, int height)
{
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    setColor(cr, kInk);
    text(cr, heading, 12.0, 8.0, 0.0, 0.0, kTitleSize);
    const double top = 30.0;
    const double half = (height - top) / 2.0;

    const Axis frequency{20.0, 20000.0, true, "Frequency (Hz)"};
    drawPanel(cr, {0.0, top, static_cast<double>(width), half}, "Magnitude response", frequency,
              fitAxis(m.response, 3.0, 12.0, 60.0, "Gain (dB)"), {{m.response, kCurve}});

    const Axis inputLevel{-60.0, 0.0, false, "Input level (dBFS, 1 kHz sine)"};
    Axis outputLevel = fitAxis(m.transfer, 6.0, 24.0, 120.0, "Output level (dBFS)");
    outputLevel.lo = std::min(outputLevel.lo, -60.0);
    outputLevel.hi = std::max(outputLevel.hi, 0.0);
    drawPanel(cr, {0.0, top + half, width / 2.0, half}, "Transfer curve", inputLevel, outputLevel,
              {{{{-60.0, -60.0}, {0.0, 0.0}}, kReference, true}, {m.transfer, kCurve}});

    double end = m.decay.empty() ? 1.0 : m.decay.back().x;
    Axis time{0.0, end, false, "Time (s)"};
    Axis level = fitAxis(m.decay, 10.0, 40.0, 100.0, "Level (dBFS, 10 ms RMS)");
    const ReverbTime& rt = m.reverberation;
    std::vector<Series> decay = {{m.decay, kAccent}};
    if (rt.measured) {
        // The fitted line over its range, and (dashed) on to where it has fallen 60 dB.
        const double slope = (rt.fitEndDb - rt.fitStartDb) / (rt.fitEndSeconds - rt.fitStartSeconds);
        const CurvePoint start{rt.fitStartSeconds, rt.fitStartDb};
        const CurvePoint sixty{rt.fitStartSeconds + rt.seconds, rt.fitStartDb + slope * rt.seconds};
        decay.push_back({{start, sixty}, kCurve, true});
        decay.push_back({{start, {rt.fitEndSeconds, rt.fitEndDb}}, kCurve});
    }
    drawPanel(cr, {width / 2.0, top + half, width / 2.0, half}, "Impulse response decay", time, level, decay);
    // What the line says, in the panel's top right corner.
    setColor(cr, rt.measured ? kCurve : kInk);
    text(cr, reverbLabel(rt), width - 18.0 - 6.0, top + half + 30.0 + 6.0, 1.0, 0.0);
}

std::vector<float> readMono(const std::string& path, double& sampleRate, std::string& error)
{
    AudioReader reader;
    std::vector<float> mono;
    if (!reader.open(path, error))
        return mono;
    sampleRate = reader.sampleRate();
    const int32_t channels = reader.channels();
    std::vector<float> block(static_cast<size_t>(4096 * channels));
    int64_t n = 0;
    while ((n = reader.read(block.data(), 4096)) > 0)
        for (int64_t i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int32_t c = 0; c < channels; ++c)
                sum += block[static_cast<size_t>(i * channels + c)];
            mono.push_back(sum / static_cast<float>(channels));
        }
    if (n < 0)
        error = "cannot read " + path;
    return mono;
}

void drawWaveform(cairo_t* cr, Rect panel, const std::string& title, const std::vector<float>& audio, double rate,
                  double seconds)
{
    const Rect area = drawAxes(cr, panel, title, {0.0, seconds, false, "Time (s)"}, {-1.0, 1.0, false, "Amplitude"});
    setColor(cr, kCurve);
    cairo_set_line_width(cr, 1.0);
    const int columns = static_cast<int>(area.w);
    for (int column = 0; column < columns; ++column) {
        const auto first = static_cast<size_t>(seconds * rate * column / columns);
        const auto last = std::min(audio.size(), static_cast<size_t>(seconds * rate * (column + 1) / columns));
        if (first >= last)
            continue;
        const auto [lo, hi] = std::minmax_element(audio.begin() + first, audio.begin() + last);
        const double x = area.x + column + 0.5;
        cairo_move_to(cr, x, area.y + area.h * (1.0 - (std::clamp(*hi, -1.0f, 1.0f) + 1.0) / 2.0));
        cairo_line_to(cr, x, area.y + area.h * (1.0 - (std::clamp(*lo, -1.0f, 1.0f) + 1.0) / 2.0) + 0.5);
    }
    cairo_stroke(cr);
}

// Dark to bright through purple, red and yellow, for levels from the floor to 0 dBFS.
uint32_t heatColor(double t)
{
    static constexpr Color kStops[] = {
        {0.0, 0.0, 0.02}, {0.28, 0.05, 0.42}, {0.73, 0.21, 0.33}, {0.98, 0.55, 0.04}, {0.99, 1.0, 0.64}};
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    const int i = std::min(3, static_cast<int>(t));
    const double f = t - i;
    const auto channel = [&](double a, double b) {
        return static_cast<uint32_t>(std::lround((a + (b - a) * f) * 255));
    };
    return channel(kStops[i].r, kStops[i + 1].r) << 16 | channel(kStops[i].g, kStops[i + 1].g) << 8 |
           channel(kStops[i].b, kStops[i + 1].b);
}

void drawSpectrogram(cairo_t* cr, Rect panel, const std::string& title, const std::vector<float>& audio, double rate,
                     double seconds)
{
    const double nyquist = rate / 2.0;
    const Axis frequency{20.0, std::max(40.0, nyquist), true, "Frequency (Hz)"};
    const Rect area = drawAxes(cr, panel, title, {0.0, seconds, false, "Time (s)"}, frequency);
    const int columns = std::max(1, static_cast<int>(area.w));
    const int rows = std::max(1, static_cast<int>(area.h));
    CairoSurface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows), &cairo_surface_destroy);
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());

    double* in = static_cast<double*>(fftw_malloc(sizeof(double) * kSpectrogramWindow));
    fftw_complex* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (kSpectrogramWindow / 2 + 1)));
    fftw_plan plan = fftw_plan_dft_r2c_1d(kSpectrogramWindow, in, out, FFTW_ESTIMATE);
    std::vector<double> window(kSpectrogramWindow);
    double windowSum = 0.0;
    for (int i = 0; i < kSpectrogramWindow; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / kSpectrogramWindow);
        windowSum += window[i];
    }
    std::vector<double> levels(kSpectrogramWindow / 2 + 1);
    for (int column = 0; column < columns; ++column) {
        const auto centre = static_cast<int64_t>(seconds * rate * (column + 0.5) / columns);
        for (int i = 0; i < kSpectrogramWindow; ++i) {
            const int64_t at = centre - kSpectrogramWindow / 2 + i;
            in[i] =
                at >= 0 && at < static_cast<int64_t>(audio.size()) ? audio[static_cast<size_t>(at)] * window[i] : 0.0;
        }
        fftw_execute(plan);
        for (size_t k = 0; k < levels.size(); ++k) {
            const double magnitude = 2.0 * std::hypot(out[k][0], out[k][1]) / windowSum;
            levels[k] = magnitude > 0.0 ? 20.0 * std::log10(magnitude) : kSpectrogramFloorDb;
        }
        for (int row = 0; row < rows; ++row) {
            // The loudest bin within the row's frequency band (log-spaced rows).
            const double fLo = frequency.lo * std::pow(frequency.hi / frequency.lo, (rows - row - 1.0) / rows);
            const double fHi = frequency.lo * std::pow(frequency.hi / frequency.lo, (rows - row + 0.0) / rows);
            const auto kLo = static_cast<size_t>(std::floor(fLo / rate * kSpectrogramWindow));
            const auto kHi = std::max(kLo, static_cast<size_t>(std::floor(fHi / rate * kSpectrogramWindow)));
            double level = kSpectrogramFloorDb;
            for (size_t k = kLo; k <= kHi && k < levels.size(); ++k)
                level = std::max(level, levels[k]);
            auto* pixel = reinterpret_cast<uint32_t*>(data + row * stride) + column;
            // In whole steps of kSpectrogramStepDb: finer shades are not seen, and fewer colours
            // keep the PNG small.
            const double shade = std::round(level / kSpectrogramStepDb) * kSpectrogramStepDb;
            *pixel = heatColor((shade - kSpectrogramFloorDb) / -kSpectrogramFloorDb);
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    cairo_surface_mark_dirty(image.get());
    cairo_set_source_surface(cr, image.get(), area.x, area.y);
    cairo_paint(cr);
}

} // namespace

bool plotSettings(Session& session, const std::vector<ParameterSetting>& settings, const PlotOptions& options,
                  const std::string& outPath, std::string& error)
{
    const PictureKind kind = kindOf(outPath);
    if (kind == PictureKind::kUnknown) {
        error = "plot writes .png, .svg or .csv files (got " + outPath + ")";
        return false;
    }
    TemporaryFile file(resolveOutputPath(outPath));
    if (!writable(file, outPath, error))
        return false;
    MeasureOptions measureOptions;
    measureOptions.levelDb = options.levelDb;
    Measurement m;
    if (!measure(session, settings, measureOptions, m, error))
        return false;
    if (kind == PictureKind::kCsv)
        return writeCsv(m, file.path(), error) && file.commit(false, error);

    // The heading fits the picture's width: long lists of settings are cut short.
    constexpr size_t kMaxTitle = 90;
    std::string title = options.title.empty() ? "default settings" : options.title;
    if (title.size() > kMaxTitle)
        title = title.substr(0, kMaxTitle - 3) + "...";
    char heading[256];
    std::snprintf(heading, sizeof(heading), "%s: %s (at %.0f kHz, %.0f dBFS sweep and impulse)",
                  session.plugin().getDescription().name.c_str(), title.c_str(), m.sampleRate / 1000.0, m.levelDb);
    CairoSurface surface = makeSurface(kind, file.path(), options.width, options.height);
    {
        CairoContext cr(cairo_create(surface.get()), &cairo_destroy);
        drawMeasurement(cr.get(), m, heading, options.width, options.height);
    }
    return finishSurface(surface.get(), kind, file.path(), error) && file.commit(false, error);
}

bool checkPicturePath(const std::string& picturePath, std::string& error)
{
    const PictureKind kind = kindOf(picturePath);
    if (kind != PictureKind::kPng && kind != PictureKind::kSvg) {
        error = "--plot writes .png or .svg files (got " + picturePath + ")";
        return false;
    }
    TemporaryFile file(resolveOutputPath(picturePath));
    return writable(file, picturePath, error);
}

bool plotRender(const std::string& inPath, const std::string& outPath, const std::string& picturePath,
                std::string& error)
{
    if (!checkPicturePath(picturePath, error))
        return false;
    const PictureKind kind = kindOf(picturePath);
    TemporaryFile file(resolveOutputPath(picturePath));
    double inRate = 0.0, outRate = 0.0;
    const std::vector<float> input = readMono(inPath, inRate, error);
    if (!error.empty())
        return false;
    const std::vector<float> output = readMono(outPath, outRate, error);
    if (!error.empty())
        return false;
    const double seconds = std::max(1e-3, std::max(input.size() / inRate, output.size() / outRate));

    constexpr int kWidth = 1200, kHeight = 600;
    CairoSurface surface = makeSurface(kind, file.path(), kWidth, kHeight);
    {
        CairoContext owner(cairo_create(surface.get()), &cairo_destroy);
        cairo_t* cr = owner.get();
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_paint(cr);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        const double half = kHeight / 2.0;
        const std::string inName = fs::path(inPath).filename().string();
        const std::string outName = fs::path(outPath).filename().string();
        drawWaveform(cr, {0.0, 0.0, kWidth / 2.0, half}, "Input: " + inName, input, inRate, seconds);
        drawSpectrogram(cr, {kWidth / 2.0, 0.0, kWidth / 2.0, half}, "Input spectrogram (dBFS, 0 to -120)", input,
                        inRate, seconds);
        drawWaveform(cr, {0.0, half, kWidth / 2.0, half}, "Output: " + outName, output, outRate, seconds);
        drawSpectrogram(cr, {kWidth / 2.0, half, kWidth / 2.0, half}, "Output spectrogram (dBFS, 0 to -120)", output,
                        outRate, seconds);
    }
    return finishSurface(surface.get(), kind, file.path(), error) && file.commit(false, error);
}

} // namespace Tolvane::Cli
