/*
 * Checks how a settings load turns the eight lines of config.cfg into program state and calls on
 * the windows, timer and log, and how a rejected line leads to a report and a rewrite with the
 * defaults. A test writes the file, runs the load through the fixture, and compares one line of
 * text that joins the settings state with the recorded effects in call order. Boxes, pauses, key
 * events and exit codes go to recording doubles instead of the desktop. State is shared between
 * the cases of a looped test, so such a loop resets what it compares before the next load.
 */
#include "app/default_settings.h"
#include "app/program.h"
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "settings/settings.h"
#include "support/default_settings.h"
#include "support/doubles.h"
#include "support/error_of.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// The "message: " prefix is added by the dialog double, not by the program. The rest has to match
// the shown text exactly, including the \r that separates lines in the two texts below.
const QString kBadFile = QStringLiteral("message: Некорректный файл настроек! Перезапись...");
const QString kRestored =
    QStringLiteral("message: Восстановлены настройки по умолчанию...\rПерезапустите программу!");
const QString kNotCreated =
    QStringLiteral("message: Не удалось создать файл настроек!\rОбратитесь к разработчику");

// A pause during which config.cfg disappears, as if another program removed it.
class VanishingClock final : public IClock {
public:
    QString dateText() override { return {}; }
    QString timeText() override { return {}; }
    std::uint32_t tickCount() override { return 0; }
    std::uint64_t performanceCounter() override { return 0; }
    // Returns at once, so the test does not wait. The removal happens inside the pause, that is
    // after the defaults were written and before the program goes on.
    void pause(int milliseconds) override
    {
        paused.push_back(milliseconds);
        QFile::remove(kSettingsFileName);
    }
    std::vector<int> paused;
};

// The current directory is a temporary one per test, which lets the tests use the bare name
// config.cfg.
class SettingsTest : public InTempDir {
protected:
    // The windows and the refresh timer, as the load drives them, in order.
    SettingsTargets Recording()
    {
        // The order of the lambdas must follow the members of SettingsTargets. The last one adds
        // nothing to the effects: the log state is read back from program.log in Outcome instead.
        return {
            [this](int opacity) { effects << QStringLiteral("main %1").arg(opacity); },
            [this](int opacity) { effects << QStringLiteral("about %1").arg(opacity); },
            [this](int opacity) { effects << QStringLiteral("settings %1").arg(opacity); },
            [this](const QString& line) { effects << QStringLiteral("memo ") + line; },
            [this](bool enabled) {
                effects << (enabled ? QStringLiteral("refresh on") : QStringLiteral("refresh off"));
            },
            [this](int milliseconds) { effects << QStringLiteral("interval %1").arg(milliseconds); },
            [this](bool on) { program.log.setEnabled(on); },
        };
    }

    // Loads config.cfg; the text of the error that ended the load, if any.
    QString Load()
    {
        // The report callback runs in the middle of the load, once for each rejected line, and the
        // load goes on when it returns. An empty result means the load reached its end.
        return QString::fromStdString(ErrorOf([this] {
            LoadSettings(program.settings, Recording(), [this] { ReportBadSettingsFile(program); });
        }));
    }

    // The settings state and the effects, in one line to compare.
    QString Outcome() const
    {
        // Reads as number, delete, lock, log, then the effects after the bar. A load that stops
        // before its first effect on fresh state gives "0 - - - | ", with the trailing blank kept.
        const SettingsState& s = program.settings;
        return QStringLiteral("%1 %2 %3 %4 | ")
                   .arg(s.ReservedNumber)
                   .arg(s.DeleteEnabled ? "delete" : "-")
                   .arg(s.DeleteLock ? "lock" : "-")
                   .arg(program.log.enabled() ? "log" : "-") +
               effects.join(QStringLiteral(", "));
    }

    static void WriteLines(const QStringList& lines)
    {
        // The last line gets its line end too, so unchanged default lines reproduce the default
        // file byte for byte.
        WriteBytes("config.cfg", EncodeCp1251(lines.join("\r\n") + "\r\n"));
    }

    // Must stay declared before program, whose initializer takes doubles.services; members are
    // built in declaration order.
    Doubles doubles;
    std::vector<int> exitCodes;
    // The exit callback only records the code and returns, so a test can look at what happens
    // after the program asked to end.
    Program program{doubles.services, [this](int code) { exitCodes.push_back(code); }};
    QStringList effects;
};

