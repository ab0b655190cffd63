// The "Convert to XA" request on the real window with the real modules in a
// program folder of its own and a temporary folder of its own for the
// staging; the person's answers come from a script. Also files dropped on
// the window.
#include "tests/support/RunFixtures.h"
#include "tests/ui/ScriptedInteraction.h"
#include "tests/ui/WindowTestSupport.h"

#include "ui/controller/GuiCommandLine.h"
#include "ui/qt/Application.h"
#include "ui/qt/Unit1.h"

#include "engine/Audiere.h"
#include "engine/ConversionRun.h"
#include "engine/IMAHeader.h"
#include "engine/Log.h"
#include "format/XAHeader.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <optional>

using namespace veltrane;
using test::control;
using test::Gate;
using test::logLines;
using test::ProgramFolder;
using test::RunCall;
using test::ScriptedInteraction;
using test::TempFolder;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int SampleRate = 44100;
// 2205 frames at 44100 Hz are 50 ms, which keeps the conversions short; as 16-bit stereo they make
// 2205 * 2 * 2 = 8820 bytes.
constexpr std::int64_t FrameCount = 2205;
const QString Caption = QStringLiteral("Veltrane GUI - v1.0");

void writeWave(const std::string& path) {
    test::writeAudioFile(path, test::AudioFileType::Wav16, 2, SampleRate, FrameCount,
                         test::chordSignal(SampleRate));
}

// The bytes that an uncompressed track of writeWave's signal must hold, low byte first: a sample
// of -2 (0xFFFE) becomes 0xFE, 0xFF. They come from the signal's formula and not from the WAV
// file, so they check the decoding as well.
Bytes pcmBytesOfSignal() {
    const std::vector<std::int16_t> samples =
        test::signalSamples(2, FrameCount, test::chordSignal(SampleRate));
    Bytes bytes;
    for (const std::int16_t sample : samples) {
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
    }
    return bytes;
}

struct XAFile {
    TXAHeader header;
    Bytes track0;
    Bytes track1;
};

// Cuts an XA file into its header and tracks by the offsets and sizes that the header itself
// gives. A file too short for its header or its tracks throws, which fails the test with a reason
// and avoids reading past the buffer.
XAFile readXAFile(const std::string& path) {
    const Bytes bytes = test::readFileBytes(path);
    if (bytes.size() < static_cast<std::size_t>(XAHeaderByteLength)) {
        throw std::runtime_error("no XA header in " + path);
    }
    std::array<std::uint8_t, XAHeaderByteLength> headerBytes{};
    std::copy_n(bytes.begin(), XAHeaderByteLength, headerBytes.begin());
    XAFile file{decodeXAHeader(headerBytes), {}, {}};
    // The end is checked for an empty track too: with a size of 0, the offset itself must still
    // lie within the file.
    const auto slice = [&bytes](std::int64_t offset, std::int64_t byteLength) {
        if (offset + byteLength > static_cast<std::int64_t>(bytes.size())) {
            throw std::runtime_error("XA track beyond the end of the file");
        }
        return Bytes(bytes.begin() + offset, bytes.begin() + offset + byteLength);
    };
    file.track0 = slice(file.header.Track0Offset, file.header.Track0Size);
    file.track1 = slice(file.header.Track1Offset, file.header.Track1Size);
    return file;
}

} // namespace

// Each test works the window through its controls, found by object name, then looks at four
// traces: the scripted person's messages, the log, the recorded run calls and the files on disk.
// init and cleanup run around every test and every data row, so none sees another's window or
// folders.
class ConversionRequestTest : public QObject {
    Q_OBJECT

    // One window per test, in a program folder of its own.
    std::unique_ptr<ProgramFolder> program;
    // The user's temporary folder as the window sees it ($TMPDIR).
    std::unique_ptr<TempFolder> temporary;
    // Empty when the variable was not set at all, which cleanup must tell apart from a variable
    // set to an empty value.
    std::optional<QByteArray> originalTmpdir;
    // Holds the audio files and the XA files written from them. It is apart from the temporary
    // folder, so leftBehind does not count them.
    std::unique_ptr<TempFolder> inputs;
    std::unique_ptr<ScriptedInteraction> person;
    std::unique_ptr<ui::TForm1> form;
    // Filled from within the run and read by the tests after convert() has waited for its end, so
    // no lock guards it.
    std::vector<RunCall> runCalls;

