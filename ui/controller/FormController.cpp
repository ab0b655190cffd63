/*
 * Drives the main window's work behind two interfaces: the view holds the controls and the log,
 * the interaction object asks the person. Paths come in from dialogs, drops or the command line
 * and end up in the form's fields. A request reads the form once, checks it, and hands the values
 * to a second thread, which copies the inputs to a private folder and runs the conversion. That
 * thread reaches the window only through posted calls, which do nothing once self_ has been reset.
 * FormCreate loads the two modules a run needs, and FormClose must come after any run has ended,
 * because it unloads them.
 */
#include "ui/controller/FormController.h"

#include "tags/TID3v2.h"
#include "ui/controller/ApplicationInfo.h"

#include "engine/AcceptedInputs.h"
#include "engine/Audiere.h"
#include "engine/ConversionRun.h"
#include "engine/IMAHeader.h"
#include "engine/MissingLibraries.h"
#include "engine/RequestFiles.h"
#include "platform/FileSystem.h"
#include "xa/BackupRestore.h"
#include "xa/XAKind.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace veltrane::ui {

namespace {

// Pairs of description and pattern; their order fixes the filter indexes 0 to 3.
constexpr char AudioFilter[] =
    "MPEG 1 Layer-3 Audio File (*.mp3)|*.mp3|WAVE Form Audio Format (*.wav)|*.wav|OGG Audio File "
    "(*.ogg)|*.ogg|Pulse-Code Modulation (*.PCM)|*.pcm";
constexpr char XAFilter[] = "XA Audio File (*.XA)|*.XA";
// The form's own entries, then one that offers every kind the window takes
// (FLAC and AIFF too) at once.
std::string openDialogFilter() {
    // Extensions ".mp3" and ".wav" become "*.mp3;*.wav": only the first goes in without a
    // semicolon.
    std::string patterns;
    for (const AcceptedInput& input : acceptedInputs()) {
        for (const std::string& extension : input.extensions) {
            patterns += (patterns.empty() ? "*" : ";*") + extension;
        }
    }
    // The patterns appear twice, once in the description to be read and once as the filter itself.
    // Coming last, at index 4, the entry leaves the indexes of the four before it unchanged.
    return std::string(AudioFilter) + "|All audio (" + patterns + ")|" + patterns;
}
// The save dialog's extension, in lower case.
constexpr char XAExtension[] = ".xa";

// The pages behind the credit labels.
constexpr char DecoderPage[] = "https://libsndfile.github.io/libsndfile/";
constexpr char ToolkitPage[] = "https://doc.qt.io/qt-6/qtwidgets-index.html";
constexpr char TagFormatPage[] = "https://id3.org/";

#ifdef _WIN32
constexpr char PathSeparator = '\\';
// The colon counts as a separator too, so the drive-relative "C:song.mp3" yields "song.mp3".
constexpr char PathSeparators[] = "\\/:";
#else
constexpr char PathSeparator = '/';
constexpr char PathSeparators[] = "/";
#endif

// Every control that could change a request or start another one.
constexpr FormControl RequestControls[] = {
    FormControl::Button1,      FormControl::Button2,      FormControl::Button4,
    FormControl::RadioButton1, FormControl::RadioButton2, FormControl::CheckBox1,
    FormControl::CheckBox2,
};

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// NotAFile is decided before the extension is looked at, so a path to a missing ".xa" file is
// NotAFile, not XA.
enum class DroppedKind { Audio, XA, Other, NotAFile };

} // namespace

