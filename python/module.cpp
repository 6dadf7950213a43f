// tolvane._tolvane: the command line's plug-in sessions, render loop and analysis for Python.
// Audio is rendered exactly as `tolvane render` renders it (the same render library), on numpy
// arrays, with the GIL released while the plug-in processes.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analyze.h"
#include "factory_presets.h"
#include "idle_settings.h"
#include "render.h"
#include "render_file.h"
#include "session.h"

namespace py = pybind11;
using namespace Tolvane::Cli;

namespace {

// Turns Python arguments into checked C++ values, runs plug-in sessions on them and hands back
// numpy arrays, dicts or exceptions. Small converters check each argument first; arrays become
// interleaved floats through readSamples() and come back as one row per channel through
// outputArray(). A Plugin keeps one session together with the preset and settings that rebuild it,
// while renderFileTo() opens an instance of its own for each call. Two locks matter: `lifecycle`,
// shared by the process, covers making and releasing instances, and each Plugin's `busy` refuses
// overlapping calls. Python objects are touched while the GIL is held, so arguments are converted
// before it is released and errors are thrown after it is back.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 768000.0;

// Python's exception and warning classes of the module, made when it is imported.
PyObject* tolvaneError = nullptr;   // tolvane.TolvaneError, a RuntimeError
// Borrowed from the static exception objects in the module's init function, which sets it before
// Python can call anything that warns.
PyObject* tolvaneWarning = nullptr; // tolvane.TolvaneWarning, a UserWarning

// Unrelated to InUseError in C++, so a catch of one does not take the other; on the Python side
// InUseError is made a subclass of TolvaneError, and `except TolvaneError` takes both.
struct TolvaneError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct InUseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Needs the GIL. When a warnings filter turns a warning into an exception, the rest of the list is
// not issued and the exception replaces the caller's result. Callers warn after their work is
// done, so a parameter set this way keeps its new value even though the call raises.
void warnAll(const std::vector<std::string>& warnings)
{
    for (const std::string& text : warnings)
        if (PyErr_WarnEx(tolvaneWarning, text.c_str(), 2) != 0)
            throw py::error_already_set();
}

// Plug-in modules stay loaded for the life of the process, one session per module that its
// instances are made from; instances are made, given their preset and released one at a time,
// as tolvane's own render of many files does.
std::mutex lifecycle;
// Call with `lifecycle` held: the map has no lock of its own. It lives on the heap and is not
// deleted, so no destructor unloads plug-ins while the process is shutting down.
std::map<std::string, Session*>& loadedModules()
{
    static auto* modules = new std::map<std::string, Session*>(); // never unloaded
    return *modules;
}

// The first request for a path opens a primary session, which stays in the map; that request and
// later ones get a sibling made from it. The key is the text as given, so two spellings of one
// path make two primaries. The caller owns the returned session and should release it under
// `lifecycle`.
std::unique_ptr<Session> openInstance(const std::string& path)
{
    std::string error;
    std::lock_guard<std::mutex> lock(lifecycle);
    auto& modules = loadedModules();
    auto found = modules.find(path);
    if (found == modules.end()) {
        auto primary = std::make_unique<Session>();
        // A failed open leaves nothing in the map, so the next call with the same path tries
        // again.
        if (!primary->open(path, error))
            throw TolvaneError(error);
        found = modules.emplace(path, primary.release()).first;
    }
    auto session = std::make_unique<Session>();
    if (!session->openSibling(*found->second, error))
        throw TolvaneError(error);
    return session;
}

// A path given as str or os.PathLike.
std::string pathOf(const py::object& path, const char* what)
{
    // Plain bytes have no __fspath__ and are refused here; a PathLike object whose __fspath__
    // returns bytes gets past this and is refused after the conversion.
    if (!py::isinstance<py::str>(path) && !py::hasattr(path, "__fspath__"))
        throw py::type_error(std::string(what) + " takes a path (str or os.PathLike), not " +
                             Py_TYPE(path.ptr())->tp_name);
    const py::object text = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(text))
        throw py::type_error(std::string(what) + " takes a path as text, not bytes");
    return text.cast<std::string>();
}

// The tail argument: "auto" (negative seconds) or seconds from 0 to 600.
double tailSecondsOf(const py::object& tail)
{
    // Text is looked at first, so "10" is a ValueError that quotes it, not a number of seconds.
    if (py::isinstance<py::str>(tail)) {
        const std::string text = tail.cast<std::string>();
        if (text == "auto")
            return -1.0;
        throw py::value_error("tail takes \"auto\" or seconds from 0 to 600, not '" + text + "'");
    }
    // Python's bool is a subclass of int, so without its own test True would pass as a tail of one
    // second.
    if (py::isinstance<py::bool_>(tail) || !(py::isinstance<py::int_>(tail) || py::isinstance<py::float_>(tail)))
        throw py::type_error("tail takes \"auto\" or seconds from 0 to 600");
    const double seconds = tail.cast<double>();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well. 0 is allowed and differs from the negative value that stands for "auto".
    if (!(seconds >= 0.0 && seconds <= kMaxFixedTailSeconds))
        throw py::value_error("tail takes \"auto\" or seconds from 0 to 600, not " + py::str(tail).cast<std::string>());
    return seconds;
}