TEST_F(SettingsTest, EachLineAcceptsItsValuesAndReportsTheRest)
{
    // The transparency line takes effect ahead of the refresh lines, although it stands seventh in
    // the file and they stand fourth and fifth.
    const QString defaults =
        QStringLiteral("0 - - log | memo Прозрачность отключена, refresh on, interval 10000");
    using enum Setting;
    // A reported value is not always dropped. 100 on the first line is reported yet stays 100, and
    // an opacity of 256 is reported but reaches the windows as 255, -1 as 0. A reported word or
    // interval leaves its effect out: "Yes" for the refresh gives neither "refresh on" nor
    // "refresh off".
    const struct {
        std::optional<Setting> setting; // none leaves the default file as it is
        QString value;
        bool reported;
        QString outcome;
    } cases[] = {
        {std::nullopt, "", false, defaults},
        {ReservedNumber, "99", false, "99 - - log | memo Прозрачность отключена, refresh on, interval 10000"},
        {ReservedNumber, "100", true,
         "100 - - log | memo Прозрачность отключена, refresh on, interval 10000"},
        {ReservedNumber, "-1", true, "-1 - - log | memo Прозрачность отключена, refresh on, interval 10000"},
        {DeleteEnabled, "yes", false,
         "0 delete - log | memo Прозрачность отключена, refresh on, interval 10000"},
        {DeleteEnabled, "Yes", true, defaults},
        {DeleteEnabled, "yes ", true, defaults},
        {DeleteLock, "enabled", false,
         "0 - lock log | memo Прозрачность отключена, refresh on, interval 10000"},
        {DeleteLock, "Disabled", true, defaults},
        {AutoRefresh, "no", false, "0 - - log | memo Прозрачность отключена, refresh off, interval 10000"},
        {AutoRefresh, "Yes", true, "0 - - log | memo Прозрачность отключена, interval 10000"},
        {AutoRefresh, "yes ", true, "0 - - log | memo Прозрачность отключена, interval 10000"},
        {RefreshInterval, "5000", false,
         "0 - - log | memo Прозрачность отключена, refresh on, interval 5000"},
        {RefreshInterval, "1000000", false,
         "0 - - log | memo Прозрачность отключена, refresh on, interval 1000000"},
        {RefreshInterval, "4999", true, "0 - - log | memo Прозрачность отключена, refresh on"},
        {RefreshInterval, "1000001", true, "0 - - log | memo Прозрачность отключена, refresh on"},
        {LogEnabled, "no", false, "0 - - - | memo Прозрачность отключена, refresh on, interval 10000"},
        {LogEnabled, "Yes", false,
         "0 - - - | memo Прозрачность отключена, refresh on, interval 10000"}, // unchanged, silent
        {LogEnabled, "yes ", false, "0 - - - | memo Прозрачность отключена, refresh on, interval 10000"},
        {Transparent, "yes", false,
         "0 - - log | main 255, about 255, settings 255, refresh on, interval 10000"},
        {Transparent, "Yes", true, "0 - - log | refresh on, interval 10000"},
        {Transparent, "yes ", true, "0 - - log | refresh on, interval 10000"},
        // Opacity edges are looked at with translucent windows on, so that they reach the windows.
        {AlphaLevel, "0", false, "0 - - log | main 0, about 0, settings 0, refresh on, interval 10000"},
        {AlphaLevel, "255", false,
         "0 - - log | main 255, about 255, settings 255, refresh on, interval 10000"},
        {AlphaLevel, "256", true,
         "0 - - log | main 255, about 255, settings 255, refresh on, interval 10000"},
        {AlphaLevel, "-1", true, "0 - - log | main 0, about 0, settings 0, refresh on, interval 10000"},
    };
    for (const auto& c : cases) {
        SettingsLines lines = DefaultSettingsLines();
        // With the default "no" on the transparency line the load writes the memo and sets no
        // opacity, so the edge values would not show in the outcome.
        if (c.setting == AlphaLevel)
            lines[Transparent] = "yes";
        if (c.setting)
            lines[*c.setting] = c.value;
        WriteLines(lines.lines);
        const QByteArray before = ReadBytes("config.cfg");
        // Starts each case from the same state. The log is switched off so that "log" in an
        // outcome proves that this load turned it on.
        program.settings = SettingsState{};
        program.log.setEnabled(false);
        effects.clear();
        doubles.dialogs.shown.clear();
        doubles.clock.paused.clear();

        // One-based line number for the failure text; 0 marks the case with the untouched default
        // file.
        const int line = c.setting ? static_cast<int>(LineIndex(*c.setting)) + 1 : 0;
        const auto what = QStringLiteral("line %1 \"%2\"").arg(line).arg(c.value).toStdString();
        EXPECT_EQ(Load(), QString()) << what;
        EXPECT_EQ(Outcome(), c.outcome) << what;
        if (c.reported) {
            // One rejected line means two boxes, a file holding the defaults and a single pause of
            // 1000 ms. An accepted file must stay byte for byte as it was.
            EXPECT_EQ(doubles.dialogs.shown, (QStringList{kBadFile, kRestored})) << what;
            EXPECT_EQ(ReadBytes("config.cfg"), kDefaultSettingsBytes) << what;
            EXPECT_EQ(doubles.clock.paused, std::vector<int>{1000}) << what;
        } else {
            EXPECT_TRUE(doubles.dialogs.shown.isEmpty()) << what;
            EXPECT_EQ(ReadBytes("config.cfg"), before) << what;
            EXPECT_TRUE(doubles.clock.paused.empty()) << what;
        }
    }
    // Never cleared in the loop, so this covers all the cases: a rewrite that succeeds does not
    // end the program.
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(SettingsTest, TwoBadLinesAreReportedAndRewrittenTwiceWhileTheLoadKeepsTheOldLines)
{
    WriteLines({"0", "Yes", "disabled", "maybe", "10000", "no", "no", "255"});
    // Each box sees the file as it is at that moment, then spoils it, so that a
    // restored file can only come from a fresh rewrite.
    QList<QByteArray> seen;
    doubles.dialogs.onBox = [&seen] {
        seen << ReadBytes("config.cfg");
        WriteBytes("config.cfg", "spoilt");
    };
    EXPECT_EQ(Load(), QString());
    EXPECT_EQ(doubles.dialogs.shown, (QStringList{kBadFile, kRestored, kBadFile, kRestored}));
    ASSERT_EQ(seen.size(), 4);
    // Boxes come in pairs, bad file and then restored. The first rewrite falls between boxes 1 and
    // 2, so box 2 sees the defaults and spoils them. Box 3 finds "spoilt", and box 4 sees the
    // defaults again only because the second report rewrote the file.
    EXPECT_EQ(seen[1], kDefaultSettingsBytes);
    EXPECT_EQ(seen[2], QByteArray("spoilt"));
    EXPECT_EQ(seen[3], kDefaultSettingsBytes);
    EXPECT_EQ(doubles.clock.paused, (std::vector<int>{1000, 1000}));
    // Line 6 still comes from the file that was read: the log stays off.
    EXPECT_EQ(Outcome(), QStringLiteral("0 - - - | memo Прозрачность отключена, interval 10000"));
}

TEST_F(SettingsTest, ANumberThatDoesNotConvertEndsTheLoadKeepingEarlierEffectsAndTheFile)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
        QString outcome;
    } cases[] = {
        {"empty file", "", "'' is not a valid integer value", "0 - - - | "},
        {"seven lines", "7\r\nyes\r\ndisabled\r\nyes\r\n10000\r\nyes\r\nno\r\n",
         "'' is not a valid integer value", "7 - - - | "},
        {"letters in line 1", "abc\r\nno\r\ndisabled\r\nyes\r\n10000\r\nyes\r\nno\r\n255\r\n",
         "'abc' is not a valid integer value", "0 - - - | "},
        {"blank after line 5", "5\r\nyes\r\nenabled\r\nno\r\n10000 \r\nyes\r\nno\r\n255\r\n",
         "'10000 ' is not a valid integer value",
         "5 delete lock - | memo Прозрачность отключена, refresh off"},
    };
    for (const auto& c : cases) {
        WriteBytes("config.cfg", c.bytes);
        program.settings = SettingsState{};
        program.log.setEnabled(false);
        effects.clear();
        EXPECT_EQ(Load(), c.error) << c.name;
        EXPECT_EQ(Outcome(), c.outcome) << c.name;
        // A failed conversion is not a rejected value: no report is made and the file is not
        // rewritten.
        EXPECT_EQ(ReadBytes("config.cfg"), c.bytes) << c.name;
    }
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty()) << "the caller shows the error";
    EXPECT_TRUE(doubles.clock.paused.empty());
}