    // The answer is set before the click, because click() runs the button's handler before it
    // returns and the handler asks for the file at once.
    void chooseWith(const char* buttonName, const std::string& path) {
        person->chooseFile(QString::fromStdString(path));
        control<QPushButton>(*form, buttonName)->click();
    }
    // Button1 sets the first track, Button2 the second and Button4 the XA file to write; Button3
    // starts the conversion.
    void chooseAudio1(const std::string& path) { chooseWith("Button1", path); }
    void chooseAudio2(const std::string& path) { chooseWith("Button2", path); }
    void chooseOutput(const std::string& path) { chooseWith("Button4", path); }
    void selectGame(const char* radioName) { control<QRadioButton>(*form, radioName)->click(); }
    // The run goes on its own thread; the request is over once the window
    // has handled its end.
    void convert() {
        // The wait keeps handling events, which a plain sleep or join would not: the end of the
        // run reaches the window through its event loop. For a refused request the condition
        // already holds.
        control<QPushButton>(*form, "Button3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->controller().isConverting(), 60000);
    }

    // Watches the real run: records its arguments and the staged copies.
    void watchTheRun() {
        // The recording comes before the run, while the staged copies still exist; they are gone
        // once the request is over. Any test that sets a run of its own replaces this one and
        // records nothing in runCalls.
        form->controller().setConversionRun([this](const ConversionRequest& request) {
            runCalls.push_back(test::recordRunCall(request));
            test::runOnDisk(request);
        });
    }

    // What a request left in the program's folder and in the temporary folder.
    QStringList leftBehind() const {
        // An empty list means a clean end. Entries of the temporary folder carry a prefix, so that
        // a failed comparison shows which of the two folders holds the leftover.
        QStringList names;
        for (const std::string& name : program->otherFiles())
            names << QString::fromStdString(name);
        for (const auto& entry : std::filesystem::directory_iterator(temporary->path()))
            names << QStringLiteral("temporary: ") +
                         QString::fromStdString(entry.path().filename().string());
        return names;
    }

    // The name of a staged copy, after checking that it stands in a staging
    // folder of the temporary folder.
    QString stagedName(const std::string& path) const {
        // For a copy at <temporary>/<prefix>.../temp.wav the result is "temp.wav". Any other place
        // gives a text with the full path, so that the caller's comparison fails and shows where
        // the file was.
        const std::filesystem::path staged(path);
        const std::filesystem::path folder = staged.parent_path();
        // parent_path() has no slash at its end but TempFolder's path has one, so it is added
        // before comparing. The rfind at position 0 tests whether the folder's name begins with
        // the prefix.
        if (folder.parent_path().string() + "/" != temporary->path() ||
            folder.filename().string().rfind(ui::StagingFolderPrefix, 0) != 0) {
            return QStringLiteral("not staged: ") + QString::fromStdString(path);
        }
        return QString::fromStdString(staged.filename().string());
    }

private slots:
    // Runs once before the first test; init then runs before each one.
    void initTestCase() { ui::setUpApplication(*qApp); }

    void init() {
        test::forgetRememberedChoices();
        runCalls.clear();
        program = std::make_unique<ProgramFolder>();
        inputs = std::make_unique<TempFolder>();
        temporary = std::make_unique<TempFolder>();
        // TMPDIR is saved and redirected before the window is made, so that whatever the window or
        // its requests read from it is this test's folder.
        originalTmpdir =
            qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
        qputenv("TMPDIR", QByteArray::fromStdString(temporary->path()));
        person = std::make_unique<ScriptedInteraction>();
        // The form receives the person and the program's folder, so both must exist before it.
        form = std::make_unique<ui::TForm1>(*person, program->path());
        // A form that starts with its convert button disabled would make every later click do
        // nothing, so the setup fails here instead.
        QVERIFY(control<QPushButton>(*form, "Button3")->isEnabled());
        watchTheRun();
    }

    void cleanup() {
        // The reverse of init: the window goes first, while the person and the folders it was
        // given still exist. The environment is restored before the temporary folder it names is
        // removed.
        form->close();
        form.reset();
        person.reset();
        if (originalTmpdir) {
            qputenv("TMPDIR", *originalTmpdir);
        } else {
            qunsetenv("TMPDIR");
        }
        temporary.reset();
        inputs.reset();
        program.reset();
    }

    // Several rows break more than one condition and so fix the order of the checks: Audio 1
    // chosen, Audio 1 present, Audio 2 present, XA path, game. With both files deleted the message
    // names Audio 1; with neither path nor game it asks for the path.
    void refusals_data() {
        QTest::addColumn<QString>("audio1"); // "", "file", "deleted" or "folder"
        QTest::addColumn<QString>("audio2"); // "", "file" or "deleted"
        QTest::addColumn<bool>("withOutput");
        QTest::addColumn<bool>("withGame");
        QTest::addColumn<QString>("message");
        const QString load = QStringLiteral("Load at least Audio 1. Audio 2 is optional.");
        const QString audio1 = QStringLiteral("Audio 1 Not Found!");
        QTest::newRow("nothing chosen") << ""
                                        << "" << false << false << load;
        QTest::newRow("no Audio 1, whatever else is set") << ""
                                                          << "file" << true << true << load;
        QTest::newRow("Audio 1 deleted after it was chosen") << "deleted"
                                                             << "deleted" << true << true << audio1;
        QTest::newRow("Audio 1 is a folder") << "folder"
                                             << "" << true << true << audio1;
        QTest::newRow("Audio 2 deleted, Audio 1 fine")
            << "file"
            << "deleted" << true << true << QStringLiteral("Audio 2 Not Found!");
        QTest::newRow("no XA path")
            << "file"
            << "file" << false << false << QStringLiteral("Please set a path to save the XA file.");
        QTest::newRow("no game chosen")
            << "file"
            << "" << true << false << QStringLiteral("Select a game first.");
    }

    void refusals() {
        QFETCH(QString, audio1);
        QFETCH(QString, audio2);
        QFETCH(bool, withOutput);
        QFETCH(bool, withGame);
        QFETCH(QString, message);

        // Makes one input of the given kind and chooses it in the window; an empty kind does
        // neither. The file's name decides which button is used.
        const auto prepare = [this](const QString& kind, const std::string& name) {
            const std::string path = inputs->file(name);
            if (kind == u"folder") {
                std::filesystem::create_directory(path);
            } else if (!kind.isEmpty()) {
                writeWave(path);
            }
            if (!kind.isEmpty()) {
                chooseWith(name == "one.wav" ? "Button1" : "Button2", path);
            }
            // Removed after the choice, so that the file is missing when the request checks it and
            // not when it is picked.
            if (kind == u"deleted") {
                std::filesystem::remove(path);
            }
        };
        prepare(audio1, "one.wav");
        prepare(audio2, "two.wav");
        if (withOutput) {
            chooseOutput(inputs->file("out.XA"));
        }
        if (withGame) {
            selectGame("RadioButton2");
        }
        // Ticked so that the check on CompressAudio at the end sees a value that came from the
        // form.
        control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        // Choosing files writes log lines of its own, so the log is noted after the choices and
        // must not grow during the request.
        const QStringList logBefore = logLines(*form);

        convert();

        // Exactly one message: the first failed check ends the request, and later ones are not
        // reported.
        QCOMPARE(person->messages.size(), 1u);
        QCOMPARE(person->messages[0].title, Caption);
        QCOMPARE(person->messages[0].text, message);
        QCOMPARE(person->messages[0].icon, ui::MessageIcon::Warning);
        QCOMPARE(logLines(*form), logBefore);
        QVERIFY(runCalls.empty());
        QCOMPARE(leftBehind(), QStringList());
        QVERIFY(!std::filesystem::exists(inputs->file("out.XA")));
        // The form's values were taken before the checks.
        QCOMPARE(form->controller().XAPath, withOutput ? inputs->file("out.XA") : std::string());
        QVERIFY(form->controller().CompressAudio);
        // With no radio button chosen, Game holds gmDriv3r, so that value alone does not prove a
        // choice; the request still has to refuse it.
        QCOMPARE(form->controller().Game, withGame ? gmDriverParallelLines : gmDriv3r);
    }

    // Follows the simplest request from the window to the file: the arguments that the run
    // receives, the staged copy, the written header and samples, the last log line and the cleared
    // folders.
    void oneTrackWritesTheFileAndLeavesNothingBehind() {
        writeWave(inputs->file("song.wav"));
        chooseAudio1(inputs->file("song.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton1");

        convert();

        QVERIFY(person->messages.empty());
        QCOMPARE(runCalls.size(), 1u);
        QCOMPARE(runCalls[0].XAPath, inputs->file("music.XA"));
        QCOMPARE(stagedName(runCalls[0].Track0Path), QStringLiteral("temp.wav"));
        // A second track that was not chosen reaches the run as an empty path, and the header then
        // gives it a size of 0.
        QCOMPARE(runCalls[0].Track1Path, std::string());
        QCOMPARE(runCalls[0].Compress, false);
        QCOMPARE(runCalls[0].Game, gmDriv3r);
        // The run reads a copy, which must match the input byte for byte because a WAV file has no
        // tag to remove.
        QCOMPARE(runCalls[0].staged0, test::readFileBytes(inputs->file("song.wav")));

        const XAFile xa = readXAFile(inputs->file("music.XA"));
        QCOMPARE(xa.header.Magic, XAMagicDriv3r);
        QCOMPARE(xa.header.SampleRate, SampleRate);
        QCOMPARE(xa.header.Compressed, 0);
        QCOMPARE(xa.header.Track1Size, 0);
        // Without compression the track is the plain 16-bit signal, 8820 bytes.
        QCOMPARE(xa.track0, pcmBytesOfSignal());
        // The spelling is the program's own log text and is compared exactly, here and in the
        // tests below.
        QCOMPARE(logLines(*form).last(), QStringLiteral("XA: Convertion done!"));
        QCOMPARE(leftBehind(), QStringList());
    }

    // A file replaced from the window comes back from the XA field's context
    // menu, which offers "Restore original" only while a valid backup stands
    // beside it.
    void replacedFileIsRestoredFromTheContextMenu() {
        writeWave(inputs->file("song.wav"));
        chooseAudio1(inputs->file("song.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton1");
        convert();
        // The first conversion's result, read before the second one replaces it; the restore must
        // bring back exactly these bytes.
        const Bytes original = test::readFileBytes(inputs->file("music.XA"));

        // Only the game changes, so the warning below comes from the difference in game between
        // the old file and the new one; both have one track.
        selectGame("RadioButton2");
        convert();
        QVERIFY(logLines(*form).contains(
            QStringLiteral("Warning: \"") + QString::fromStdString(inputs->file("music.XA")) +
            QStringLiteral("\" is a Driv3r file with 1 track; this conversion writes a Driver "
                           "Parallel Lines file with 1 track.")));
        QVERIFY(std::filesystem::exists(inputs->file("music.XA.bak")));

        auto* edit3 = control<QLineEdit>(*form, "Edit3");
        // Opens the field's context menu, reports whether "Restore original" is enabled and
        // triggers it if asked to. The answer is read after sendEvent returns, so the menu has to
        // be handled inside that call.
        const auto openMenuAndChoose = [edit3](bool choose) {
            bool restoreEnabled = false;
            // Queued before the menu opens, so that it runs in the menu's event loop while the
            // popup is active. Queued after sendEvent, it would come too late.
            QTimer::singleShot(0, [&restoreEnabled, choose] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu != nullptr);
                auto* restore = menu->findChild<QAction*>(QStringLiteral("Restore1"));
                QVERIFY(restore != nullptr);
                QCOMPARE(restore->text(), QStringLiteral("Restore original"));
                restoreEnabled = restore->isEnabled();
                if (choose && restoreEnabled) {
                    restore->trigger();
                }
                // Closed whether or not the entry was triggered, so that the menu does not stay
                // open and sendEvent can return.
                menu->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                    edit3->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(edit3, &event);
            return restoreEnabled;
        };
        QVERIFY(openMenuAndChoose(true));
        QCOMPARE(test::readFileBytes(inputs->file("music.XA")), original);
        QVERIFY(!std::filesystem::exists(inputs->file("music.XA.bak")));
        QVERIFY(logLines(*form).contains(QStringLiteral("XA: Restored the original of \"") +
                                         QString::fromStdString(inputs->file("music.XA")) +
                                         QStringLiteral("\" from its backup.")));
        // The form had RadioButton2 checked for the second conversion. After the restore it shows
        // the game of the file that came back.
        QVERIFY(control<QRadioButton>(*form, "RadioButton1")->isChecked());
        // The restore used up the backup, so the entry must now be disabled; false means that
        // nothing is triggered this time.
        QVERIFY(!openMenuAndChoose(false));
    }

    void twoCompressedTracksForParallelLines() {
        writeWave(inputs->file("one.wav"));
        // Twice the frames of the first file (4410 against 2205), so that the sizes in the header
        // show whether the tracks were swapped.
        test::writeAudioFile(inputs->file("two.wav"), test::AudioFileType::Wav16, 2, SampleRate,
                             FrameCount * 2, test::chordSignal(SampleRate));
        chooseAudio1(inputs->file("one.wav"));
        chooseAudio2(inputs->file("two.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton2");
        control<QCheckBox>(*form, "CheckBox1")->click();

        convert();

        QVERIFY(person->messages.empty());
        QCOMPARE(runCalls.size(), 1u);
        QCOMPARE(stagedName(runCalls[0].Track1Path), QStringLiteral("temp1.wav"));
        QVERIFY(runCalls[0].Compress);
        QCOMPARE(runCalls[0].Game, gmDriverParallelLines);
        const XAFile xa = readXAFile(inputs->file("music.XA"));
        QCOMPARE(xa.header.Magic, XAMagicDriverParallelLines);
        QCOMPARE(xa.header.Compressed, 1);
        QCOMPARE(xa.header.BlockSize, XACompressedBlockSize);
        // Compressed data comes in whole blocks, so the size must be a multiple of the block size;
        // the first half of the condition rules out 0, which would pass as a multiple too.
        QVERIFY(xa.header.Track0Size > 0 && xa.header.Track0Size % XACompressedBlockSize == 0);
        QVERIFY(xa.header.Track1Size > xa.header.Track0Size);
        // The second track's offset follows from the first track's size through the same function
        // that the format code offers.
        QCOMPARE(xa.header.Track1Offset, track1OffsetAfter(xa.header.Track0Size));
        QCOMPARE(logLines(*form).last(), QStringLiteral("XA: Convertion done!"));
        QCOMPARE(leftBehind(), QStringList());
    }

    // "Keep pitch" with "Compress Audio": a mono 22.05 kHz track 2 beside a
    // 44.1 kHz one is adapted and both are resampled to the compressor's
    // grid, as the engine's adapting, resampling run writes them.
    void keepPitchAdaptsAndResamples() {
        writeWave(inputs->file("one.wav"));
        // The same number of frames at half the rate lasts 100 ms against 50 ms for the other
        // file, so rate, channels and length all differ between the tracks.
        test::writeAudioFile(inputs->file("mono.wav"), test::AudioFileType::Wav16, 1, 22050,
                             FrameCount, test::chordSignal(22050));
        chooseAudio1(inputs->file("one.wav"));
        chooseAudio2(inputs->file("mono.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton2");
        control<QCheckBox>(*form, "CheckBox1")->click();
        control<QCheckBox>(*form, "CheckBox2")->click();

        convert();

        QCOMPARE(logLines(*form).last(), QStringLiteral("XA: Convertion done!"));
        // The two check boxes must arrive as engine options: adapting the second track and
        // resampling are separate switches, and both have to be on.
        QVERIFY(runCalls.at(0).Options.AdaptTracks && runCalls.at(0).Options.ResampleToFittedRate);
        // The same conversion without the window: same inputs, compression and game, with another
        // output path. It reads the input files directly, where the window's run read staged
        // copies.
        ConversionRequest direct{inputs->file("direct.XA"), inputs->file("one.wav"),
                                 inputs->file("mono.wav"),  true,
                                 gmDriverParallelLines,     {}};
        direct.Options.AdaptTracks = true;
        direct.Options.ResampleToFittedRate = true;
        {
            // Takes the direct run's log lines and drops them, for this block only.
            const ScopedLogSink quiet([](const std::string&) {});
            QCOMPARE(test::runOnDisk(direct), ConversionOutcome::Written);
        }
        // Comparing whole files covers the header and both tracks, so no expected rate or size
        // needs to be written down here.
        QCOMPARE(test::readFileBytes(inputs->file("music.XA")),
                 test::readFileBytes(inputs->file("direct.XA")));
        // 44.1 kHz is off the compressor's grid: the rate moved, with the audio.
        QVERIFY(readXAFile(inputs->file("music.XA")).header.SampleRate != SampleRate);
        QCOMPARE(leftBehind(), QStringList());
    }

    void taggedMp3ConvertsFromTheByteAfterItsTag() {
        test::writeAudioFile(inputs->file("plain.mp3"), test::AudioFileType::Mp3, 2, SampleRate,
                             FrameCount * 4, test::chordSignal(SampleRate));
        const Bytes plain = test::readFileBytes(inputs->file("plain.mp3"));
        // With 96 bytes of padding the tag is 127 bytes long, and the MP3 data follows directly
        // after it.
        Bytes tagged = test::id3v2Tag(96);
        tagged.insert(tagged.end(), plain.begin(), plain.end());
        test::writeFileBytes(inputs->file("tagged.mp3"), tagged);

        chooseAudio1(inputs->file("plain.mp3"));
        chooseOutput(inputs->file("plain.XA"));
        selectGame("RadioButton1");
        convert();
        // The second request reuses the same window and keeps the chosen game, so the two
        // conversions differ only in their input and output files.
        chooseAudio1(inputs->file("tagged.mp3"));
        chooseOutput(inputs->file("tagged.XA"));
        convert();

        QVERIFY(person->messages.empty());
        QCOMPARE(runCalls.size(), 2u);
        QCOMPARE(stagedName(runCalls[1].Track0Path), QStringLiteral("temp.mp3"));
        // The tag came off the staged copy, leaving the bytes of the plain file, while the user's
        // own file below still has it.
        QCOMPARE(runCalls[1].staged0, plain);
        QCOMPARE(test::readFileBytes(inputs->file("tagged.mp3")), tagged);
        const XAFile fromPlain = readXAFile(inputs->file("plain.XA"));
        const XAFile fromTagged = readXAFile(inputs->file("tagged.XA"));
        // Without this check, two empty tracks would compare equal and prove nothing.
        QVERIFY(!fromPlain.track0.empty());
        QCOMPARE(fromTagged.header, fromPlain.header);
        QCOMPARE(fromTagged.track0, fromPlain.track0);
        QCOMPARE(leftBehind(), QStringList());
    }

    void stagedNamesFollowTheInputsExtension() {
        // Upper case keeps its tag; a name without a dot stages as "temp".
        Bytes taggedWave = test::id3v2Tag(96);
        writeWave(inputs->file("wave"));
        const Bytes wave = test::readFileBytes(inputs->file("wave"));
        taggedWave.insert(taggedWave.end(), wave.begin(), wave.end());
        // The content is a WAV file behind a tag; the name alone says MP3. The copy must still
        // carry the tag, since removal does not apply to the upper-case extension.
        test::writeFileBytes(inputs->file("LOUD.MP3"), taggedWave);

        chooseAudio1(inputs->file("wave"));
        chooseAudio2(inputs->file("LOUD.MP3"));
        chooseOutput(inputs->file("out.XA"));
        selectGame("RadioButton1");
        convert();

        QCOMPARE(runCalls.size(), 1u);
        // The first track stages as "temp" and the second as "temp1", followed by the input's
        // extension in its own case. Different base names keep two inputs with the same extension
        // apart.
        QCOMPARE(stagedName(runCalls[0].Track0Path), QStringLiteral("temp"));
        QCOMPARE(stagedName(runCalls[0].Track1Path), QStringLiteral("temp1.MP3"));
        QCOMPARE(runCalls[0].staged0, wave);
        QCOMPARE(runCalls[0].staged1, taggedWave);
        QCOMPARE(leftBehind(), QStringList());
    }

    void sameFileAsBothTracks() {
        writeWave(inputs->file("song.wav"));
        chooseAudio1(inputs->file("song.wav"));
        chooseAudio2(inputs->file("song.wav"));
        chooseOutput(inputs->file("twice.XA"));
        selectGame("RadioButton2");
        convert();

        QCOMPARE(runCalls.size(), 1u);
        // One input gives two copies under different names, so neither track's staging overwrites
        // the other's.
        QCOMPARE(stagedName(runCalls[0].Track0Path), QStringLiteral("temp.wav"));
        QCOMPARE(stagedName(runCalls[0].Track1Path), QStringLiteral("temp1.wav"));
        const XAFile xa = readXAFile(inputs->file("twice.XA"));
        QCOMPARE(xa.track0, pcmBytesOfSignal());
        // Both tracks decode from equal copies and must hold the same samples, each at its own
        // place in the file.
        QCOMPARE(xa.track1, xa.track0);
        QCOMPARE(leftBehind(), QStringList());
    }

    // The program's folder is only read: with it gone once the modules are
    // loaded, the request still converts. Without a temporary folder, the
    // request says where it could not stage and takes nothing from the form.
    void programFolderIsOnlyRead() {
        writeWave(inputs->file("song.wav"));
        chooseAudio1(inputs->file("song.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton2");
        const std::string folder = program->path();
        // The folder's path ends in a slash, which is cut off first: "/tmp/x/" becomes
        // "/tmp/x-away". With the slash left in, the target would lie inside the folder being
        // renamed.
        const std::string movedAway = folder.substr(0, folder.size() - 1) + "-away";
        std::filesystem::rename(folder, movedAway);
        convert();
        // Moved back before leftBehind lists the folder and before cleanup removes it.
        std::filesystem::rename(movedAway, folder);
        QVERIFY(person->messages.empty());
        QCOMPARE(logLines(*form).last(), QStringLiteral("XA: Convertion done!"));
        QCOMPARE(leftBehind(), QStringList());

        // From here the controller's values differ from the form's: the box is ticked but
        // CompressAudio is still false, and the path and game are set by hand. If the request
        // copied the form before staging failed, the comparisons below would show it.
        control<QCheckBox>(*form, "CheckBox1")->click();
        form->controller().XAPath = "kept";
        form->controller().Game = gmDriv3r;
        const QStringList logBefore = logLines(*form);
        const std::string parent = form->controller().stagingParent();
        std::filesystem::rename(parent, parent + "-away");
        convert();
        // Put back before the checks, because leftBehind lists the temporary folder.
        std::filesystem::rename(parent + "-away", parent);

        QCOMPARE(person->messages.size(), 1u);
        QCOMPARE(person->messages[0].title, Caption);
        QCOMPARE(person->messages[0].text,
                 QString::fromStdString("Can't create a staging folder in " + parent +
                                        ": No such file or directory."));
        QCOMPARE(person->messages[0].icon, ui::MessageIcon::Error);
        QCOMPARE(form->controller().XAPath, std::string("kept"));
        QVERIFY(!form->controller().CompressAudio);
        QCOMPARE(form->controller().Game, gmDriv3r);
        // Still the one call from the first half: a request that cannot stage must not reach the
        // run.
        QCOMPARE(runCalls.size(), 1u);
        QCOMPARE(logLines(*form), logBefore);
        QCOMPARE(leftBehind(), QStringList());
    }

    // Files dragged onto the shown window: the drag enters and drops through
    // the window's platform window, as a file manager's drag arrives, at the
    // middle of a control. Whether it was accepted is returned.
    bool dropFiles(const char* onto, const QStringList& names) {
        // The data lives on this stack frame, which is enough because sendEvent delivers each
        // event before it returns.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(QString::fromStdString(inputs->file(name.toStdString())));
        data.setUrls(urls);
        const QWidget* target = control<QWidget>(*form, onto);
        // The events go to the window, so the control's middle is converted from its own
        // coordinates to the form's; the form has to find the control under that point by itself.
        const QPointF at = target->mapTo(form.get(), target->rect().center());
        // A widget has no window handle until its platform window exists, so the form must have
        // been shown before this helper is called.
        QWindow* const window = form->windowHandle();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        // A refused drag ends with a leave and no drop, as it would with a real drag source.
        if (!enter.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(window, &leave);
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }

    // Every control takes files for its own field, while the log and the check box spread two
    // audio files over both tracks. "@" in a log line stands for the input folder, whose path is
    // known only when the test runs.
    void drops_data() {
        QTest::addColumn<QString>("onto");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("fields"); // Edit1, Edit2 and Edit3's names afterwards
        QTest::addColumn<QString>("logLine");
        const QStringList pair{QStringLiteral("a.wav"), QStringLiteral("b.ogg")};
        const QStringList a{QStringLiteral("a.wav")};
        const QStringList b{QStringLiteral("b.ogg")};
        const QStringList xa{QStringLiteral("music.XA")};
        QTest::newRow("audio on Button1")
            << "Button1" << a << QStringList{"a.wav", "", ""} << "Track #0: Using a.wav";
        QTest::newRow("audio on Edit1")
            << "Edit1" << a << QStringList{"a.wav", "", ""} << "Track #0: Using a.wav";
        QTest::newRow("audio on Button2")
            << "Button2" << b << QStringList{"", "b.ogg", ""} << "Track #1: Using b.ogg";
        QTest::newRow("audio on Edit2")
            << "Edit2" << b << QStringList{"", "b.ogg", ""} << "Track #1: Using b.ogg";
        QTest::newRow("XA on Button4")
            << "Button4" << xa << QStringList{"", "", "music.XA"} << "XA: Output set to @music.XA";
        QTest::newRow("XA on Edit3")
            << "Edit3" << xa << QStringList{"", "", "music.XA"} << "XA: Output set to @music.XA";
        QTest::newRow("two audio on the log")
            << "Memo1" << pair << QStringList{"a.wav", "b.ogg", ""} << "Track #1: Using b.ogg";
        QTest::newRow("two audio on Compress Audio")
            << "CheckBox1" << pair << QStringList{"a.wav", "b.ogg", ""} << "Track #1: Using b.ogg";
        QTest::newRow("FLAC on Button2")
            << "Button2" << QStringList{"c.flac"} << QStringList{"", "c.flac", ""}
            << "Track #1: Using c.flac";
        // The drag itself is accepted here; the file is turned down afterwards with a log line,
        // and the fields stay empty.
        QTest::newRow("XA on Button1")
            << "Button1" << xa << QStringList{"", "", ""}
            << "Drop: Ignored \"music.XA\": not an audio file (.mp3, .wav, .ogg, .oga, .opus, "
               ".flac, .aiff, .aif, .aifc, .pcm).";
    }

    void drops() {
        QFETCH(QString, onto);
        QFETCH(QStringList, files);
        QFETCH(QStringList, fields);
        QFETCH(QString, logLine);
        // One byte is enough, because taking a drop goes by the file's name and does not decode
        // its content.
        for (const char* name : {"a.wav", "b.ogg", "c.flac", "music.XA"})
            test::writeFileBytes(inputs->file(name), {1});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        QVERIFY(dropFiles(onto.toUtf8().constData(), files));

        const char* const edits[] = {"Edit1", "Edit2", "Edit3"};
        for (int index = 0; index < 3; ++index) {
            // The table holds bare names and the fields hold full paths, so each name is completed
            // with the input folder; an empty name expects an empty field.
            const QString expected =
                fields[index].isEmpty()
                    ? QString()
                    : QString::fromStdString(inputs->file(fields[index].toStdString()));
            QCOMPARE(control<QLineEdit>(*form, edits[index])->text(), expected);
        }
        logLine.replace(QLatin1Char('@'), QString::fromStdString(inputs->path()));
        QCOMPARE(logLines(*form).last(), logLine);
        QVERIFY(person->messages.empty());
    }

    // Files named on the command line ("Open with" in a file manager) are
    // taken as if dropped on the window, and -o names the XA file, which need
    // not exist; a relative name from the current folder.
    void filesFromTheCommandLineAreTakenAsADrop() {
        test::writeFileBytes(inputs->file("a.flac"), {1});
        test::writeFileBytes(inputs->file("b.wav"), {1});
        const QString before = QDir::currentPath();
        // Makes "a.flac" and "new.XA" resolve against the input folder, while b.wav is given by
        // its full path, so both forms are covered.
        QVERIFY(QDir::setCurrent(QString::fromStdString(inputs->path())));
        const ui::GuiCommandLine line =
            ui::parseGuiCommandLine({"a.flac", inputs->file("b.wav"), "-o", "new.XA"});
        QCOMPARE(line.action, ui::GuiCommandLine::Action::OpenWindow);
        ui::takeCommandLine(*form, line);
        // Restored only after the command line was taken, since the relative names are resolved up
        // to that point. The tests share one process and with it the current folder.
        QVERIFY(QDir::setCurrent(before));

        // Canonical paths compare equal even when the temporary folder is reached through a
        // symbolic link. They exist only for existing files, so new.XA is compared by its name
        // alone.
        const auto fileIn = [this](const char* edit) {
            return QFileInfo(control<QLineEdit>(*form, edit)->text()).canonicalFilePath();
        };
        QCOMPARE(fileIn("Edit1"),
                 QFileInfo(QString::fromStdString(inputs->file("a.flac"))).canonicalFilePath());
        QCOMPARE(fileIn("Edit2"),
                 QFileInfo(QString::fromStdString(inputs->file("b.wav"))).canonicalFilePath());
        QCOMPARE(QFileInfo(control<QLineEdit>(*form, "Edit3")->text()).fileName(),
                 QStringLiteral("new.XA"));
        QCOMPARE(logLines(*form).mid(0, 2), (QStringList{QStringLiteral("Track #0: Using a.flac"),
                                                         QStringLiteral("Track #1: Using b.wav")}));
        QVERIFY(logLines(*form).last().startsWith(QStringLiteral("XA: Output set to ")));
        // The program's name alone changes nothing.
        ui::takeCommandLine(*form, ui::parseGuiCommandLine({}));
        // Two tracks and one output gave three lines, and the empty command line added none.
        QCOMPARE(logLines(*form).size(), 3);
    }

    // During a run the window refuses the drag, and a drop that arrives
    // anyway changes nothing.
    void dropsDuringARunAreRefused() {
        writeWave(inputs->file("one.wav"));
        writeWave(inputs->file("two.wav"));
        chooseAudio1(inputs->file("one.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton1");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const auto gate = std::make_shared<Gate>();
        // This run stops at the gate and waits there, so the window is in the middle of a
        // conversion for as long as the test needs.
        form->controller().setConversionRun(test::heldRun(gate, nullptr));
        control<QPushButton>(*form, "Button3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate->reached(), 60000);
        const QStringList logBefore = logLines(*form);

        QVERIFY(!dropFiles("Button2", {QStringLiteral("two.wav")}));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(inputs->file("two.wav")))});
        // Sent to the form itself without an enter before it, past the refusal of the drag, so the
        // drop handler has to refuse on its own.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);

        // The log and the field are checked after the run has ended, so a drop that was merely
        // postponed would be noticed too.
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(!form->controller().isConverting(), 60000);
        QCOMPARE(logLines(*form), logBefore);
        QCOMPARE(control<QLineEdit>(*form, "Edit2")->text(), QString());
        // The same drop succeeds once the run is over, which shows that the run was the reason for
        // the refusal and not the file or the place.
        QVERIFY(dropFiles("Button2", {QStringLiteral("two.wav")}));
        QCOMPARE(control<QLineEdit>(*form, "Edit2")->text(),
                 QString::fromStdString(inputs->file("two.wav")));
    }

    // The system asks the program to end during a run (SIGTERM): the window
    // closes its own way, after the run, and its staging folder is gone.
    void endRequestClosesTheWindowAfterTheRun() {
        writeWave(inputs->file("song.wav"));
        chooseAudio1(inputs->file("song.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton1");
        // Must come before the signal is raised: by default SIGTERM would end the test program
        // itself.
        ui::closeOnEndRequest(*form);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const auto gate = std::make_shared<Gate>();
        form->controller().setConversionRun(test::heldRun(gate));
        control<QPushButton>(*form, "Button3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate->reached(), 60000);
        // The one entry is the staging folder of the held run; it shows that there is something to
        // clean up when the window closes.
        QCOMPARE(leftBehind().size(), 1);

        std::raise(SIGTERM);
        // Waited for and not compared at once, since the request to end is answered from the event
        // loop and not inside raise().
        QTRY_COMPARE(logLines(*form).last(), QString::fromLatin1(ui::WaitingForRunLine));
        QVERIFY(form->isVisible());
        gate->release();
        // Nothing closes the window here: the close asked for during the run must happen by itself
        // once the run has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
        QVERIFY(std::filesystem::exists(inputs->file("music.XA")));
        QCOMPARE(leftBehind(), QStringList());
    }

    // The caption shows the run's progress; Esc asks, then stops the run at
    // its next piece of work: the previous XA file stays, no scratch file is
    // left, the log says so once and the caption is the form's own again.
    void progressInTheCaptionAndEscStopsTheRun() {
        // Six seconds of audio, so that there is still work left after the gate at which the run
        // can notice the stop.
        test::writeAudioFile(inputs->file("one.wav"), test::AudioFileType::Wav16, 2, SampleRate,
                             SampleRate * 6, test::chordSignal(SampleRate));
        const Bytes previous{'o', 'l', 'd'};
        // Not a valid XA file, just three bytes that a stopped run must leave as they were.
        test::writeFileBytes(inputs->file("music.XA"), previous);
        chooseAudio1(inputs->file("one.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton1");
        control<QCheckBox>(*form, "CheckBox1")->click();
        const auto gate = std::make_shared<Gate>();
        // The window's own run, held once it starts compressing.
        form->controller().setConversionRun([gate](const ConversionRequest& request) {
            // The request is const, so the progress callback is wrapped in a copy. The references
            // that the wrapper captures stay valid because runOnDisk returns before this lambda
            // does.
            ConversionRequest held = request;
            bool reached = false;
            held.Options.Progress = [&reached, &gate, progress = request.Options.Progress](
                                        ConversionStage stage, int trackIndex, double fraction) {
                // The window's own callback goes first, so that the caption can reach this stage's
                // value while the run is held just after it.
                progress(stage, trackIndex, fraction);
                // Holds at the first report of this stage only; later reports pass straight
                // through.
                if (stage == ConversionStage::Compressing && !reached) {
                    reached = true;
                    gate->arriveAndWait();
                }
            };
            test::runOnDisk(held);
        });
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        control<QPushButton>(*form, "Button3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate->reached(), 60000);
        // Decoding is the first half of a compressed run.
        QTRY_COMPARE(form->windowTitle(),
                     QString::fromUtf8("Veltrane GUI - v1.0 \xE2\x80\x94 50 %"));
        // The first Esc is answered with no and the second with yes, so the person is asked twice
        // and only the second answer stops the run.
        person->answerYes = false;
        QTest::keyClick(form.get(), Qt::Key_Escape);
        person->answerYes = true;
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QCOMPARE(person->questions, (QStringList{QString::fromLatin1(ui::StopQuestion),
                                                 QString::fromLatin1(ui::StopQuestion)}));
        // Released after the yes, so the stop is already requested when the run goes on and it
        // cannot finish first.
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(!form->controller().isConverting(), 60000);

        QCOMPARE(form->windowTitle(), Caption);
        QCOMPARE(logLines(*form).last(), QString::fromLatin1(ui::StoppedLine));
        QVERIFY(!logLines(*form).contains(QStringLiteral("XA: Convertion done!")));
        QCOMPARE(test::readFileBytes(inputs->file("music.XA")), previous);
        // Hidden files are listed as well, so a scratch file with a leading dot would not go
        // unnoticed. The list is sorted by name, which gives the expected order.
        QCOMPARE(QDir(QString::fromStdString(inputs->path())).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("music.XA"), QStringLiteral("one.wav")}));
        QCOMPARE(leftBehind(), QStringList());
        QVERIFY(form->isVisible());
        QVERIFY(control<QPushButton>(*form, "Button3")->isEnabled());
    }

    // A long compressed run, held in the middle of compressing track 1: the
    // window keeps handling events, its log fills as the run writes, the
    // form cannot start or change a run, and a close waits for the end.
    void staysResponsiveDuringALongCompressedRun() {
        for (const char* name : {"one.wav", "two.wav"}) {
            test::writeAudioFile(inputs->file(name), test::AudioFileType::Wav16, 2, SampleRate,
                                 SampleRate * 6, test::chordSignal(SampleRate));
        }
        chooseAudio1(inputs->file("one.wav"));
        chooseAudio2(inputs->file("two.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton2");
        control<QCheckBox>(*form, "CheckBox1")->click();
        // The lines written by choosing the files; their number is used further down to cut them
        // off the window's log.
        const QStringList pickerLines = logLines(*form);
        const auto gate = std::make_shared<Gate>();
        // Raised on the run's thread and read on the test's, hence atomic. It must stay at 1
        // through every attempt below to start a second run.
        std::atomic<int> runs{0};
        form->controller().setConversionRun([&runs, run = test::heldWhileCompressingTrack1(gate)](
                                                const ConversionRequest& request) {
            ++runs;
            run(request);
        });
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        control<QPushButton>(*form, "Button3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate->reached(), 60000);
        QTRY_COMPARE(logLines(*form).last(), QStringLiteral("Track #1: Compressing"));
        QVERIFY(form->controller().isConverting());
        for (const char* name : {"Button1", "Button2", "Button4", "Button3", "RadioButton1",
                                 "RadioButton2", "CheckBox1"}) {
            QVERIFY2(!control<QWidget>(*form, name)->isEnabled(), name);
        }
        // A click on a disabled button does nothing, so the next line calls the handler directly;
        // it must refuse a second run by itself.
        control<QPushButton>(*form, "Button3")->click();
        form->Button3Click();
        // close() returns false because the window turns the event down for now. It remembers the
        // wish and closes after the run, as the wait for isVisible() below shows.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(logLines(*form).last(), QString::fromLatin1(ui::WaitingForRunLine));
        QCOMPARE(runs.load(), 1);

        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
        QVERIFY(!form->controller().isConverting());
        QCOMPARE(runs.load(), 1);
        QVERIFY(person->messages.empty());
        QCOMPARE(leftBehind(), QStringList());
        // The closed window is hidden, not destroyed, so its controls and its log can still be
        // read.
        QVERIFY(control<QPushButton>(*form, "Button3")->isEnabled());

        // The log holds the run's lines as a run made directly writes them.
        QStringList directLog;
        {
            // One log entry can hold two lines joined by CR LF, while logLines gives them one by
            // one, so entries are split before comparing.
            const ScopedLogSink capture([&directLog](const std::string& text) {
                directLog << QString::fromStdString(text).split(QStringLiteral("\r\n"));
            });
            // The modules are loaded inside the sink's scope, so whatever they log is caught
            // together with the conversion's lines.
            LoadAudiere(program->path());
            LoadIMAManager(program->path());
            ConvertToXA(inputs->file("direct.XA"), inputs->file("one.wav"), inputs->file("two.wav"),
                        true, gmDriverParallelLines);
        }
        QStringList runLog = logLines(*form).mid(pickerLines.size());
        // This line came from the refused close and not from the run, so it is taken out before
        // the comparison; removeOne leaves a second one in place, which would then fail the test.
        runLog.removeOne(QString::fromLatin1(ui::WaitingForRunLine));
        QCOMPARE(runLog, directLog);
        QCOMPARE(test::readFileBytes(inputs->file("music.XA")),
                 test::readFileBytes(inputs->file("direct.XA")));
    }

    void failedCloseIsShownByTheApplicationAndTheWindowGoesOn() {
        writeWave(inputs->file("song.wav"));
        chooseAudio1(inputs->file("song.wav"));
        chooseAudio2(inputs->file("song.wav"));
        chooseOutput(inputs->file("music.XA"));
        selectGame("RadioButton1");
        form->controller().setConversionRun(test::runWithFullDiskOnClose);

        convert();

        QCOMPARE(person->messages.size(), 1u);
        // The title differs from Caption: this error left the run and was shown by the
        // application, not by the request's own checks.
        QCOMPARE(person->messages[0].title, QStringLiteral("Veltrane GUI"));
        QCOMPARE(person->messages[0].text, QStringLiteral("Disk full."));
        QCOMPARE(person->messages[0].icon, ui::MessageIcon::Error);
        QCOMPARE(leftBehind(), QStringList());

        // The window goes on: the next request converts.
        watchTheRun();
        // The form is unchanged, so the same request is sent again. The message count stays at 1
        // from the failure, and runCalls holds one entry because the failing run was not recorded.
        convert();
        QCOMPARE(person->messages.size(), 1u);
        QCOMPARE(runCalls.size(), 1u);
        QCOMPARE(logLines(*form).last(), QStringLiteral("XA: Convertion done!"));
        QCOMPARE(leftBehind(), QStringList());
    }
};

// Creates the QApplication that initTestCase sets up and runs the private slots as tests. The
// generated moc code is included below because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(ConversionRequestTest)
#include "ConversionRequestTest.moc"