// max_tail: the auto tail's limit, above 0 and at most 600 seconds.
double maxTailOf(double seconds)
{
    // Unlike the fixed tail, 0 is refused here; NaN fails the comparison too.
    if (!(seconds > 0.0 && seconds <= kMaxFixedTailSeconds))
        throw py::value_error("max_tail takes seconds above 0 and at most 600, not " +
                              py::repr(py::float_(seconds)).cast<std::string>());
    return seconds;
}

// Takes 64 bits and checks the range before narrowing: 4294967297 cast straight to int32_t would
// turn into 1 and pass.
int32_t blockSizeOf(int64_t block)
{
    if (block < 1 || block > kMaxRenderBlock)
        throw py::value_error("block takes 1 to 8192 frames, not " + std::to_string(block));
    return static_cast<int32_t>(block);
}

// Accepts Python ints and floats, so 48000 and 44100.0 both work. A numpy.float32 scalar is
// neither and is a TypeError, while numpy.float64 derives from float and passes. NaN fails the
// range test.
double sampleRateOf(const py::object& rate)
{
    if (py::isinstance<py::bool_>(rate) || !(py::isinstance<py::int_>(rate) || py::isinstance<py::float_>(rate)))
        throw py::type_error("sample_rate takes a number of frames a second, for example 48000");
    const double value = rate.cast<double>();
    if (!(value >= kMinSampleRate && value <= kMaxSampleRate))
        throw py::value_error("sample_rate takes 1000 to 768000 Hz, not " + py::str(rate).cast<std::string>());
    return value;
}

// Writes the shape as Python prints a tuple, with the trailing comma for one dimension: (480,) for
// mono and (2, 480) for stereo.
std::string shapeText(const py::array& x)
{
    std::string text = "(";
    for (py::ssize_t d = 0; d < x.ndim(); ++d)
        text += (d ? ", " : "") + std::to_string(x.shape(d));
    return text + (x.ndim() == 1 ? ",)" : ")");
}

// A numpy array of float32 or float64 samples, shape (frames,) or (channels, frames) with one
// or two channels, every sample finite: interleaved float frames.
struct Samples {
    int32_t channels = 0;
    int64_t frames = 0;
    // Holds channels * frames values, with channel c of frame i at i * channels + c.
    std::vector<float> interleaved;
};

// Expects samples.channels and samples.frames to be set already from the shape of `x`, and T to
// match its sample type. Refills samples.interleaved, reusing its memory when it is large enough.
template <typename T> void interleave(const py::array& x, Samples& samples)
{
    // Gives row-major, contiguous data, which the pointer arithmetic below relies on. An array
    // already laid out so is read in place; a transposed or strided one, such as x.T of a (frames,
    // 2) array, is copied first.
    const auto data = py::array_t<T, py::array::c_style>::ensure(x);
    if (!data)
        throw py::error_already_set();
    const T* in = data.data();
    const auto channels = static_cast<size_t>(samples.channels);
    const auto frames = static_cast<size_t>(samples.frames);
    samples.interleaved.resize(channels * frames);
    int64_t nonFinite = 0;
    size_t firstChannel = 0, firstFrame = 0;
    {
        // `data` holds the array's buffer; other threads' Python code runs meanwhile.
        py::gil_scoped_release release;
        for (size_t c = 0; c < channels; ++c) {
            // Channel c's row starts c * frames values in. A one-dimensional array has a single
            // channel, so the same formula covers it.
            const T* row = in + c * frames;
            for (size_t i = 0; i < frames; ++i) {
                // Narrowing comes before the test, so a finite double too large for float32, such
                // as 1e300, counts as not finite.
                const float value = static_cast<float>(row[i]);
                // The count goes up only for bad values, and the position is kept for the first of
                // them. The scan finishes channel 0 before channel 1: with NaN at channel 1, frame
                // 3 and at channel 0, frame 10, the message names channel 0, frame 10.
                if (!std::isfinite(value) && nonFinite++ == 0) {
                    firstChannel = c;
                    firstFrame = i;
                }
                samples.interleaved[i * channels + c] = value;
            }
        }
    }
    // Checked after the whole pass, so the message can give the total, and outside the block that
    // gave up the GIL.
    if (nonFinite > 0)
        throw py::value_error("x holds " + std::to_string(nonFinite) +
                              " samples that are not finite (NaN or infinity, or beyond float32's range), the first "
                              "at channel " +
                              std::to_string(firstChannel) + ", frame " + std::to_string(firstFrame) +
                              "; only finite samples can be processed");
}

