#include "FormController.h"

#include "ApplicationInfo.h"
#include "TID3v2.h"

#include "Audiere.h"
#include "ConversionRun.h"
#include "FileSystem.h"
#include "IMAHeader.h"

#include <cstdio>
#include <utility>

namespace veltrane::ui {

std::string XAPath;
std::string StagedTrack0;
std::string StagedTrack1;
bool CompressAudio = false;
TGame Game = gmDriv3r;

namespace {

constexpr char AudioFilter[] =
    "MPEG 1 Layer-3 Audio File (*.mp3)|*.mp3|WAVE Form Audio Format (*.wav)|*.wav|OGG Audio File "
    "(*.ogg)|*.ogg|Pulse-Code Modulation (*.PCM)|*.pcm";
constexpr char XAFilter[] = "XA Audio File (*.XA)|*.XA";

// The pages behind the credit labels.
constexpr char DecoderPage[] = "https://libsndfile.github.io/libsndfile/";
constexpr char ToolkitPage[] = "https://doc.qt.io/qt-6/qtwidgets-index.html";
constexpr char TagFormatPage[] = "https://id3.org/";

#ifdef _WIN32
constexpr char PathSeparator = '\\';
constexpr char PathSeparators[] = "\\/:";
#else
constexpr char PathSeparator = '/';
constexpr char PathSeparators[] = "/";
#endif

// Every control that could change a request or start another one.
constexpr FormControl RequestControls[] = {
    FormControl::Button1,      FormControl::Button2,      FormControl::Button4,
    FormControl::RadioButton1, FormControl::RadioButton2, FormControl::CheckBox1,
};

} // namespace

std::string fileNamePart(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathSeparators);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string extensionOf(const std::string& path) {
    const std::string fileName = fileNamePart(path);
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

std::string exceptionMessageText(const std::string& errorText) {
    return !errorText.empty() && errorText.back() == '.' ? errorText : errorText + '.';
}

void HandleException(UserInteraction& interaction, const std::exception& error) {
    interaction.showMessage(ApplicationTitle, exceptionMessageText(error.what()),
                            MessageIcon::Error);
}

FormController::FormController(FormView& view, UserInteraction& interaction,
                               std::string programFolder)
    : view_(view), interaction_(interaction), programFolder_(std::move(programFolder)),
      logSink_([this](const std::string& text) { view_.appendLogLine(text); }),
      conversionRun_(&ConvertToXA), self_(std::make_shared<FormController*>(this)) {
    OpenDialog1.mode = FileDialogState::Mode::Open;
    OpenDialog1.filter = AudioFilter;
    SaveDialog1.mode = FileDialogState::Mode::Save;
    SaveDialog1.filter = XAFilter;
    SaveDialog1.defaultExtension = "XA";
}

FormController::~FormController() {
    self_.reset();
    if (conversion_.joinable()) {
        conversion_.join();
    }
}

template <typename Handler> void FormController::handled(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(interaction_, error);
    }
}

void FormController::FormCreate() {
    handled([this] {
        const auto reportMissing = [this](const char* moduleName) {
            char line[512];
            std::snprintf(line, sizeof line, "Error: Cannot load required library \"%s\".",
                          moduleName);
            LogLine(line);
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
}

bool FormController::FormCloseQuery() {
    if (!isConverting()) {
        return true;
    }
    // Freeing the modules under the run, or ending the program with the XA
    // file half written, is never the way out: the window closes after the run.
    if (!closeRequested_) {
        closeRequested_ = true;
        LogLine(WaitingForRunLine);
    }
    return false;
}

void FormController::FormClose() {
    UnloadIMAManager();
    UnloadAudiere();
}

void FormController::pickPath(FileDialogState& dialog, FormControl edit,
                              const std::string& logPrefix, bool logFileNameOnly) {
    if (isConverting() || !interaction_.executeFileDialog(dialog)) {
        return;
    }
    view_.setText(edit, dialog.fileName);
    LogLine(logPrefix + (logFileNameOnly ? fileNamePart(dialog.fileName) : dialog.fileName));
}

void FormController::Button1Click() {
    handled([this] { pickPath(OpenDialog1, FormControl::Edit1, "Track #0: Using ", true); });
}

void FormController::Button2Click() {
    handled([this] { pickPath(OpenDialog1, FormControl::Edit2, "Track #1: Using ", true); });
}

void FormController::Button4Click() {
    handled([this] { pickPath(SaveDialog1, FormControl::Edit3, "XA: Output set to ", false); });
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
    const std::optional<std::string> probePath = platform::createUniqueFile(folder, "DA", ".tmp");
    return probePath && platform::deleteFile(*probePath);
}

void FormController::Button3Click() {
    handled([this] { request(); });
}

std::optional<std::string> FormController::refusalOf(const std::string& audio1,
                                                     const std::string& audio2) const {
    if (audio1.empty()) {
        return "Load at least Audio 1. Audio 2 is optional.";
    }
    if (!platform::fileExists(audio1)) {
        return "Audio 1 Not Found!";
    }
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
    // run has read it. Compared by the file itself: a link or another
    // spelling of the path is the same file.
    if (platform::isSameFile(XAPath, audio1)) {
        return "The XA file would replace Audio 1.";
    }
    if (!audio2.empty() && platform::isSameFile(XAPath, audio2)) {
        return "The XA file would replace Audio 2.";
    }
    return std::nullopt;
}

void FormController::request() {
    // The button is disabled during a run; a click that still arrives (a
    // queued one, a keyboard accelerator) starts nothing.
    if (isConverting()) {
        return;
    }
    if (!IsFolderWritable(programFolder_)) {
        interaction_.showMessage(FormCaption,
                                 "Can't write to " + programFolder_ +
                                     ".\r\n\r\nPlease check folder permitions.",
                                 MessageIcon::Error);
        return;
    }

    // The form is read here, once: the run works on these values whatever
    // happens to the form meanwhile.
    XAPath = view_.text(FormControl::Edit3);
    if (view_.isChecked(FormControl::RadioButton1)) {
        Game = gmDriv3r;
    }
    if (view_.isChecked(FormControl::RadioButton2)) {
        Game = gmDriverParallelLines;
    }
    CompressAudio = view_.isChecked(FormControl::CheckBox1);
    const std::string audio1 = view_.text(FormControl::Edit1);
    const std::string audio2 = view_.text(FormControl::Edit2);

    if (const std::optional<std::string> refusal = refusalOf(audio1, audio2)) {
        interaction_.showMessage(FormCaption, *refusal, MessageIcon::Warning);
        return;
    }

    // The folder ends in its separator, so a staged path holds it twice
    // before "temp"; the run receives and quotes it in that form, and the
    // system reads the pair as one.
    StagedTrack0 = programFolder_ + PathSeparator + "temp" + extensionOf(audio1);
    // Audio 2 can be cleared, so a request without it must not hand the run
    // the copy of an earlier request's Audio 2.
    StagedTrack1 = platform::fileExists(audio2)
                       ? programFolder_ + PathSeparator + "temp1" + extensionOf(audio2)
                       : std::string();
    startConversion(
        RequestValues{audio1, audio2, StagedTrack0, StagedTrack1, XAPath, CompressAudio, Game});
}

void FormController::enableRequestControls(bool enabled) {
    for (const FormControl control : RequestControls) {
        view_.setEnabled(control, enabled);
    }
    view_.setEnabled(FormControl::Button3, enabled && modulesLoaded_);
}

void FormController::startConversion(RequestValues values) {
    enableRequestControls(false);
    FormView* const view = &view_;
    const std::weak_ptr<FormController*> alive = self_;
    try {
        conversion_ =
            std::thread([this, view, alive, run = conversionRun_, values = std::move(values)] {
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
                    try {
                        end = convert(run, values);
                    } catch (...) {
                        end.error = std::current_exception();
                    }
                }
                view->postToWindowThread([this, alive, end = std::move(end)] {
                    if (alive.lock()) {
                        finishConversion(end);
                    }
                });
            });
    } catch (...) {
        enableRequestControls(true);
        throw;
    }
}

FormController::RequestEnd FormController::convert(const ConversionRun& run,
                                                   const RequestValues& values) {
    TID3v2 tagRemover;
    const auto stage = [&tagRemover](const std::string& source,
                                     const std::string& staged) -> std::optional<std::string> {
        // A file already at the staged path is never converted in place of
        // the input: it may be a copy left by an earlier request or the user's.
        if (const std::optional<std::string> reason = platform::copyFileNoReplace(source, staged)) {
            return "Can't copy " + source + " to " + staged + ": " + *reason + ".";
        }
        if (extensionOf(source) == ".mp3") {
            tagRemover.StripID3v2Tag(staged);
        }
        return std::nullopt;
    };

    RequestEnd end;
    if (std::optional<std::string> refusal = stage(values.audio1, values.staged0)) {
        end.refusal = std::move(*refusal);
        return end;
    }
    if (!values.staged1.empty()) {
        if (std::optional<std::string> refusal = stage(values.audio2, values.staged1)) {
            platform::deleteFile(values.staged0);
            end.refusal = std::move(*refusal);
            return end;
        }
    }

    // An error raised here leaves the staged copies where they are.
    run(values.XAPath, values.staged0, values.staged1, values.compress, values.game);

    if (platform::fileExists(values.audio1)) {
        platform::deleteFile(values.staged0);
    }
    if (!values.staged1.empty() && platform::fileExists(values.audio2)) {
        platform::deleteFile(values.staged1);
    }
    return end;
}

void FormController::finishConversion(RequestEnd end) {
    conversion_.join();
    enableRequestControls(true);
    if (!end.refusal.empty()) {
        interaction_.showMessage(FormCaption, end.refusal, MessageIcon::Error);
    }
    if (end.error) {
        handled([&end] { std::rethrow_exception(end.error); });
    }
    if (closeRequested_) {
        view_.closeForm();
    }
}

} // namespace veltrane::ui