// A path without a separator is returned whole; one that ends in a separator gives an empty name.
std::string fileNamePart(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathSeparators);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Searching the file name alone keeps a folder's dot out: "/music.d/song" gives an empty string,
// "/music.d/a.b.wav" gives ".wav". Case is kept, so callers that compare must allow for it.
std::string extensionOf(const std::string& path) {
    const std::string fileName = fileNamePart(path);
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

// No value gives the plain caption, as before and after a run; 42 puts "42 %" behind it. The range
// is not checked here, as the progress callback has already clamped it.
std::string progressCaption(std::optional<int> percent) {
    if (!percent) {
        return FormCaption;
    }
    return std::string(FormCaption) + " \xE2\x80\x94 " + std::to_string(*percent) + " %";
}

// "Disk full" gains a full stop and "Disk full." stays as it is. The empty test must come first,
// since back() on an empty string is undefined; empty text becomes a lone full stop.
std::string exceptionMessageText(const std::string& errorText) {
    return !errorText.empty() && errorText.back() == '.' ? errorText : errorText + '.';
}

void HandleException(UserInteraction& interaction, const std::exception& error) {
    interaction.showMessage(ApplicationTitle, exceptionMessageText(error.what()),
                            MessageIcon::Error);
}

// Posted calls hold weak copies of self_, which holds this object's address, and can so tell
// whether the controller still wants them. Log lines written on the window's thread go straight to
// the view through logSink_.
FormController::FormController(FormView& view, UserInteraction& interaction,
                               std::string programFolder, std::string stagingParent)
    : view_(view), interaction_(interaction), programFolder_(std::move(programFolder)),
      stagingParent_(std::move(stagingParent)),
      logSink_([this](const std::string& text) { view_.appendLogLine(text); }),
      conversionRun_([](const ConversionRequest& request) {
          // Each run gets an output file object of its own, so no state carries over from one run
          // to the next.
          DiskOutputFile file;
          ConvertToXAWithOutcome(request, file);
      }),
      self_(std::make_shared<FormController*>(this)) {
    OpenDialog1.mode = FileDialogState::Mode::Open;
    OpenDialog1.filter = openDialogFilter();
    SaveDialog1.mode = FileDialogState::Mode::Save;
    SaveDialog1.filter = XAFilter;
    SaveDialog1.defaultExtension = "XA";
}

// Resetting self_ first turns calls still queued for the window into no-ops. The join then waits
// for the run to end by itself, as no stop is requested here; destroying a joinable std::thread
// would terminate the program.
FormController::~FormController() {
    self_.reset();
    if (conversion_.joinable()) {
        conversion_.join();
    }
}

// An error ends the handler at the point where it was thrown and becomes a message box. Steps that
// must happen regardless need a handled call of their own. Only std::exception and its descendants
// are caught.
template <typename Handler> void FormController::handled(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(interaction_, error);
    }
}

// Three separate handled blocks, so that an error while loading modules or clearing old folders
// does not keep the remembered choices from being restored.
void FormController::FormCreate() {
    handled([this] {
        const auto reportMissing = [this](const char* moduleName) {
            char line[512];
            // snprintf cuts a line that would not fit the buffer and still terminates it.
            std::snprintf(line, sizeof line, "Error: Cannot load required library \"%s\".",
                          moduleName);
            LogLine(line);
            for (const std::string& reason : MissingLibraryLines(programFolder_, moduleName)) {
                LogLine(reason);
            }
            // The flag outlasts this call: enableRequestControls consults it after each run, so
            // that Button3 is not switched on again while a module is missing.
            modulesLoaded_ = false;
            view_.setEnabled(FormControl::Button3, false);
        };
        // Both are tried, so that the log names every module that is missing.
        if (!LoadAudiere(programFolder_)) {
            reportMissing(AudiereModuleName);
        }
        if (!LoadIMAManager(programFolder_)) {
            reportMissing(IMAManagerModuleName);
        }
    });
    handled([this] { platform::removeStalePrivateFolders(stagingParent_, StagingFolderPrefix); });
    handled([this] {
        if (choices_ == nullptr) {
            return;
        }
        const RememberedChoices choices = choices_->load();
        // With no game remembered, the radio buttons stay as the form set them.
        if (choices.Game) {
            view_.setChecked(*choices.Game == gmDriverParallelLines ? FormControl::RadioButton2
                                                                    : FormControl::RadioButton1,
                             true);
        }
        view_.setChecked(FormControl::CheckBox1, choices.CompressAudio);
        view_.setChecked(FormControl::CheckBox2, choices.KeepPitch);
    });
}