// `object` as interleaved samples, into `samples` (whose buffer a caller may keep from call to
// call, so that a repeated size takes no new memory).
void readSamples(const py::object& object, Samples& samples)
{
    if (!py::isinstance<py::array>(object))
        throw py::type_error(std::string("x must be a numpy array of float32 or float64 samples, not ") +
                             Py_TYPE(object.ptr())->tp_name);
    const auto x = py::reinterpret_borrow<py::array>(object);
    const py::dtype type = x.dtype();
    // Kind 'f' alone would let in float16 and other float sizes; the item size picks which
    // interleave() runs below. Integers are refused rather than scaled, because their full-scale
    // value is the caller's to decide.
    if (type.kind() != 'f' || (type.itemsize() != 4 && type.itemsize() != 8))
        throw py::type_error("x must hold float32 or float64 samples, not " + type.attr("name").cast<std::string>() +
                             " (convert it, for example x.astype(numpy.float32) / 32768 for 16-bit integers)");
    // A length of zero is accepted here and gives an empty buffer with 0 frames.
    if (x.ndim() == 1) {
        samples.channels = 1;
        samples.frames = x.shape(0);
    } else if (x.ndim() == 2) {
        // Capped so that a huge first dimension, as in a long frames-first array, fits int32_t;
        // the check below then refuses it using the real shape.
        samples.channels = static_cast<int32_t>(std::min<py::ssize_t>(x.shape(0), 1 << 20));
        samples.frames = x.shape(1);
        if (x.shape(0) < 1 || x.shape(0) > 2) {
            std::string message = "x has shape " + shapeText(x) + ": " + std::to_string(x.shape(0)) +
                                  " channels; only mono and stereo can be processed, as (frames,), (1, frames) or (2, "
                                  "frames)";
            // An array of shape (48000, 2) is most likely frames first, so the message suggests
            // the transpose.
            if (x.shape(0) > 2 && (x.shape(1) == 1 || x.shape(1) == 2))
                message += " (frames first? pass x.T)";
            throw py::value_error(message);
        }
    } else {
        throw py::value_error("x has shape " + shapeText(x) +
                              "; it takes (frames,) for mono or (channels, frames) for mono and stereo");
    }
    if (type.itemsize() == 4)
        interleave<float>(x, samples);
    else
        interleave<double>(x, samples);
}

// For a caller that keeps no buffer between calls, as analyze() does; process() passes its own
// Samples to readSamples() instead.
Samples samplesOf(const py::object& object)
{
    Samples samples;
    readSamples(object, samples);
    return samples;
}

// Always (channels, frames): a mono (frames,) input comes back as (1, frames + tail).
py::array outputArray(const std::vector<float>& interleaved, int32_t channels)
{
    // The vector holds whole frames, so the division is exact: six stereo values are 3 frames.
    const auto frames = static_cast<py::ssize_t>(interleaved.size() / static_cast<size_t>(channels));
    py::array_t<float> out = py::array_t<float>({static_cast<py::ssize_t>(channels), frames});
    // Taken while the GIL is still held; the loop below then works on plain memory.
    float* data = out.mutable_data();
    {
        // The new array is this thread's alone until it is returned.
        py::gil_scoped_release release;
        // Undoes the interleaving: stereo L0 R0 L1 R1 becomes the rows L0 L1 and R0 R1, as value i
        // * channels + c goes to c * frames + i.
        for (py::ssize_t c = 0; c < channels; ++c)
            for (py::ssize_t i = 0; i < frames; ++i)
                data[c * frames + i] = interleaved[static_cast<size_t>(i * channels + c)];
    }
    return out;
}

// Builds Python objects, so it needs the GIL. The correlation key is present even when there is no
// value, and then holds None.
py::dict analysisDict(const FileAnalysis& a)
{
    const auto level = [](double value) { return value; }; // -inf stays -inf in Python
    py::dict result;
    result["frames"] = a.frames;
    result["sample_rate"] = a.sampleRate;
    result["channels"] = a.channels;
    result["integrated_lufs"] = level(a.loudness.integratedLufs);
    result["loudness_range_lu"] = a.loudness.rangeLu;
    result["true_peak_dbtp"] = level(a.loudness.truePeakDbtp);
    result["sample_peak_dbfs"] = level(a.loudness.samplePeakDbfs);
    result["dc"] = a.dc;
    result["correlation"] = a.correlation ? py::object(py::float_(*a.correlation)) : py::object(py::none());
    result["non_finite_samples"] = a.nonFiniteSamples;
    result["truncated"] = a.truncated();
    return result;
}

// "TITLE=TEXT" settings from a dict {title: text} or an iterable of "TITLE=TEXT" strings.
std::vector<std::string> assignmentsOf(const py::object& settings)
{
    // Keeps the order given, a dict's insertion order included. None gives an empty list. Strings
    // from an iterable are passed on without a look for "=", which is left to the session's
    // parseSetting().
    std::vector<std::string> assignments;
    if (settings.is_none())
        return assignments;
    // A number goes on as the text Python prints for it, so {"Mix": 25} gives "Mix=25" and 0.5
    // gives "0.5". Bools are refused although Python counts them as ints.
    const auto textOf = [](const py::handle& value) -> std::string {
        if (py::isinstance<py::str>(value))
            return value.cast<std::string>();
        if (!py::isinstance<py::bool_>(value) && (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)))
            return py::str(value).cast<std::string>();
        throw py::type_error("a parameter's value is a text the plug-in reads (\"25%\", \"250 ms\") or a number, not " +
                             std::string(Py_TYPE(value.ptr())->tp_name));
    };
    if (py::isinstance<py::dict>(settings)) {
        for (const auto& [title, value] : settings.cast<py::dict>()) {
            if (!py::isinstance<py::str>(title))
                throw py::type_error("settings' keys are parameter titles (str)");
            assignments.push_back(title.cast<std::string>() + "=" + textOf(value));
        }
        return assignments;
    }
    // A str is iterable, so without this test "Mix=25%" would be taken apart into one-letter
    // settings.
    if (py::isinstance<py::str>(settings))
        throw py::type_error("settings takes a dict {title: text} or a list of \"TITLE=TEXT\" strings");
    for (const auto& item : settings) {
        if (!py::isinstance<py::str>(item))
            throw py::type_error("settings takes a dict {title: text} or a list of \"TITLE=TEXT\" strings");
        assignments.push_back(item.cast<std::string>());
    }
    return assignments;
}

