// The main window: the three path pickers, the game and compression choice,
// the "Convert to XA" request and the log.
#pragma once

#include "FileDialogState.h"
#include "UserInteraction.h"

#include "Log.h"
#include "Types.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLineEdit;

namespace Ui {
class TForm1;
}

namespace veltrane {
class TID3v2;
}

namespace veltrane::ui {

// The conversion request's values, one of each for the whole program; each
// request overwrites them as far as it gets, and the next one starts from them.
extern std::string XAPath;
extern std::string StagedTrack0;
extern std::string StagedTrack1;
extern bool CompressAudio;
extern TGame Game;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // programFolder ends in '/'; the modules are loaded from it and the
    // request stages its copies in it.
    explicit TForm1(UserInteraction& interaction,
                    std::string programFolder = defaultProgramFolder(), QWidget* parent = nullptr);
    ~TForm1() override;

    // The file dialogs; the open dialog serves both Audio 1 and Audio 2.
    FileDialogState OpenDialog1;
    FileDialogState SaveDialog1;

    static std::string defaultProgramFolder();

    // The conversion run the request calls, with the arguments of ConvertToXA;
    // ConvertToXA itself unless replaced, so that a test can watch the run or
    // give it a file that fails.
    using ConversionRun =
        std::function<void(const std::string& XAPath, const std::string& Track0Path,
                           const std::string& Track1Path, bool Compress, TGame Game)>;
    void setConversionRun(ConversionRun run) { conversionRun_ = std::move(run); }

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Label2Click();
    void Label3Click();
    void Label4Click();

protected:
    void FormCreate();
    void FormClose();
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a handler as the application runs every event: an error that leaves
    // it goes to the general error handling, and the window goes on.
    void runHandler(void (TForm1::*handler)());
    void appendLogLine(const std::string& text);
    void pickPath(FileDialogState& dialog, QLineEdit* edit, const QString& logPrefix,
                  bool logFileNameOnly);
    bool IsFolderWritable(const std::string& folder);
    // Copies one input to its staged path, and takes the tag off a lower-case
    // ".mp3" copy. False, after telling the person why, when no copy was made.
    bool stageInput(const std::string& sourcePath, const std::string& stagedPath,
                    TID3v2& tagRemover);
    void showRequestMessage(const QString& text, MessageIcon icon);

    std::unique_ptr<Ui::TForm1> ui;
    UserInteraction& interaction_;
    const std::string programFolder_;
    ScopedLogSink logSink_;
    ConversionRun conversionRun_;
    bool centredOnce_ = false;
};

// The part of a path after its last '/'.
std::string fileNamePart(const std::string& path);
// From the last '.' after the last '/' to the end, the dot included; empty
// when the file name has no dot.
std::string extensionOf(const std::string& path);

} // namespace veltrane::ui
