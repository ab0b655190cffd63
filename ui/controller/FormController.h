// Everything the main window decides, without a toolkit: start-up and
// shut-down, the path pickers and their shared dialog state, the credit
// pages, and the "Convert to XA" request with its checks, staging and run.
// A window (Qt, Win32) draws the controls, hands each event to the handler of
// the same name here, and implements FormView and UserInteraction.
#pragma once

#include "ui/controller/FileDialogState.h"
#include "ui/controller/FormView.h"
#include "ui/controller/RememberedChoices.h"
#include "ui/controller/UserInteraction.h"

#include "engine/ConversionRun.h"
#include "engine/Log.h"
#include "engine/Types.h"
#include "platform/PrivateFolder.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::ui {

// The log line that tells why the window stays open after its close box.
inline constexpr char WaitingForRunLine[] =
    "XA: Waiting for the conversion to finish before closing...";

// The question before a running conversion is stopped (the close box, Esc).
inline constexpr char StopQuestion[] = "Stop the conversion? The XA file stays as it was.";
// The log's line for a run that was stopped before its file was written.
inline constexpr char StoppedLine[] = "XA: Conversion stopped; the XA file stays as it was.";
// How the log tells the person to ask for adapted and resampled tracks.
inline constexpr char KeepPitchAdvice[] = "check \"Keep pitch\"";

// The caption during a run: the form's caption and the run's progress; the
// form's own caption without one.
std::string progressCaption(std::optional<int> percent);

// The start of the name of each request's staging folder in the user's
// temporary folder, by which a later start knows a stale one.
inline constexpr char StagingFolderPrefix[] = "veltrane-staging";

// Where files were dropped on the window: on Audio 1's, Audio 2's or the XA
// file's button or field, or anywhere else.
enum class DropTarget { Audio1, Audio2, XA, Elsewhere };

class FormController {
public:
    // The conversion run the request calls on the conversion's thread; the
    // engine's run onto the file on disk unless replaced, so that a test can
    // watch the run or give it a file that fails. The request's options
    // carry the names of the files the user picked, which the log quotes in
    // place of the staged copies' paths.
    using ConversionRun = std::function<void(const ConversionRequest& request)>;

    // programFolder ends in the separator; the modules are loaded from it,
    // and nothing is written there. Each request stages its copies in a
    // private folder of its own inside stagingParent, the user's temporary
    // folder unless a test gives another. view and interaction must outlive
    // the controller. Connects LogLine on the calling thread, the window's,
    // to the view's log.
    FormController(FormView& view, UserInteraction& interaction, std::string programFolder,
                   std::string stagingParent = platform::userTempFolder());
    // Waits for a running conversion; the view must still be whole, so a
    // window destroys its controller before its controls.
    ~FormController();
    FormController(const FormController&) = delete;
    FormController& operator=(const FormController&) = delete;

    // The file dialogs; the open dialog serves both Audio 1 and Audio 2.
    FileDialogState OpenDialog1;
    FileDialogState SaveDialog1;

    // The request's values, one of each for the window; each request
    // overwrites them as far as it gets, and the next one starts from them.
    // Touched on the window's thread only: the run gets copies.
    std::string XAPath;
    std::string StagedTrack0;
    std::string StagedTrack1;
    bool CompressAudio = false;
    TGame Game = gmDriv3r;
    // "Keep pitch": the tracks are adapted to 16-bit stereo at track 0's rate,
    // and resampled to the compressor's grid instead of relabelled.
    bool KeepPitch = false;

    // Where the game and the check boxes are kept between starts; set before
    // FormCreate, which puts them back on the form. None: nothing is kept.
    void rememberChoicesIn(ChoiceStore& store) { choices_ = &store; }

    // Loads both modules, logging each that is missing; without both, Button3
    // stays disabled. Removes the staging folders that runs of a program
    // killed meanwhile left behind. Called once, before the window first shows.
    void FormCreate();
    // Asked before the window closes: false while a conversion runs. The
    // person is asked whether to stop it; on Yes the run is stopped (the log
    // says the window waits for it, once) and the window closes itself
    // through FormView::closeForm when the run has ended.
    bool FormCloseQuery();
    // Esc: asks whether to stop a running conversion, and stops it on Yes.
    void StopConversion();
    // The system asks the program to end (SIGTERM, the session's end): a
    // running conversion is waited for, without a question, and the window
    // closes after it; call before closing the window.
    void EndRequested();
    // Saves the remembered choices, then frees the compressor module, then
    // the decoder module.
    void FormClose();
    // The system is ending the program now (the session ends): waits for a
    // running conversion, so that the XA file is whole and the staging folder
    // removed, then frees the modules as FormClose does. Nothing is shown.
    void SessionEnding();

    void Button1Click(); // picks Audio 1
    void Button2Click(); // picks Audio 2
    void Button3Click(); // the conversion request
    void Button4Click(); // picks the XA file
    void Label2Click();
    void Label3Click();
    void Label4Click();
    // Empties Edit2, so that the next request converts one track: the Delete
    // key in Edit2 or "Clear" in its context menu.
    void ClearAudio2();
    // "Restore original" in the context menu of Edit3: puts the original that
    // a conversion kept as "NAME.bak" back over the chosen XA file, as the
    // command line's restore does, and logs what it did.
    void RestoreOriginal();