// One instance of a VST 3 effect, with the settings given since its preset.
class Plugin {
  public:
    explicit Plugin(const std::string& path) : session(openInstance(path)) {}
    ~Plugin()
    {
        // The renderer was started on this session, so it has to stop before the session goes. The
        // release itself is done under `lifecycle`, like the making of instances.
        renderer.stop();
        std::lock_guard<std::mutex> lock(lifecycle);
        session.reset();
    }

    std::string name() const { return session->plugin().getDescription().name; }
    std::string vendor() const { return session->vendor(); }
    std::string path() const { return session->modulePath(); }

    // The parameters as `tolvane params --json` lists them.
    py::list parameters()
    {
        const Busy busy(*this);
        py::list list;
        for (const auto& p : session->parameters()) {
            py::dict entry;
            std::vector<std::string> names;
            // A list parameter with stepCount n has n + 1 values at s / n: stepCount 3 asks for
            // the texts at 0, 1/3, 2/3 and 1. With stepCount 0 the single value is read at 0.0,
            // which avoids dividing by zero.
            if (p.info.flags & Steinberg::Vst::ParameterInfo::kIsList)
                for (int32_t s = 0; s <= p.info.stepCount; ++s)
                    names.push_back(
                        session->valueText(p.info.id, p.info.stepCount ? double(s) / p.info.stepCount : 0.0));
            entry["index"] = p.index;
            entry["id"] = p.info.id;
            entry["title"] = p.title;
            entry["short_title"] = p.shortTitle;
            entry["unit"] = session->shownUnits(p);
            entry["declared_unit"] = p.units;
            entry["default"] = session->valueText(p.info.id, p.info.defaultNormalizedValue);
            entry["default_normalized"] = p.info.defaultNormalizedValue;
            entry["min"] = session->valueText(p.info.id, 0.0);
            entry["max"] = session->valueText(p.info.id, 1.0);
            entry["step_count"] = p.info.stepCount;
            entry["value_names"] = names;
            entry["value"] = session->currentText(p.info.id);
            list.append(entry);
        }
        return list;
    }

    // Matches titles as find() does, without regard to case and with short titles as a second
    // choice; an unknown one is a KeyError.
    std::string get(const std::string& title)
    {
        const Busy busy(*this);
        return session->currentText(find(title).info.id);
    }

    void set(const std::string& title, const py::object& value)
    {
        py::dict one;
        one[py::str(title)] = value;
        // The dict has exactly one entry, so a return from assignmentsOf() means front() exists. A
        // value of the wrong type raises here, before the instance is held.
        const std::string assignment = assignmentsOf(one).front();
        std::vector<std::string> warnings;
        {
            // The inner block ends before warnAll(), so the instance is free again when Python's
            // warning machinery runs, which may call back into user code.
            const Busy busy(*this);
            find(title); // an unknown title is a KeyError, as for reading it
            ParameterSetting setting;
            std::string error;
            if (!session->parseSetting(assignment, setting, error))
                throw py::value_error(error);
            warnings = setting.warnings;
            remember(setting, warnings);
        }
        warnAll(warnings);
    }

    // A parameter by title at a normalized value, 0 to 1 (the command line's --set-normalized).
    void setNormalized(const std::string& title, double value)
    {
        // The negated form refuses NaN along with values outside 0 to 1.
        if (!(value >= 0.0 && value <= 1.0))
            throw py::value_error("set_normalized takes a value from 0 to 1, not " +
                                  py::repr(py::float_(value)).cast<std::string>());
        std::vector<std::string> warnings;
        {
            const Busy busy(*this);
            const ParameterDescription p = find(title);
            ParameterSetting setting;
            setting.id = p.info.id;
            setting.normalized = value;
            setting.title = p.title;
            // Only this text is rounded, to six decimals (0.25 is written 0.250000); the value
            // applied is the full double in setting.normalized.
            setting.typed = p.title + "=" + std::to_string(value);
            remember(setting, warnings);
        }
        warnAll(warnings);
    }

    double getNormalized(const std::string& title)
    {
        const Busy busy(*this);
        return session->currentNormalized(find(title).info.id);
    }

    // Every parameter back to its default, the chain included, and no preset: a new instance.
    void resetParameters()
    {
        const Busy busy(*this);
        renderer.stop();
        // renewInstance() reads both members, so they must be empty before it runs or the new
        // instance would get the old preset and settings again. The explicit clear() calls matter
        // because a moved-from string or vector has no guaranteed content. If renewal fails, the
        // old instance is still in place and both are put back to match it.
        const std::vector<ParameterSetting> before = std::move(settings);
        const std::string presetBefore = std::move(presetSource);
        settings.clear();
        presetSource.clear();
        std::string error;
        if (!renewInstance(error)) {
            settings = before;
            presetSource = presetBefore;
            throw TolvaneError(error);
        }
    }

    void loadPreset(const py::object& preset)
    {
        const std::string nameOrPath = pathOf(preset, "load_preset");
        std::vector<std::string> warnings;
        {
            const Busy busy(*this);
            // Stopped before the load is tried, so even a failed load ends the audio in progress
            // and the next process() needs reset=True.
            renderer.stop();
            std::string error;
            if (!loadPresetByName(*session, nameOrPath, error)) {
                // The plug-in is back at its state before the preset, which has the settings
                // given since only once processed: the controller shows them again.
                session->applyToController(settings);
                throw TolvaneError(error);
            }
            // Settings given before the preset no longer apply. From here on the name or path is
            // loaded again for each new instance, so the preset has to stay loadable for later
            // process() calls with reset=True.
            settings.clear();
            presetSource = nameOrPath;
            warnings = session->chainWarnings();
        }
        warnAll(warnings);
    }