TEST_F(SettingsTest, AFileThatCannotBeReadEndsInTheConversionErrorOfLineOne)
{
    // A directory under that name makes the read fail. The load then behaves as with an empty
    // file, whose first line is ''.
    BlockWithDirectory("config.cfg");
    EXPECT_EQ(Load(), QStringLiteral("'' is not a valid integer value"));
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
}

TEST_F(SettingsTest, ADeviceOrAHugeFileInItsPlaceIsReportedWithoutReadingIt)
{
    ASSERT_TRUE(QFile::link("/dev/zero", "config.cfg")); // endless: read whole, it would fill the memory
    EXPECT_EQ(Load(), QStringLiteral("File access denied"));
    // Removes the link itself, not the device it points to, and frees the name for the large file.
    QFile::remove("config.cfg");
    WriteBytes("config.cfg", kDefaultSettingsBytes + QByteArray(4096, ' '));
    EXPECT_EQ(Load(), QStringLiteral("File too large"));
    EXPECT_TRUE(effects.isEmpty()) << "nothing applied";
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty()) << "the caller shows the error";
}

TEST_F(SettingsTest, BareLineFeedsAndLinesBeyondTheEighthAreRead)
{
    // No carriage returns here, and three extra lines that must neither shift the first eight nor
    // cause a report.
    WriteBytes("config.cfg", "12\nyes\nenabled\nno\n20000\nno\nno\n255\nline 9\nline 10\nline 11\n");
    EXPECT_EQ(Load(), QString());
    EXPECT_EQ(Outcome(),
              QStringLiteral("12 delete lock - | memo Прозрачность отключена, refresh off, interval 20000"));
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
}