// With neither radio button checked, Game keeps the default of RememberedChoices. Both a request
// and the closing of the form come through here, and without a store nothing happens.
void FormController::saveChoices() {
    if (choices_ == nullptr) {
        return;
    }
    RememberedChoices choices;
    if (view_.isChecked(FormControl::RadioButton1)) {
        choices.Game = gmDriv3r;
    } else if (view_.isChecked(FormControl::RadioButton2)) {
        choices.Game = gmDriverParallelLines;
    }
    choices.CompressAudio = view_.isChecked(FormControl::CheckBox1);
    choices.KeepPitch = view_.isChecked(FormControl::CheckBox2);
    choices_->save(choices);
}

// True lets the window close now. During a run the answer is false, and finishConversion closes
// the form later if the person agreed to stop.
bool FormController::FormCloseQuery() {
    if (!isConverting()) {
        return true;
    }
    // Freeing the modules under the run, or ending the program with the XA
    // file half written, is never the way out: the run is stopped, and the
    // window closes once it has ended.
    if (closeRequested_) {
        // The question has been answered already; a further attempt to close just goes on waiting.
        return false;
    }
    if (!askToStop()) {
        // The run may have ended while the question was open.
        return !isConverting();
    }
    closeRequested_ = true;
    LogLine(WaitingForRunLine);
    return false;
}

// The answer needs no handling here, because askToStop sets the flag itself. Once closing has been
// requested the question is not put again.
void FormController::StopConversion() {
    handled([this] {
        if (isConverting() && !closeRequested_) {
            askToStop();
        }
    });
}

// Asks nothing and leaves the stop flag alone: the run goes on to its end, and finishConversion
// then closes the form.
void FormController::EndRequested() {
    if (isConverting() && !closeRequested_) {
        closeRequested_ = true;
        LogLine(WaitingForRunLine);
    }
}

// True only when the flag was really set. The run is checked again after the question, since it
// can end while the box is open, and then there is nothing left to stop.
bool FormController::askToStop() {
    const bool yes = interaction_.askYesNo(FormCaption, StopQuestion);
    if (!yes || !isConverting()) {
        return false;
    }
    // Nothing waits here; the run notices the flag the next time it calls StopRequested.
    stop_->store(true);
    return true;
}

// Repeated values and values that arrive after the run are dropped, so a late post cannot put a
// percentage back into the caption.
void FormController::showProgress(int percent) {
    if (percent != shownPercent_ && isConverting()) {
        shownPercent_ = percent;
        view_.showProgress(percent);
    }
}

// No run may be active here, as it would lose its modules. The unloading stands outside handled,
// so it still happens when saving the choices fails, and goes in the reverse order of loading.
void FormController::FormClose() {
    handled([this] { saveChoices(); });
    UnloadIMAManager();
    UnloadAudiere();
}

void FormController::SessionEnding() {
    // What the run still posts to the window is dropped: nobody will see it.
    self_.reset();
    // The session's end waits for the run without asking or stopping it, because FormClose unloads
    // the modules the run uses. After the join the destructor finds nothing left to wait for.
    if (conversion_.joinable()) {
        conversion_.join();
    }
    FormClose();
}

// A cancelled dialog changes neither the field nor the log.
void FormController::pickPath(FileDialogState& dialog, FormControl edit,
                              const std::string& logPrefix, bool logFileNameOnly) {
    if (isConverting() || !interaction_.executeFileDialog(dialog)) {
        return;
    }
    takePath(dialog, edit, logPrefix, logFileNameOnly, dialog.fileName);
}

void FormController::takePath(FileDialogState& dialog, FormControl edit,
                              const std::string& logPrefix, bool logFileNameOnly,
                              const std::string& path) {
    // The path may be this very string when it comes from pickPath; assigning a std::string to
    // itself leaves it intact. For a dropped file, this makes the next dialog start from it.
    dialog.fileName = path;
    view_.setText(edit, path);
    LogLine(logPrefix + (logFileNameOnly ? fileNamePart(path) : path));
}