    void savePreset(const py::object& file)
    {
        const std::string path = pathOf(file, "save_preset");
        const Busy busy(*this);
        // Saving ends a render in progress as loading does, but the remembered preset and settings
        // stay, so the next process() with reset=True starts from the same state.
        renderer.stop();
        std::string error;
        if (!session->savePreset(path, settings, error))
            throw TolvaneError(error);
    }

    // Factory and user presets of this plug-in, as `tolvane preset list` finds them.
    py::list presets()
    {
        py::list list;
        for (const PresetFolder& folder : presetFolders(vendor(), name()))
            for (const std::string& file : presetFilesIn(folder.path)) {
                py::dict entry;
                entry["name"] = std::filesystem::path(file).stem().string();
                entry["path"] = file;
                entry["factory"] = folder.factory;
                list.append(entry);
            }
        return list;
    }

    // Checks the arguments, reads `x` into the kept buffer, then feeds it through the renderer
    // with the GIL released. reset=True starts a new render on a new instance; reset=False goes on
    // with the running one, which must match in channels, rate and block. Either way the tail is
    // asked for after the input.
    py::array process(const py::object& x, const py::object& rate, const py::object& tail, bool reset, int64_t block,
                      double maxTail)
    {
        // These checks come before the instance is held or changed, so a bad argument leaves a
        // running render as it was. max_tail is checked on every call but reaches the renderer
        // only through the options of a reset=True start.
        maxTailOf(maxTail);
        const double sampleRate = sampleRateOf(rate);
        const double tailSeconds = tailSecondsOf(tail);
        const int32_t blockSize = blockSizeOf(block);
        // Held to the end: the call reads and writes the instance's own buffers, kept from call to
        // call so that a buffer as long as the last one's takes no new memory (pages a fresh one
        // would fault in, call after call).
        const Busy busy(*this);
        Samples& samples = input;
        // A refused array throws before the renderer is touched, so the previous audio can still
        // be continued with reset=False.
        readSamples(x, samples);
        std::vector<float>& output = outputBuffer;
        // clear() keeps the capacity, which is what lets a repeated length run without new memory.
        output.clear();
        std::vector<std::string> warnings;
        std::string error;
        bool ok = true;
        {
            if (!reset) {
                if (!renderer.running())
                    throw py::value_error("reset=False continues the previous call's audio, and there is none to "
                                          "continue (the first call, or a preset loaded or saved since): call with "
                                          "reset=True");
                if (renderer.channels() != samples.channels || renderer.sampleRate() != sampleRate ||
                    blockSize != currentBlock)
                    throw py::value_error("reset=False continues the previous call's audio: it takes the same "
                                          "channel count, sample rate and block size (" +
                                          std::to_string(renderer.channels()) + " channels at " +
                                          std::to_string(static_cast<int64_t>(renderer.sampleRate())) + " Hz, block " +
                                          std::to_string(currentBlock) + ")");
            }
            const std::string what = name();
            if (const std::string idle = idleSettingsWarning(idleSettings(*session, settings)); !idle.empty())
                warnings.push_back(idle);
            // Room for the input's length; a tail makes the vector grow past it. From the next
            // line to the end of the block no Python object may be used, so the two callbacks work
            // on C++ buffers alone.
            output.reserve(samples.interleaved.size());
            py::gil_scoped_release release;
            size_t position = 0;
            // Hands out the input in order and returns the frames actually copied, fewer than
            // asked at the end and then 0. With 1000 frames asked for 512 at a time it gives 512,
            // 488 and 0. `position` counts samples, not frames, so it moves by 1024 for 512 stereo
            // frames.
            const FrameSource source = [&](float* interleaved, int64_t n) {
                const auto channels = static_cast<size_t>(samples.channels);
                const size_t count = std::min(static_cast<size_t>(n) * channels, samples.interleaved.size() - position);
                std::memcpy(interleaved, samples.interleaved.data() + position, count * sizeof(float));
                position += count;
                return static_cast<int64_t>(count / channels);
            };
            const FrameSink sink = [&](const float* interleaved, int64_t n, std::string&) {
                output.insert(output.end(), interleaved, interleaved + n * samples.channels);
                return true;
            };
            if (reset) {
                // A new instance of the effect, given the preset and the settings again: every
                // call with reset=True starts from what a fresh instance holds (LFO phases and all
                // that an instance's own reset keeps), as `tolvane render` does.
                renderer.stop();
                // The result is read through `error` in the condition below, which keeps start()
                // from running after a failed renewal. The renderer is stopped first because the
                // old session is destroyed in here.
                renewInstance(error);
                RenderOptions options;
                options.blockSize = blockSize;
                options.tailSeconds = tailSeconds;
                options.maxTailSeconds = maxTail;
                ok = error.empty() &&
                     renderer.start(*session, samples.channels, sampleRate, samples.frames, settings, options, error);
                // Kept for the check that a later reset=False call uses the same block size.
                currentBlock = blockSize;
            }
            // The flag is compared with its state before this call's audio, so a continued render
            // warns in the call where the tail is first cut and not again in each one after it.
            const bool tailCutBefore = renderer.stats().tailCut;
            // The first failure skips what follows it. The renderer is then stopped, so a later
            // reset=False is refused instead of continuing from a half-done call.
            ok = ok && renderer.feed(source, sink, error) && renderer.tail(tailSeconds, sink, error);
            if (!ok)
                renderer.stop();
            else if (renderer.stats().tailCut && !tailCutBefore)
                warnings.push_back(what + ": " + tailCutText(renderer.stats().tailLimitSeconds, "tail=SECONDS"));
        }
        if (!ok)
            throw TolvaneError(error);
        // Under a filter that makes warnings errors, this raises after the audio is rendered, and
        // the output is not returned.
        warnAll(warnings);
        return outputArray(output, samples.channels);
    }

