// tolvane render IN OUT, and render IN... --output-dir DIR.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "audio_file.h"
#include "commands.h"
#include "factory_presets.h"
#include "output_file.h"
#include "render.h"
#if defined(TOLVANE_PLOT)
#include "plot.h"
#endif

namespace fs = std::filesystem;

namespace Tolvane::Cli {

namespace {

#if defined(TOLVANE_WAV_ONLY)
// Processes audio files through the plug-in, either one input to one output or many inputs into a
// folder. `run` refuses options that do not go together, then picks renderOne or renderMany. The
// first checks its paths, prepares one session and leaves the work to renderFile. The second plans
// the jobs, prepares a primary session, and starts workers that draw jobs from a shared Batch,
// each job rendered through a session opened from the primary. Paths and settings are checked
// before the first file is rendered.
const char* const kRenderFormats =
    "Reads IN (a WAV file, mono or stereo) and writes OUT as WAV, at the input's sample rate.";
#else
const char* const kRenderFormats =
    "Reads IN (WAV, FLAC, AIFF, OGG: anything libsndfile reads; mono or stereo) and writes OUT in\n"
    "the format its extension names (.wav, .flac, .aiff, .ogg), at the input's sample rate.";
#endif

// Decides whether writing `b` would overwrite `a`; both forms of render use it to protect their
// input.
bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // An output that exists is compared by file identity, which also finds the input behind a
    // symbolic or hard link.
    if (fs::exists(b, ec) && fs::equivalent(a, b, ec))
        return true;
    // For an output that does not exist yet, the paths are compared after links and dots are
    // resolved as far as they exist, so "x/../a.wav" equals "a.wav" when x is a plain folder.
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// A render's error names the file it is about: the input, unless it names one already.
std::string namingFile(const std::string& inPath, const std::string& outPath, const std::string& error)
{
    // The output may be named as typed or in its resolved form, so both are searched for. "disk
    // full" becomes "in.wav: disk full", while a message that already holds one of the paths stays
    // as it is and names no file twice.
    if (error.find(inPath) != std::string::npos || error.find(outPath) != std::string::npos ||
        error.find(resolveOutputPath(outPath)) != std::string::npos)
        return error;
    return inPath + ": " + error;
}

// --- render IN OUT ----------------------------------------------------------------------------

int renderOne(const Options& options)
{
    // `run` has made sure there are exactly two files, so both indexes are valid.
    const std::string& inPath = options.files[0];
    const std::string& outPath = options.files[1];
    if (samePath(inPath, outPath))
        return fail("OUT is the same file as IN; choose another name so the input is kept", kExitUsage);
    std::error_code folder;
    // The error code keeps a missing OUT from throwing; it simply does not count as a folder.
    if (fs::is_directory(resolveOutputPath(outPath), folder))
        return fail(outPath + " is a folder; name the file to write (or use --output-dir " + outPath + ")", kExitUsage);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // existing and is kept.
    if (options.noClobber && fs::exists(fs::symlink_status(outPath, ec)))
        return fail(outPath + " exists and --no-clobber keeps it; nothing was rendered");

    std::string error;
    {
        // The input is opened once just to see that it can be read, and closed at the end of this
        // block. An unreadable file is thus reported before the plug-in is loaded; the real render
        // opens it again by its path.
        AudioReader reader;
        if (!openInput(reader, inPath, error))
            return fail(error);
    }
    Session session;
    std::vector<ParameterSetting> settings;
    int code = kExitOk;
    if (!prepareSession(session, options, settings, code))
        return code;
#if defined(TOLVANE_PLOT)
    // A picture that could not be written is refused before anything is rendered.
    if (!options.plot.empty() && !checkPicturePath(options.plot, error))
        return fail(error, kExitUsage);
#endif
    // By now the plug-in has been opened and its reading of the settings reported, so all that is
    // left to check is the input and the format for OUT.
    if (options.dryRun) {
        AudioReader reader;
        OutputFormat format;
        if (!reader.open(inPath, error) || !outputFormatFor(outPath, options.bits, format, error))
            return fail(error, kExitUsage);
        warnIfCutShort(inPath, reader, reader.frames(), warn);
        // Frames divided by the rate give seconds: 96000 frames at 48000 Hz print as 2.00 s.
        report(options, "Dry run: %s (%.2f s of %s at %.0f Hz) would be written to %s (%s); nothing was rendered\n",
               inPath.c_str(), static_cast<double>(reader.frames()) / reader.sampleRate(),
               reader.channels() == 1 ? "mono" : "stereo", reader.sampleRate(), outPath.c_str(),
               format.description.c_str());
        return kExitOk;
    }
    std::string summary;
    bool cutShort = false;
    // `cutShort` is filled in by the call but not used afterwards; a batch counts such inputs for
    // its last line.
    code = renderFile(session, fileOptions(options), inPath, outPath, settings, showProgress(options), summary,
                      cutShort, error);
    if (code != kExitOk)
        return fail(namingFile(inPath, outPath, error), code);
    report(options, "%s", summary.c_str());
#if defined(TOLVANE_PLOT)
    // The picture is drawn from the two files on disk, so it has to wait for a finished render. If
    // it fails, the command fails, but OUT has already been written.
    if (!options.plot.empty()) {
        if (!plotRender(inPath, outPath, options.plot, error))
            return fail(error);
        report(options, "drew %s\n", options.plot.c_str());
    }
#endif
    return kExitOk;
}

// --- render IN... --output-dir DIR ------------------------------------------------------------

struct Job {
    std::string in;
    std::string out;
};

// Each input's output in the folder, under the input's name. Refuses two inputs written to one
// file, and an output that would replace its input.
int planJobs(const Options& options, const fs::path& folder, std::vector<Job>& jobs)
{
    for (const std::string& in : options.files) {
        // Only the file name is kept, extension included, so a/x.wav and b/x.wav with -o out both
        // lead to out/x.wav, and the second is refused.
        const std::string out = (folder / fs::path(in).filename()).string();
        for (const Job& other : jobs)
            if (other.out == out)
                return fail(in + " and " + other.in + " would both be written to " + out + "; rename one", kExitUsage);
        // This catches a folder that is the input's own, such as takes/a.wav with -o takes.
        if (samePath(in, out))
            return fail(out + " would replace its input " + in + "; choose another --output-dir", kExitUsage);
        jobs.push_back({in, out});
    }
    return kExitOk;
}

// What --dry-run says of each file; a file that cannot be read or written is reported.
int dryRunJobs(const Options& options, const std::vector<Job>& jobs)
{
    // Failures are counted instead of ending the loop, so one dry run names every file that has a
    // problem. A single failure is enough for a failing status.
    int failed = 0;
    for (const auto& [in, out] : jobs) {
        AudioReader reader;
        OutputFormat format;
        std::string error;
        if (!openInput(reader, in, error) || !outputFormatFor(out, options.bits, format, error)) {
            fail(error);
            ++failed;
            continue;
        }
        warnIfCutShort(in, reader, reader.frames(), warn);
        report(options, "Dry run: %s (%.2f s of %s at %.0f Hz) would be written to %s (%s)\n", in.c_str(),
               static_cast<double>(reader.frames()) / reader.sampleRate(), reader.channels() == 1 ? "mono" : "stereo",
               reader.sampleRate(), out.c_str(), format.description.c_str());
    }
    report(options, "nothing was rendered\n");
    return failed ? kExitFailed : kExitOk;
}

// Outputs already there, looked at before any work: with --skip-existing they are skipped (the
// hidden temporaries of renders cut off part-way beside them are removed, and those files
// redone); with --no-clobber they are refused. The others stay in `jobs`; returns how many were
// skipped and adds the refused to `refused`.
size_t setAsideExisting(const Options& options, std::vector<Job>& jobs, int& refused)
{
    // Leftover temporaries are cleared before the outputs are looked at. Their names are derived
    // from the outputs of all jobs, including those that are about to be skipped.
    if (options.skipExisting) {
        std::vector<std::string> outputs;
        for (const Job& job : jobs)
            outputs.push_back(job.out);
        removeStrayTemporaries(outputs);
    }
    size_t skipped = 0;
    std::vector<Job> left;
    for (const Job& job : jobs) {
        std::error_code ec;
        // A link without a target counts as already there, as in renderOne. If both options were
        // given, --skip-existing would win, because it is tested first.
        if (!fs::exists(fs::symlink_status(job.out, ec))) {
            left.push_back(job);
        } else if (options.skipExisting) {
            report(options, "%s: skipped, %s is already there\n", job.in.c_str(), job.out.c_str());
            ++skipped;
        } else if (options.noClobber) {
            fail(namingFile(job.in, job.out, job.out + " exists and --no-clobber keeps it; not rendered"));
            ++refused;
        } else {
            // With neither option, an existing output stays in the list and its file is rendered
            // again.
            left.push_back(job);
        }
    }
    // The caller's list is replaced, so this has to happen before a Batch refers to it and before
    // the number of workers is worked out.
    jobs = std::move(left);
    return skipped;
}

// What the workers of a batch share: the files, the next one to take, the counts, the locks.
struct Batch {
    // The batch keeps references, not copies. The options, jobs, primary session and settings must
    // therefore stay alive and unchanged until the last worker has been joined.
    Batch(const Options& options, const std::vector<Job>& jobs, const Session& primary,
          const std::vector<ParameterSetting>& settings)
        : options(options), jobs(jobs), primary(primary), settings(settings)
    {
    }