// Both tracks share OpenDialog1, so its next opening starts from whichever audio file was taken
// last.
void FormController::takeAudio(int trackIndex, const std::string& path) {
    takePath(OpenDialog1, trackIndex == 0 ? FormControl::Edit1 : FormControl::Edit2,
             trackIndex == 0 ? "Track #0: Using " : "Track #1: Using ", true, path);
}

void FormController::takeXA(const std::string& path) {
    takePath(SaveDialog1, FormControl::Edit3, "XA: Output set to ", false, path);
    matchExistingXA(path);
}

// When no kind can be read, the game and compression choices stay as they are.
void FormController::matchExistingXA(const std::string& path) {
    const std::optional<xa::XAKind> kind = xa::readXAKind(path);
    if (!kind) {
        return;
    }
    // A file that replaces a game's own is most often meant to be of its
    // kind; the person can still change both, and the run warns then.
    view_.setChecked(kind->game == gmDriverParallelLines ? FormControl::RadioButton2
                                                         : FormControl::RadioButton1,
                     true);
    // This also clears the box when the existing file is not compressed. CheckBox2 is left alone.
    view_.setChecked(FormControl::CheckBox1, kind->compressed);
    LogLine("XA: The file exists and is " + xa::describeXAKind(*kind, true) +
            ": the game and \"Compress Audio\" are set to match it.");
}

void FormController::FilesDropped(DropTarget target, const std::vector<std::string>& paths) {
    handled([&] { dropFiles(target, paths); });
}

// A drop on a path control must be exactly one file of the kind that control takes. A drop
// elsewhere is sorted by kind, and each file that fits neither kind is logged and skipped.
void FormController::dropFiles(DropTarget target, const std::vector<std::string>& paths) {
    // Refused like a click on a disabled control: the run has the form's values.
    if (!acceptsDrops() || paths.empty()) {
        return;
    }
    const auto kindOf = [](const std::string& path) {
        if (!platform::fileExists(path)) {
            return DroppedKind::NotAFile;
        }
        const std::string extension = extensionOf(path);
        if (isAcceptedInputExtension(extension)) {
            return DroppedKind::Audio;
        }
        // Lower-casing first lets ".XA" and ".xa" both count as an XA file.
        return lowerCase(extension) == XAExtension ? DroppedKind::XA : DroppedKind::Other;
    };
    const auto ignore = [](const std::string& path, const std::string& why) {
        LogLine("Drop: Ignored \"" + fileNamePart(path) + "\": " + why);
    };
    const auto why = [](DroppedKind kind, DroppedKind wanted) {
        if (kind == DroppedKind::NotAFile) {
            return std::string("not a file.");
        }
        return wanted == DroppedKind::XA ? std::string("not an XA file (.XA).")
                                         : "not an audio file (" + acceptedInputExtensions() + ").";
    };

    // A named target never falls back to another field: an XA file dropped on Audio 1 is refused,
    // not moved to the XA path.
    if (target != DropTarget::Elsewhere) {
        if (paths.size() != 1) {
            LogLine("Drop: Ignored " + std::to_string(paths.size()) +
                    " files: a path button or field takes one file.");
            return;
        }
        const DroppedKind wanted = target == DropTarget::XA ? DroppedKind::XA : DroppedKind::Audio;
        const DroppedKind kind = kindOf(paths[0]);
        if (kind != wanted) {
            ignore(paths[0], why(kind, wanted));
        } else if (target == DropTarget::XA) {
            takeXA(paths[0]);
        } else {
            takeAudio(target == DropTarget::Audio1 ? 0 : 1, paths[0]);
        }
        return;
    }

    // Elsewhere, the audio files and one XA file of the drop are taken; what
    // else came with them is named in the log.
    std::vector<std::string> audio;
    std::vector<std::string> xa;
    for (const std::string& path : paths) {
        const DroppedKind kind = kindOf(path);
        if (kind == DroppedKind::Audio) {
            audio.push_back(path);
        } else if (kind == DroppedKind::XA) {
            xa.push_back(path);
        } else {
            ignore(path, why(kind, DroppedKind::Audio));
        }
    }
    // Too many files of one kind drop that whole kind, as nothing tells which were meant. The
    // kinds are judged apart: three songs and one XA file still set the XA path.
    if (audio.size() > 2) {
        LogLine("Drop: Ignored " + std::to_string(audio.size()) +
                " files: the window takes one or two audio files.");
        audio.clear();
    }
    if (xa.size() > 1) {
        LogLine("Drop: Ignored " + std::to_string(xa.size()) +
                " XA files: the window writes one XA file.");
        xa.clear();
    }
    // Drop order decides the tracks. A single song sets Audio 1 and leaves the Audio 2 field as it
    // was.
    for (std::size_t index = 0; index < audio.size(); ++index) {
        takeAudio(static_cast<int>(index), audio[index]);
    }
    if (!xa.empty()) {
        takeXA(xa[0]);
    }
}