  private:
    // A setting given since the preset, in place of an earlier one of the same parameter: shown
    // by the controller and handed to a render in progress as automation.
    void remember(const ParameterSetting& setting, std::vector<std::string>& warnings)
    {
        // The controller gets this one setting; the stored list is for instances made later and
        // for saving presets.
        session->applyToController({setting});
        auto same = std::find_if(settings.begin(), settings.end(),
                                 [&](const ParameterSetting& s) { return s.id == setting.id; });
        // Erasing and appending keeps one entry per parameter id, in the order last set: setting
        // A, B, then A again leaves B, A.
        if (same != settings.end())
            settings.erase(same);
        settings.push_back(setting);
        // A running render would not see the stored list, so the change is passed to it directly;
        // a reset=True call takes it from `settings` instead.
        if (renderer.running())
            renderer.automate(setting.id, setting.normalized);
        // True when the title begins with "FX Chain ". Any such change can bring new warnings
        // about the chain as a whole, so they are read again after it is applied.
        if (setting.title.rfind("FX Chain ", 0) == 0)
            for (const std::string& w : session->chainWarnings())
                warnings.push_back(w);
    }

    // Replaces the instance with a new one of the same module, at the preset last loaded; false,
    // with `error`, when that preset can no longer be loaded (the old instance stays).
    bool renewInstance(std::string& error)
    {
        // process() gets here with the GIL released, while other threads may wait for this lock
        // holding the GIL. Code that runs under it must therefore not ask for the GIL, or both
        // would wait for ever.
        std::lock_guard<std::mutex> lock(lifecycle);
        auto fresh = std::make_unique<Session>();
        // The new session is completed up to its preset before the old one is replaced, so a
        // failure returns with `session` unchanged. The preset is skipped when none is remembered.
        if (!fresh->openSibling(*session, error) ||
            (!presetSource.empty() && !loadPresetByName(*fresh, presetSource, error)))
            return false;
        // After the preset, so that settings given since it win over the values it holds.
        fresh->applyToController(settings);
        // Destroys the old session while `lifecycle` is still held. Callers must have stopped the
        // renderer, which was running on it.
        session = std::move(fresh);
        return true;
    }

    // Holds the instance for one call; a second thread that calls while it is held gets an
    // error instead of reaching the plug-in's state.
    struct Busy {
        // Tries the lock instead of waiting. A waiting thread would hold the GIL, which the thread
        // inside process() needs back before it can finish and unlock.
        explicit Busy(Plugin& plugin) : lock(plugin.busy, std::try_to_lock)
        {
            if (!lock.owns_lock())
                throw InUseError("this " + plugin.name() +
                                 " instance is in use by another thread; give each thread its own instance "
                                 "(tolvane.TolvaneFX() or tolvane.load_plugin())");
        }
        std::unique_lock<std::mutex> lock;
    };

    // Returns a copy, as the list it searches is local. All full titles are tried before any short
    // title, so a short title cannot hide another parameter's full title; among equal titles the
    // first listed wins.
    ParameterDescription find(const std::string& title) const
    {
        const auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        };
        const auto list = session->parameters();
        for (const auto& p : list)
            if (lower(p.title) == lower(title))
                return p;
        for (const auto& p : list)
            if (lower(p.shortTitle) == lower(title))
                return p;
        // The command line's message, with the close titles it suggests.
        ParameterSetting unused;
        std::string error;
        // Parsing a made-up "title=0" serves only to get the message for an unknown title. If the
        // title has "=" in it, or the parse succeeds after all, a plain message is used instead.
        if (title.find('=') != std::string::npos || session->parseSetting(title + "=0", unused, error))
            error = "unknown parameter '" + title + "' (see the plug-in's parameters)";
        throw py::key_error(error);
    }

    // Set by the constructor and replaced whole by renewInstance(), so it is not null until the
    // destructor releases it.
    std::unique_ptr<Session> session;
    Samples input;                          // process()'s input, interleaved
    std::vector<float> outputBuffer;        // and its output
    std::string presetSource;               // the preset last loaded (a name or a path), given to each new instance
    std::vector<ParameterSetting> settings; // one per parameter, in the order last set
    Renderer renderer;
    // The block size of the last reset=True call.
    int32_t currentBlock = 0;
    // Taken through Busy, which frees it when the call returns or throws.
    std::mutex busy;
};