TEST_F(SettingsTest, WritingTheDefaultsReplacesTheFileAnnouncesWhenAskedAndPauses)
{
    for (const bool announce : {false, true}) {
        // Longer than the defaults, so old bytes left behind the new text would show in the
        // comparison.
        WriteBytes("config.cfg",
                   "a much longer file than the defaults\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
        doubles.dialogs.shown.clear();
        doubles.clock.paused.clear();
        RestoreDefaultSettings(program, announce);
        EXPECT_EQ(ReadBytes("config.cfg"), kDefaultSettingsBytes);
        EXPECT_EQ(doubles.dialogs.shown, announce ? QStringList{kRestored} : QStringList{}) << announce;
        EXPECT_EQ(doubles.clock.paused, std::vector<int>{1000}) << announce;
    }
    // Hidden entries are listed as well, so a leftover under a dot name would also fail the test.
    EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"config.cfg"})
        << "no temporary file is left behind";
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(doubles.keyboard.events.isEmpty());
}

TEST_F(SettingsTest, AFailedWriteRaisesTheIoErrorBeforeAnnouncingOrPausing)
{
    BlockWithDirectory("config.cfg");
    // The directory blocks the write. The error leaves before the box and the pause, so success is
    // not announced for a file that was not written.
    EXPECT_EQ(ErrorOf([this] { RestoreDefaultSettings(program, true); }), "File access denied");
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
    EXPECT_TRUE(doubles.clock.paused.empty());
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(QFileInfo("config.cfg").isDir());
}

// The file can only be missing after a successful write when something removes
// it during the pause; the program then says so and ends, and the load that
// asked for the rewrite goes no further.
TEST_F(SettingsTest, AFileStillMissingAfterTheWriteEndsTheProgram)
{
    VanishingClock clock;
    // The same doubles except for the clock, which is why the pause is checked on the local clock
    // and not on doubles.clock.
    Services services{doubles.dialogs, clock, doubles.keyboard, doubles.shell, doubles.mail, doubles.screen};
    Program vanishing(services, [this](int code) { exitCodes.push_back(code); });
    // Caps Lock starts on, so it has to be pressed to go off. Scroll Lock is already off and gets
    // only a key-up, and Num Lock starts off and is pressed on.
    doubles.keyboard.toggled[LockKey::CapsLock] = true;
    WriteLines({"0", "Yes", "disabled", "maybe", "10000", "yes", "no", "255"});

    EXPECT_THROW(LoadSettings(vanishing.settings, Recording(), [&] { ReportBadSettingsFile(vanishing); }),
                 EAbort);
    EXPECT_EQ(doubles.dialogs.shown, (QStringList{kBadFile, kRestored, kNotCreated}));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(clock.paused, std::vector<int>{1000});
    // Num Lock on, Scroll Lock off, Caps Lock off, as at every end.
    EXPECT_EQ(doubles.keyboard.events,
              (QStringList{"down Num", "up Num", "up Scroll", "down Caps", "up Caps"}));
    EXPECT_FALSE(vanishing.settings.DeleteEnabled);
    EXPECT_EQ(effects, QStringList{QStringLiteral("memo Прозрачность отключена")})
        << "nothing after line 2 applied";
}

} // namespace