    const Options& options;
    const std::vector<Job>& jobs;
    const Session& primary;
    const std::vector<ParameterSetting>& settings;
    std::mutex lifecycle; // instances are made, given their preset and released one at a time
    // Held while a worker prints about one file, so that the lines of two files do not mix.
    std::mutex output;
    // Index of the next job to hand out. It can run past the end of the list, since each worker
    // adds one more before it finds that nothing is left.
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    std::atomic<int> shortInputs{0}; // rendered, from inputs cut short of what their headers say
    // Holds 0 until a render is interrupted, then the exit status that render returned.
    std::atomic<int> interrupted{0};
    // This count and the next are plain integers because they are set before the threads start and
    // only read after they have been joined.
    size_t skipped = 0; // already there, with --skip-existing
    int refused = 0;    // already there, with --no-clobber
};

// One file through its own instance of the plug-in; returns its exit status.
int renderJob(Batch& batch, const Job& job, std::string& summary, std::string& error)
{
    const Options& options = batch.options;
    int status = kExitFailed;
    // Held by pointer so that the session can be destroyed at a chosen moment, under the lock
    // below, instead of at the end of the function.
    auto session = std::make_unique<Session>();
    {
        std::lock_guard<std::mutex> lock(batch.lifecycle);
        // The preset is loaded only if the sibling was opened, and `error` keeps the message of
        // whichever step failed.
        const bool ready = session->openSibling(batch.primary, error) &&
                           (options.preset.empty() || loadPresetByName(*session, options.preset, error));
        status = ready ? kExitOk : kExitFailed;
    }
    std::error_code exists;
    // Looked at again although setAsideExisting has done so, because the file may have appeared
    // while earlier jobs were running.
    if (status == kExitOk && options.noClobber && fs::exists(fs::symlink_status(job.out, exists))) {
        error = job.out + " exists and --no-clobber keeps it";
        status = kExitFailed;
    }
    bool cutShort = false;
    // The lock is not held here, so renders overlap; holding it would make the batch run one file
    // at a time. Progress is off because several renders would write over each other's display.
    if (status == kExitOk)
        status = renderFile(*session, fileOptions(options), job.in, job.out, batch.settings, false, summary, cutShort,
                            error);
    if (cutShort)
        ++batch.shortInputs;
    {
        // Every outcome has to come through here so that the instance is released under the lock.
        // That is why the failures above set `status` and do not return early.
        std::lock_guard<std::mutex> lock(batch.lifecycle);
        session.reset();
    }
    return status;
}

// A worker: takes the next file until none is left or one was interrupted.
void renderJobs(Batch& batch)
{
    // fetch_add gives each index to exactly one worker. With 3 jobs and 2 workers the indexes
    // handed out are 0 to 4, and 3 and 4 end the two loops. The interruption is tested after an
    // index is taken, so that job is left undone.
    for (size_t k; (k = batch.next.fetch_add(1)) < batch.jobs.size() && !batch.interrupted.load();) {
        const Job& job = batch.jobs[k];
        std::string error, summary;
        const int status = renderJob(batch, job, summary, error);
        // Taken only after the render has finished, and held to the end of the loop's body, so
        // waiting for the terminal never blocks another worker's processing, only its printing.
        std::lock_guard<std::mutex> lock(batch.output);
        if (status == kExitOk) {
            report(batch.options, "%s", summary.c_str());
            // Flushed for each file, so that progress is visible even when stdout is a pipe or a
            // file, which is buffered in larger blocks.
            std::fflush(stdout);
        } else {
            ++batch.failures;
            // Exit statuses from 128 up follow the shell's convention for signals, such as 130 for
            // an interrupt from the keyboard. Storing one keeps the workers from starting further
            // jobs, whereas an ordinary failure leaves the batch running.
            if (status >= 128)
                batch.interrupted.store(status);
            fail(namingFile(job.in, job.out, error));
        }
    }
}

// The batch's last line: how many files were rendered, where, how fast; and its exit status.
int reportBatch(const Batch& batch, const fs::path& folder, double seconds, size_t workers)
{
    // `jobs` no longer holds the files set aside, so they are added back to get the number given.
    // With 6 jobs left, 3 skipped and 1 refused, the count is 10; if one job fails, `failed` is 2,
    // and 10 - 2 - 3 = 5 files are reported as rendered.
    const size_t count = batch.jobs.size() + batch.skipped + static_cast<size_t>(batch.refused);
    const int failed = batch.failures.load() + batch.refused;
    const int cutShort = batch.shortInputs.load();
    std::string shortText;
    if (cutShort == 1)
        shortText = "; 1 input was cut short of what its header says (see the warning)";
    else if (cutShort > 1)
        shortText =
            "; " + std::to_string(cutShort) + " inputs were cut short of what their headers say (see the warnings)";
    const std::string skippedText =
        batch.skipped ? "; " + std::to_string(batch.skipped) + " already there, skipped" : "";
    report(batch.options, "%zu of %zu files rendered to %s in %.2f s (%zu at once)%s%s\n",
           count - static_cast<size_t>(failed) - batch.skipped, count, folder.string().c_str(), seconds, workers,
           skippedText.c_str(), shortText.c_str());
    // The summary is pushed out before the failure goes to stderr, so the two appear in that
    // order.
    std::fflush(stdout);
    if (failed)
        return fail(std::to_string(failed) + " of " + std::to_string(count) + " files failed");
    return kExitOk;
}

// Every input with the same settings, each through its own instance of the plug-in, several at
// once. A failing file is reported; the others go on.
int renderMany(const Options& options)
{
    const fs::path folder(options.outputDir);
    std::vector<Job> jobs;
    // Clashing names are refused before the folder is made or the plug-in loaded.
    if (const int code = planJobs(options, folder, jobs); code != kExitOk)
        return code;
    std::error_code ec;
    // create_directories returns false for a folder that is already there, so that case is tested
    // first. A dry run does not create the folder. The system's reason is added to the message
    // only when there is one.
    if (!fs::is_directory(folder, ec) && !options.dryRun && (!fs::create_directories(folder, ec) || ec))
        return fail("cannot make the output folder " + folder.string() + (ec ? ": " + ec.message() : ""));

    // Prepared once so that a bad preset or setting stops the batch before any thread starts, and
    // the settings are reported a single time. It renders nothing itself, but each job's session
    // is opened from it, so it has to outlive the workers.
    Session primary;
    std::vector<ParameterSetting> settings;
    int code = kExitOk;
    if (!prepareSession(primary, options, settings, code))
        return code;
    // Returns before setAsideExisting, so a dry run removes no temporaries and also lists files
    // whose outputs already exist.
    if (options.dryRun)
        return dryRunJobs(options, jobs);

    int refused = 0;
    const size_t skipped = setAsideExisting(options, jobs, refused);
    // hardware_concurrency may return 0 when the number is not known.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // No more workers than jobs: 3 files on 8 cores give 3. If everything was set aside the result
    // is still 1, and that worker finds no job, so the closing report is reached in the usual way.
    const size_t workers = std::max<size_t>(1, std::min<size_t>(jobs.size(), options.jobs > 0 ? options.jobs : cores));
    Batch batch(options, jobs, primary, settings);
    batch.skipped = skipped;
    batch.refused = refused;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works too: 4 workers mean 3 new threads. std::ref is
    // needed since a thread copies its arguments, and a Batch with its mutexes and atomics cannot
    // be copied.
    for (size_t t = 1; t < workers; ++t)
        threads.emplace_back(renderJobs, std::ref(batch));
    renderJobs(batch);
    // All threads must have ended before the counts are read and before `batch` goes out of scope.
    for (auto& thread : threads)
        thread.join();
    // An interrupted batch returns the stored status and prints no totals.
    if (batch.interrupted.load())
        return batch.interrupted.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return reportBatch(batch, folder, seconds, workers);
}

int run(const Options& options)
{
#if !defined(TOLVANE_PLOT)
    if (!options.plot.empty())
        return fail(kNoPlot, kExitUsage);
#endif
    // Matching needs the measured loudness, so the two options contradict each other.
    if (options.noMeter && options.matchLoudness)
        return fail("--match-loudness measures the loudness that --no-meter skips; give one of them", kExitUsage);
    if (!options.outputDir.empty() && !options.plot.empty())
        return fail("--plot draws one render; it does not take --output-dir", kExitUsage);
    if (!options.outputDir.empty())
        return renderMany(options);
    // Reached only without --output-dir, since the batch has returned above.
    if (options.skipExisting)
        return fail("--skip-existing resumes a batch: it takes --output-dir DIR (one OUT takes --no-clobber)",
                    kExitUsage);
    // The command line accepts any number of files from one up, because the right number depends
    // on --output-dir; for a single render it is settled here.
    if (options.files.size() != 2)
        return fail("render needs IN and OUT, or IN... with --output-dir DIR (see tolvane render --help)", kExitUsage);
    return renderOne(options);
}

// --- Its options ------------------------------------------------------------------------------

void addFileOptions(CLI::App& render, Options& options)
{
    // The default of 0 means that nothing was chosen, and it cannot be typed because the check
    // admits only the three sizes. The empty description keeps the validator's own text out of the
    // help, where the type name already lists the values.
    render
        .add_option("--bits", options.bits,
                    "output sample format (default: 32-bit float; FLAC 24); 16-bit\n"
                    "samples are dithered (TPDF, +-1 LSB), 24-bit ones rounded\n"
                    "  --bits 24")
        ->type_name("16|24|32")
        ->check(CLI::IsMember({16, 24, 32}).description(""));
    render
        .add_option("--block", options.block,
                    "block size in frames, 1 to 8192 (default 512)\n"
                    "  --block 64")
        ->type_name("N")
        ->check(CLI::Range(1, kMaxRenderBlock).description(""));
    render
        .add_option("--tail", options.tail,
                    "what is processed after the input: auto (the default) goes on\n"
                    "until the output has stayed below -96 dBFS for 200 ms (and stays\n"
                    "there for the plug-in's tail, 2 to 10 s, so an echo after a gap\n"
                    "is kept), at most 60 s; a steady offset counts as quiet;\n"
                    "SECONDS (0 to 600) is that long, 0 none\n"
                    "  --tail 0   --tail 12.5")
        ->type_name("auto|SECONDS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // The option takes a word or a number, so it is stored as text and checked here.
                // An empty return accepts it and anything else is the error shown: "auto" and
                // "12.5" pass, "-1" and "abc" do not. Comparing with both limits also rejects a
                // NaN.
                double seconds = 0.0;
                if (text == "auto" ||
                    (parseSeconds(text, seconds) && seconds >= 0.0 && seconds <= kMaxFixedTailSeconds))
                    return "";
                return "takes auto or seconds from 0 to 600, not '" + text + "'";
            },
            ""));
    render
        .add_option("--max-tail", options.maxTail,
                    "the automatic tail's limit in seconds (default 60): the tail ends\n"
                    "there even if the output still sounds, and a warning says so;\n"
                    "for batches of equal length\n"
                    "  --max-tail 4")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.01, kMaxFixedTailSeconds).description(""));
    // As with --bits, the default of 0 cannot be typed; it leaves the channel count to the input.
    render
        .add_option("--channels", options.channels,
                    "render in 1 or 2 channels whatever the input: 2 gives a mono input\n"
                    "to both channels, so Dimension and Chorus can spread it; 1 mixes a\n"
                    "stereo input to mono (default: as the input)\n"
                    "  --channels 2")
        ->type_name("1|2")
        ->check(CLI::IsMember({1, 2}).description(""));
    render.add_flag("--no-dither", options.noDither,
                    "round 16-bit output without the TPDF dither of +-1 LSB it gets\n"
                    "by default (24-bit output is always rounded, float kept)");
    render.add_flag("--no-clobber", options.noClobber, "refuse to replace an existing OUT");
    render.add_flag("--no-meter", options.noMeter,
                    "skip the loudness and true-peak figures of the summary, for\n"
                    "throughput (the render is the same)");
    render.add_flag("--match-loudness", options.matchLoudness,
                    "scale the output so that its integrated loudness (EBU R128)\n"
                    "equals the input's; the gain is printed, and a true peak above\n"
                    "0 dBTP after it warns");
}