// Checks and converts the arguments first, so mistakes in them raise before a plug-in is loaded.
// It then opens an instance, applies preset and settings in that order, renders without the GIL
// and releases the instance before reporting warnings, errors or the result dict.
py::dict renderFileTo(const py::object& inputObject, const py::object& outputObject, const py::object& settingsObject,
                      const py::object& presetObject, const py::object& pluginObject, int bits, int64_t block,
                      const py::object& tail, int channels, bool dither, bool noClobber, bool matchLoudness,
                      double maxTail, bool meter)
{
    if (!meter && matchLoudness)
        throw py::value_error("match_loudness measures the loudness that meter=False skips; give one of them");
    // 0 means that no bit depth was asked for and is the Python default; `channels` uses 0 in the
    // same way.
    if (bits != 0 && bits != 16 && bits != 24 && bits != 32)
        throw py::value_error("bits takes 16, 24 or 32, not " + std::to_string(bits));
    if (channels != 0 && channels != 1 && channels != 2)
        throw py::value_error("channels takes 1 or 2, not " + std::to_string(channels));
    const std::string input = pathOf(inputObject, "render_file");
    const std::string output = pathOf(outputObject, "render_file");
    const std::string preset = presetObject.is_none() ? "" : pathOf(presetObject, "preset");
    const std::string pluginPath = pluginObject.is_none() ? "" : pathOf(pluginObject, "plugin");
    FileRenderOptions options;
    options.bits = bits;
    options.block = blockSizeOf(block);
    options.tailSeconds = tailSecondsOf(tail);
    options.maxTailSeconds = maxTailOf(maxTail);
    options.meter = meter;
    options.channels = channels;
    options.noDither = !dither;
    options.noClobber = noClobber;
    options.matchLoudness = matchLoudness;
    std::vector<std::string> warnings;
    // May be called while the GIL is released, so it only collects text; warnAll() turns it into
    // Python warnings later.
    options.warn = [&](const std::string& text) { warnings.push_back(text); };
    const std::vector<std::string> assignments = assignmentsOf(settingsObject);

    std::error_code ec;
    // Compares the files themselves, not the spelling, so a link or a relative path to the input
    // is caught. Both must exist for the comparison; the error_code keeps a failed lookup from
    // throwing.
    if (std::filesystem::exists(input, ec) && std::filesystem::exists(output, ec) &&
        std::filesystem::equivalent(input, output, ec))
        throw py::value_error("the output is the same file as the input; choose another name so the input is kept");
    if (std::filesystem::is_directory(resolveOutputPath(output), ec))
        throw py::value_error(output + " is a folder; name the file to write");

    std::unique_ptr<Session> session = openInstance(pluginPath);
    std::string error, summary;
    bool cutShort = false;
    RenderResult result;
    int code = kExitOk;
    {
        // Held for the preset alone. The render below runs without it, so several files can be
        // rendered at once from different threads.
        std::lock_guard<std::mutex> lock(lifecycle);
        if (!preset.empty() && !loadPresetByName(*session, preset, error))
            code = kExitFailed;
    }
    std::vector<ParameterSetting> settings;
    if (code == kExitOk) {
        for (const std::string& assignment : assignments) {
            ParameterSetting setting;
            // A setting that cannot be read ends the call before anything is rendered. The
            // instance is released under `lifecycle` first, since the throw skips the release
            // further down.
            if (!session->parseSetting(assignment, setting, error)) {
                std::lock_guard<std::mutex> lock(lifecycle);
                session.reset();
                throw py::value_error(error);
            }
            for (const auto& w : setting.warnings)
                warnings.push_back(w);
            settings.push_back(setting);
        }
        // Applied together before the chain warnings are read, so the warnings describe the final
        // chain and not a state halfway through the list.
        session->applyToController(settings);
        for (const auto& w : session->chainWarnings())
            warnings.push_back(w);
        // Ends with this block, after renderFile() returns; releasing the session and raising
        // warnings happen with the GIL held again.
        py::gil_scoped_release release;
        code = renderFile(*session, options, input, output, settings, false, summary, cutShort, error, &result);
    }
    {
        std::lock_guard<std::mutex> lock(lifecycle);
        session.reset();
    }
    // Comes before the error check, so warnings collected on the way to a failure are reported
    // too.
    warnAll(warnings);
    if (code != kExitOk) {
        // Puts the input's path in front when the message names neither file, so that a failure
        // among many renders can be traced to its file.
        if (error.find(input) == std::string::npos && error.find(output) == std::string::npos)
            error = input + ": " + error;
        throw TolvaneError(error);
    }
    py::dict r;
    r["input"] = input;
    r["output"] = output;
    r["sample_rate"] = result.sampleRate;
    r["input_frames"] = result.stats.inputFrames;
    r["tail_frames"] = result.stats.tailFrames;
    r["tail_cut"] = result.stats.tailCut;
    r["cut_short"] = cutShort;
    r["format"] = result.format.description;
    // A peak of 0.5 gives 20 * log10(0.5), about -6.02; silence gives minus infinity without
    // taking the logarithm of zero.
    r["peak_dbfs"] = result.peak > 0.0f ? 20.0 * std::log10(static_cast<double>(result.peak)) : -HUGE_VAL;
    r["clipped"] = result.clipped;
    // These three keys are missing when the result gives a reason for not being measured, so a
    // caller has to test for them. match_gain_db below is always there and may be None.
    if (result.unmeasured.empty()) {
        r["input_lufs"] = result.input.integratedLufs;
        r["output_lufs"] = result.output.integratedLufs;
        r["output_true_peak_dbtp"] = result.output.truePeakDbtp;
    }
    r["match_gain_db"] = result.matchGainDb ? py::object(py::float_(*result.matchGainDb)) : py::object(py::none());
    r["plugin_seconds"] = result.stats.pluginSeconds;
    r["summary"] = summary;
    return r;
}