void FormController::TakeCommandLine(const std::vector<std::string>& audioPaths,
                                     const std::string& xaPath) {
    handled([&] {
        if (!audioPaths.empty()) {
            dropFiles(DropTarget::Elsewhere, audioPaths);
        }
        // The XA file is usually a new one: it is taken whether it exists or not.
        if (!xaPath.empty() && !isConverting()) {
            // Taken after the audio paths, so this path replaces an XA file that came in among
            // them.
            takeXA(xaPath);
        }
    });
}

void FormController::Button1Click() {
    handled([this] { pickPath(OpenDialog1, FormControl::Edit1, "Track #0: Using ", true); });
}

void FormController::Button2Click() {
    handled([this] { pickPath(OpenDialog1, FormControl::Edit2, "Track #1: Using ", true); });
}

// Goes through takeXA rather than pickPath, so that choosing an existing file also sets the game
// and compression to match it.
void FormController::Button4Click() {
    handled([this] {
        if (isConverting() || !interaction_.executeFileDialog(SaveDialog1)) {
            return;
        }
        takeXA(SaveDialog1.fileName);
    });
}

void FormController::Label3Click() {
    handled([this] { interaction_.openWebPage(DecoderPage); });
}

void FormController::Label2Click() {
    handled([this] { interaction_.openWebPage(ToolkitPage); });
}

void FormController::Label4Click() {
    handled([this] { interaction_.openWebPage(TagFormatPage); });
}

// The backup is looked at last, after the tests that need no disk access.
bool FormController::canRestoreOriginal() const {
    const std::string xaPath = view_.text(FormControl::Edit3);
    return !isConverting() && !xaPath.empty() && xa::hasValidBackup(xaPath);
}

void FormController::RestoreOriginal() {
    handled([this] {
        // Asked again on the click, since the run state, the field or the backup may have changed
        // since the command was offered.
        if (!canRestoreOriginal()) {
            return;
        }
        const std::string xaPath = view_.text(FormControl::Edit3);
        const std::string backup = xa::backupPathOf(xaPath);
        const xa::RestoreResult result = xa::restoreBackup(xaPath, false);
        if (!result.restored) {
            LogLine("Error: Cannot restore the original of \"" + xaPath + "\": " + result.reason +
                    ".");
            return;
        }
        LogLine("XA: Restored the original of \"" + xaPath + "\" from its backup.");
        // A warning comes along with a successful restore: the original is back, but its backup is
        // still there.
        if (!result.warning.empty()) {
            LogLine("Warning: The backup \"" + backup + "\" could not be removed.");
        }
        // The restored file may be of another kind than the one it replaced, so the form's choices
        // are matched again.
        matchExistingXA(xaPath);
    });
}

bool FormController::canClearAudio2() const {
    return !isConverting() && !view_.text(FormControl::Edit2).empty();
}

void FormController::ClearAudio2() {
    handled([this] {
        if (!canClearAudio2()) {
            return;
        }
        view_.setText(FormControl::Edit2, std::string());
        LogLine("Track #1: Cleared");
    });
}