    // Files dropped on the window, as full paths: one audio file on Audio 1
    // or Audio 2, or one XA file on the XA file's button or field, is taken
    // as if picked there; elsewhere, one or two audio files fill Audio 1 and
    // then Audio 2, and one XA file sets the output, while anything else in
    // the drop is ignored with a log line that says why. Nothing is taken
    // during a run.
    void FilesDropped(DropTarget target, const std::vector<std::string>& paths);
    // The program's command line (`veltrane-gui [AUDIO1 [AUDIO2]] [-o XA]`,
    // full paths): the audio files are taken as a drop elsewhere, and the XA
    // file, which need not exist yet, as if picked.
    void TakeCommandLine(const std::vector<std::string>& audioPaths, const std::string& xaPath);
    // Whether a drop would be looked at now: a window shows a refusing
    // cursor otherwise.
    bool acceptsDrops() const { return !isConverting(); }

    // From the click that starts a conversion until its end has been handled
    // on the window's thread.
    bool isConverting() const { return conversion_.joinable(); }
    // Whether ClearAudio2 would change anything now.
    bool canClearAudio2() const;
    // Whether RestoreOriginal would do anything now: no run, and a valid
    // backup beside the chosen XA file.
    bool canRestoreOriginal() const;

    void setConversionRun(ConversionRun run) { conversionRun_ = std::move(run); }
    const std::string& programFolder() const { return programFolder_; }
    const std::string& stagingParent() const { return stagingParent_; }

private:
    // What the conversion's thread hands back to the window's thread.
    struct RequestEnd {
        std::string refusal;      // a message box's text when staging failed
        std::exception_ptr error; // an error raised by the run
        bool stopped = false;     // the run saw the stop and ended there
    };
    struct RequestValues {
        // What the run gets: the staged copies, which its log names by the
        // files the user picked.
        ConversionRequest run;
        std::string audio1;
        std::string audio2; // empty without Audio 2
        // The request's own folder, removed with the copies in it when the
        // values go.
        std::unique_ptr<platform::PrivateFolder> staging;
    };

    // Runs a handler as the application runs every event: an error that
    // leaves it goes to the general error handling, and the window goes on.
    template <typename Handler> void handled(Handler&& handler);
    void pickPath(FileDialogState& dialog, FormControl edit, const std::string& logPrefix,
                  bool logFileNameOnly);
    // Puts path in edit as the dialog's choice would, with the picker's line.
    void takePath(FileDialogState& dialog, FormControl edit, const std::string& logPrefix,
                  bool logFileNameOnly, const std::string& path);
    void takeAudio(int trackIndex, const std::string& path);
    void takeXA(const std::string& path);
    // Sets the game and "Compress Audio" as the valid XA file at path has
    // them, with a log line; nothing for a new file or one that is no XA file.
    void matchExistingXA(const std::string& path);
    void dropFiles(DropTarget target, const std::vector<std::string>& paths);
    bool IsFolderWritable(const std::string& folder);
    void request();
    // The first of the form's checks that fails, or none.
    std::optional<std::string> refusalOf(const std::string& audio1,
                                         const std::string& audio2) const;
    void startConversion(RequestValues values);
    // On the conversion's thread, touching nothing of the controller:
    // stages, runs and cleans up.
    static RequestEnd convert(const ConversionRun& run, const RequestValues& values);
    // On the window's thread, once the conversion's thread has ended.
    void finishConversion(RequestEnd end);
    void enableRequestControls(bool enabled);
    // Asks the person, then stops the run on Yes; true when stopping.
    bool askToStop();
    // On the window's thread: the run's progress, from 0 to 100.
    void showProgress(int percent);
    void saveChoices();

    FormView& view_;
    UserInteraction& interaction_;
    const std::string programFolder_;
    const std::string stagingParent_;
    ScopedLogSink logSink_;
    ConversionRun conversionRun_;
    bool modulesLoaded_ = true;
    bool closeRequested_ = false;
    ChoiceStore* choices_ = nullptr;
    // The running conversion's stop, set on the window's thread and read on
    // the conversion's; a new one for each run.
    std::shared_ptr<std::atomic<bool>> stop_;
    int shownPercent_ = -1;
    // Lives as long as the controller; what the conversion's thread posts to
    // the window holds it weakly and runs only while it lives.
    std::shared_ptr<FormController*> self_;
    std::thread conversion_;
};

// The general error handling: an error that leaves an event handler or the
// run is shown in an error box titled with the application's title, its text
// followed by a period, and the program goes on.
void HandleException(UserInteraction& interaction, const std::exception& error);

// The error box's text for an error text: a period is added behind it unless
// it already ends in one.
std::string exceptionMessageText(const std::string& errorText);

// The file name part of a path: what follows its last separator ('/'; on
// Windows also '\\' and ':').
std::string fileNamePart(const std::string& path);
// From the last '.' of the file name part to the end, the dot included;
// empty when the file name has no dot.
std::string extensionOf(const std::string& path);

} // namespace veltrane::ui