// A path brings its own sample rate, so giving one is an error; an array needs one. Arrays pass
// the same checks as in process(): mono or stereo, with NaN or infinity raising a ValueError.
py::dict analyze(const py::object& x, const py::object& rate)
{
    FileAnalysis analysis;
    std::string error;
    bool ok = false;
    if (py::isinstance<py::str>(x) || py::hasattr(x, "__fspath__")) {
        const std::string path = py::str(py::module_::import("os").attr("fspath")(x)).cast<std::string>();
        if (!rate.is_none())
            throw py::type_error("analyze(path) reads the sample rate from the file; give no sample_rate");
        py::gil_scoped_release release;
        ok = analyzeFile(path, analysis, error);
    } else {
        if (rate.is_none())
            throw py::type_error("analyze(x, sample_rate) needs the sample rate of the samples");
        const double sampleRate = sampleRateOf(rate);
        // Copied out of the numpy array before the GIL goes, so the analysis does not depend on
        // what other threads then do to `x`.
        const Samples samples = samplesOf(x);
        py::gil_scoped_release release;
        ok = analyzeSignal(samples.interleaved.data(), samples.frames, samples.channels, sampleRate, analysis, error);
    }
    if (!ok)
        throw TolvaneError(error);
    return analysisDict(analysis);
}

} // namespace

PYBIND11_MODULE(_tolvane, m)
{
    m.doc() = "Tolvane FX and other VST 3 effects on numpy arrays, rendered as `tolvane render` renders them";

    // Static so that the classes outlive this function and the captureless translator below can
    // use them. InUseError names TolvaneError as its base; the warning class has std::monostate as
    // its C++ type since it is not thrown from C++.
    static py::exception<TolvaneError> error(m, "TolvaneError", PyExc_RuntimeError);
    static py::exception<InUseError> inUse(m, "InUseError", error.ptr());
    static py::exception<std::monostate> warning(m, "TolvaneWarning", PyExc_UserWarning);
    tolvaneError = error.ptr();
    tolvaneWarning = warning.ptr();
    // Other exception types leave through the rethrow and go to pybind11's remaining translators,
    // which is how ValueError, TypeError and KeyError reach Python as themselves.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const InUseError& e) {
            PyErr_SetString(inUse.ptr(), e.what());
        } catch (const TolvaneError& e) {
            PyErr_SetString(error.ptr(), e.what());
        }
    });

    m.def("set_program_folder", &setProgramFolder, py::arg("folder"),
          "The folder the plug-in and its presets are looked for from, as if it were tolvane's.");
    m.def("plugin_search_paths", &defaultPluginPaths, "Where TolvaneFX.vst3 is looked for, in order.");

    // The Python defaults for process() are set here, not in C++: 512-frame blocks, an automatic
    // tail of at most 60 seconds, and a fresh instance for each call.
    py::class_<Plugin>(m, "Plugin", "One instance of a VST 3 effect: tolvane.TolvaneFX() or tolvane.load_plugin(path).")
        .def(py::init<const std::string&>(), py::arg("path") = "")
        .def_property_readonly("name", &Plugin::name)
        .def_property_readonly("vendor", &Plugin::vendor)
        .def_property_readonly("path", &Plugin::path)
        .def_property_readonly("parameters", &Plugin::parameters,
                               "Every parameter: title, short title, unit, range (min, max), default, value names, "
                               "current value.")
        .def("__getitem__", &Plugin::get, py::arg("title"))
        .def("__setitem__", &Plugin::set, py::arg("title"), py::arg("value"))
        .def("set_normalized", &Plugin::setNormalized, py::arg("title"), py::arg("value"),
             "Sets a parameter by title to a normalized value from 0 to 1, as --set-normalized does.")
        .def("get_normalized", &Plugin::getNormalized, py::arg("title"), "The parameter's normalized value, 0 to 1.")
        .def("reset_parameters", &Plugin::resetParameters,
             "Every parameter back to its default, the chain included, and no preset.")
        .def("load_preset", &Plugin::loadPreset, py::arg("name_or_path"),
             "Loads a .vstpreset file, or a factory or user preset by name; settings given before are replaced.")
        .def("save_preset", &Plugin::savePreset, py::arg("path"), "Writes the instance's settings as a .vstpreset.")
        .def("presets", &Plugin::presets, "The factory and user presets found for this plug-in.")
        .def("process", &Plugin::process, py::arg("x"), py::arg("sample_rate"), py::arg("tail") = "auto",
             py::arg("reset") = true, py::arg("block") = 512, py::arg("max_tail") = 60.0)
        .def("__repr__", [](const Plugin& p) { return "<tolvane.Plugin " + p.name() + " from " + p.path() + ">"; });

    // Everything after input and output is keyword-only, so options can be added or reordered
    // without breaking callers. The zeros for bits and channels are the "not given" values that
    // renderFileTo() lets through.
    m.def("render_file", &renderFileTo, py::arg("input"), py::arg("output"), py::kw_only(),
          py::arg("settings") = py::none(), py::arg("preset") = py::none(), py::arg("plugin") = py::none(),
          py::arg("bits") = 0, py::arg("block") = 512, py::arg("tail") = "auto", py::arg("channels") = 0,
          py::arg("dither") = true, py::arg("no_clobber") = false, py::arg("match_loudness") = false,
          py::arg("max_tail") = 60.0, py::arg("meter") = true);
    m.def("analyze", &analyze, py::arg("x"), py::arg("sample_rate") = py::none());
}