bool FormController::IsFolderWritable(const std::string& folder) {
    // A fresh unique name, never a fixed one: nothing that stands in the
    // folder is touched, and two programs probing at once do not collide.
    const platform::Expected<std::string> probePath =
        platform::createUniqueFile(folder, "DA", ".tmp");
    // The folder passes only if the probe could be both created and deleted. The left side guards
    // the right, which reads the path.
    return probePath && platform::deleteFile(*probePath);
}

void FormController::Button3Click() {
    handled([this] { request(); });
}

// Gives the first objection in this order, or nothing when the request may go ahead. It reads
// XAPath, Game and CompressAudio, so request() must have filled them from the form first.
std::optional<std::string> FormController::refusalOf(const std::string& audio1,
                                                     const std::string& audio2) const {
    if (audio1.empty()) {
        return "Load at least Audio 1. Audio 2 is optional.";
    }
    if (!platform::fileExists(audio1)) {
        return "Audio 1 Not Found!";
    }
    // An empty Audio 2 is allowed, but a path that is given must exist.
    if (!audio2.empty() && !platform::fileExists(audio2)) {
        return "Audio 2 Not Found!";
    }
    if (XAPath.empty()) {
        return "Please set a path to save the XA file.";
    }
    if (!view_.isChecked(FormControl::RadioButton1) &&
        !view_.isChecked(FormControl::RadioButton2)) {
        return "Select a game first.";
    }
    // Writing the XA file over an input would destroy the song before the
    // run has read it.
    if (const std::optional<int> track = trackNamedByOutput(
            ConversionRequest{XAPath, audio1, audio2, CompressAudio, Game, {}})) {
        // Tracks count from 0 and the form's labels from 1, so track 1 is reported as Audio 2.
        return "The XA file would replace Audio " + std::to_string(*track + 1) + ".";
    }
    return std::nullopt;
}

// The staging folder is made before the form is checked. Its owner is a local until the values
// take it over, so each early return after that point gives the folder up again.
void FormController::request() {
    // The button is disabled during a run; a click that still arrives (a
    // queued one, a keyboard accelerator) starts nothing.
    if (isConverting()) {
        return;
    }
    // The request's own folder for its copies: nothing of another request,
    // another window or the user's can stand where they go, and the
    // program's folder is never written.
    platform::Expected<std::unique_ptr<platform::PrivateFolder>> created =
        platform::PrivateFolder::create(stagingParent_, StagingFolderPrefix);
    if (!created) {
        interaction_.showMessage(FormCaption,
                                 "Can't create a staging folder in " + stagingParent_ + ": " +
                                     platform::errorText(created.error()) + ".",
                                 MessageIcon::Error);
        return;
    }
    std::unique_ptr<platform::PrivateFolder> staging = std::move(*created);
    // The separator at the end lets file names be appended directly.
    const std::string stagingFolder = staging->path() + PathSeparator;
    if (!IsFolderWritable(stagingFolder)) {
        interaction_.showMessage(FormCaption,
                                 "Can't write to " + stagingFolder +
                                     ".\r\n\r\nPlease check folder permitions.",
                                 MessageIcon::Error);
        return;
    }

    // The form is read here, once: the run works on these values whatever
    // happens to the form meanwhile.
    XAPath = view_.text(FormControl::Edit3);
    // Two separate tests: with neither button checked, Game keeps the value of the last request,
    // and refusalOf then turns the request down.
    if (view_.isChecked(FormControl::RadioButton1)) {
        Game = gmDriv3r;
    }
    if (view_.isChecked(FormControl::RadioButton2)) {
        Game = gmDriverParallelLines;
    }
    CompressAudio = view_.isChecked(FormControl::CheckBox1);
    KeepPitch = view_.isChecked(FormControl::CheckBox2);
    // Saved before the checks, so even a refused request has its choices remembered.
    saveChoices();
    const std::string audio1 = view_.text(FormControl::Edit1);
    const std::string audio2 = view_.text(FormControl::Edit2);

    if (const std::optional<std::string> refusal = refusalOf(audio1, audio2)) {
        interaction_.showMessage(FormCaption, *refusal, MessageIcon::Warning);
        return;
    }

    // The different stems keep the copies apart when the extensions agree: two ".wav" inputs
    // become "temp.wav" and "temp1.wav". The extension keeps its case.
    StagedTrack0 = stagingFolder + "temp" + extensionOf(audio1);
    // Audio 2 can be cleared, so a request without it must not hand the run
    // the copy of an earlier request's Audio 2.
    const bool withAudio2 = platform::fileExists(audio2);
    StagedTrack1 = withAudio2 ? stagingFolder + "temp1" + extensionOf(audio2) : std::string();
    RequestValues values{
        {XAPath, StagedTrack0, StagedTrack1, CompressAudio, Game, {}},
        audio1,
        withAudio2 ? audio2 : std::string(),
        std::move(staging),
    };
    // The log names the files the user picked, never the copies.
    values.run.Options.Track0DisplayName = audio1;
    values.run.Options.Track1DisplayName = values.audio2;
    values.run.Options.AdaptTracks = KeepPitch;
    // Needs both boxes: with compression off, only AdaptTracks follows KeepPitch.
    values.run.Options.ResampleToFittedRate = KeepPitch && CompressAudio;
    if (!KeepPitch) {
        values.run.Options.FixAdvice = KeepPitchAdvice;
    }
    startConversion(std::move(values));
}