// These are accepted with or without --output-dir. `run` refuses --skip-existing without it, while
// --jobs simply has no effect on a single render.
void addBatchOptions(CLI::App& render, Options& options)
{
    render
        .add_option("-o,--output-dir", options.outputDir,
                    "render every IN into DIR (made if missing) under its own name,\n"
                    "several at once, each through its own instance of the plug-in;\n"
                    "a failing file is reported and the others still finish\n"
                    "  tolvane render takes/*.wav -o processed --set \"Reverb Mix=20%\"")
        ->type_name("DIR");
    // The range starts at 1, so the default of 0 keeps its meaning of one worker per core.
    render.add_option("-j,--jobs", options.jobs, "files rendered at once with --output-dir (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 256u).description(""));
    render.add_flag("--skip-existing", options.skipExisting,
                    "with --output-dir: leave outputs that are already there and render\n"
                    "the rest, so an interrupted batch can be resumed (the hidden\n"
                    "temporary file of a render cut off part-way is removed and redone)");
}

} // namespace

Command addRenderCommand(CLI::App& app, Options& options)
{
    CLI::App* render =
        addCommand(app, "render", "process an audio file",
                   std::string(kRenderFormats) +
                       "\nProcessing runs in the host's offline mode; settings reach the plug-in as automation.");
    // One list serves both forms, so IN and OUT arrive as its first and second entries. The empty
    // type name keeps the help from adding a type after FILES.
    render
        ->add_option("FILES", options.files,
                     "IN OUT: the audio file to process and the file to write;\n"
                     "IN...: with --output-dir, every file to process")
        ->required()
        ->type_name("");
    addSettingOptions(*render, options);
    addPresetOption(*render, options,
                    "load a VST 3 preset first (--set applies on top): a file, or the\n"
                    "name of a factory or user preset (see tolvane preset list)\n"
                    "  --preset warm.vstpreset   --preset \"Vocal - Slapback\"");
    addFileOptions(*render, options);
    addBatchOptions(*render, options);
    // Declared in every build; where plotting is absent, `run` answers it with a message in place
    // of an unknown-option error.
    render
        ->add_option("--plot", options.plot,
                     "also draw the input's and the output's waveform and spectrogram\n"
                     "  --plot vocal-fx.png")
        ->type_name("FILE.png|FILE.svg");
    addPluginOption(*render, options);
    render->add_flag("--dry-run", options.dryRun,
                     "print the settings as the plug-in understood them, check the\n"
                     "files, and render nothing");
    addQuietOption(*render, options, "print nothing but warnings and errors");
    render->footer(pluginFooter(
        "Examples:\n"
        "  tolvane render vocal.wav vocal-fx.wav --set \"Delay Mix=35%\" --set \"Delay Time=250 ms\"\n"
        "  tolvane render loop.flac out.wav --set \"FX Chain 1=Reverb\" --set \"FX Chain 13=Empty\" --set \"Reverb "
        "Mix=40%\" --bits 24\n"
#if defined(TOLVANE_PLOT)
        "  tolvane render vocal.wav vocal-fx.wav --preset \"Lo-fi - Telephone\" --plot vocal-fx.png\n"
#endif
        "  tolvane render vocal.wav vocal-fx.wav --preset \"Vocal - Slapback\" --match-loudness\n"
        "  tolvane render takes/*.wav -o processed --preset \"Vocal - Warm Presence\""));
    return {render, run};
}

} // namespace Tolvane::Cli