// Button3 needs more than the others: it comes back only if both modules were loaded.
void FormController::enableRequestControls(bool enabled) {
    for (const FormControl control : RequestControls) {
        view_.setEnabled(control, enabled);
    }
    view_.setEnabled(FormControl::Button3, enabled && modulesLoaded_);
}

// Wires progress, stop flag and log for one run, then starts its thread. The thread works on
// copies and moved values, so later changes to the form or to the globals do not reach it.
void FormController::startConversion(RequestValues values) {
    FormView* const view = &view_;
    const std::weak_ptr<FormController*> alive = self_;

    // The caption follows the run's stages as the command line's bar does:
    // decoding each track, then compressing each, in equal shares.
    const int trackCount = values.run.Track1Path.empty() ? 1 : 2;
    const int stageCount = values.run.Compress ? 2 : 1;
    values.run.Options.Progress = [view, alive, trackCount, stageCount,
                                   lastPercent = std::make_shared<int>(-1)](
                                      ConversionStage stage, int trackIndex, double fraction) {
        // Compressing follows the decoding of all tracks. With two tracks and compression there
        // are four shares: halfway through compressing track 0 the step is 2, so 2.5 of 4 gives 62
        // percent.
        const int step = (stage == ConversionStage::Compressing ? trackCount : 0) + trackIndex;
        const double done = (step + std::clamp(fraction, 0.0, 1.0)) / (trackCount * stageCount);
        const int percent = std::clamp(static_cast<int>(done * 100.0), 0, 100);
        // Only a changed percentage is posted, which keeps frequent progress calls from flooding
        // the window's queue. The last value sits behind a shared pointer, so copies of the
        // callback share it.
        if (percent == *lastPercent) {
            return;
        }
        *lastPercent = percent;
        view->postToWindowThread([alive, percent] {
            if (const std::shared_ptr<FormController*> self = alive.lock()) {
                (*self)->showProgress(percent);
            }
        });
    };
    // A new flag for each run, so a stop meant for an earlier run cannot end this one.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Records that the run was actually told to stop. A stop that comes after the run's last query
    // leaves this false, and the run is then not logged as stopped.
    const auto stopSeen = std::make_shared<std::atomic<bool>>(false);
    values.run.Options.StopRequested = [stop = stop_, stopSeen] {
        if (!stop->load()) {
            return false;
        }
        stopSeen->store(true);
        return true;
    };

    enableRequestControls(false);
    // No real percentage equals -1, so even 0 is shown.
    shownPercent_ = -1;
    try {
        conversion_ = std::thread([this, view, alive, stopSeen, run = conversionRun_,
                                   values = std::move(values)]() mutable {
            RequestEnd end;
            {
                // The run's lines reach the log in the order written, each
                // as soon as the window's thread gets to it.
                const ScopedLogSink toWindow([view, alive](const std::string& text) {
                    view->postToWindowThread([view, alive, text] {
                        if (alive.lock()) {
                            view->appendLogLine(text);
                        }
                    });
                });
                // An exception that left the thread's function would terminate the program, so it
                // is kept and travels to the window's thread with the result.
                try {
                    end = convert(run, values);
                } catch (...) {
                    end.error = std::current_exception();
                }
                end.stopped = stopSeen->load();
            }
            // However the run ended, its folder goes with the copies in
            // it before the window hears of the end.
            values.staging.reset();
            // The last act of the thread. The controller is touched only if alive still locks,
            // which fails once the destructor or SessionEnding has reset self_.
            view->postToWindowThread([this, alive, end = std::move(end)] {
                if (alive.lock()) {
                    finishConversion(end);
                }
            });
        });
    } catch (...) {
        // The thread could not be started, so finishConversion will never come to enable the
        // controls; the error goes on to the handler's message box.
        enableRequestControls(true);
        throw;
    }
}

// Works on the conversion thread and leaves the form alone. A failed copy comes back as a refusal,
// before the run has begun; an error of the run itself leaves as an exception.
FormController::RequestEnd FormController::convert(const ConversionRun& run,
                                                   const RequestValues& values) {
    TID3v2 tagRemover;
    const std::string stagingFolder = values.staging->path();
    const auto stage = [&tagRemover,
                        &stagingFolder](const std::string& source,
                                        const std::string& staged) -> std::optional<std::string> {
        if (const std::error_code error = platform::copyFileNoReplace(source, staged)) {
            return "Can't copy " + source + " to the staging folder " + stagingFolder + ": " +
                   platform::errorText(error) + ".";
        }
        // Only the exact lower-case ".mp3" matches, so a ".MP3" copy keeps its tag. The tag is
        // taken off the copy, and the person's own file is not altered.
        if (extensionOf(source) == ".mp3") {
            tagRemover.StripID3v2Tag(staged);
        }
        return std::nullopt;
    };

    RequestEnd end;
    if (std::optional<std::string> refusal = stage(values.audio1, values.run.Track0Path)) {
        end.refusal = std::move(*refusal);
        return end;
    }
    if (!values.audio2.empty()) {
        if (std::optional<std::string> refusal = stage(values.audio2, values.run.Track1Path)) {
            end.refusal = std::move(*refusal);
            return end;
        }
    }

    // Said before the run starts, as on the command line; it stops nothing.
    if (const std::optional<std::string> warning = xa::replacementKindWarning(values.run)) {
        LogLine(*warning);
    }
    run(values.run);
    return end;
}

// Comes as a posted call on the window's thread. The join has to precede the enabling of the
// controls, because a new request assigns conversion_, and assigning to a joinable std::thread
// terminates the program.
void FormController::finishConversion(RequestEnd end) {
    conversion_.join();
    enableRequestControls(true);
    view_.showProgress(std::nullopt);
    if (end.stopped) {
        LogLine(StoppedLine);
    }
    if (!end.refusal.empty()) {
        interaction_.showMessage(FormCaption, end.refusal, MessageIcon::Error);
    }
    if (end.error) {
        // The log's last line says what became of the previous file.
        try {
            // Thrown once here just to look for an XAIOError and its extra log line, then again
            // below for the message box. Other kinds pass through this first round silently.
            std::rethrow_exception(end.error);
        } catch (const XAIOError& error) {
            if (!error.previousFileLine().empty()) {
                view_.appendLogLine(error.previousFileLine());
            }
        } catch (...) {
        }
        handled([&end] { std::rethrow_exception(end.error); });
    }
    // Comes last, so that the log lines and message boxes about the run are dealt with before the
    // window goes.
    if (closeRequested_) {
        view_.closeForm();
    }
}

} // namespace veltrane::ui
