// A main window on test doubles, in a temporary directory of its own.
#pragma once

#include "app/program.h"
#include "gif/gif_image.h"
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "settings/settings.h"
#include "support/default_settings.h"
#include "support/doubles.h"
#include "support/tempdir.h"
#include "windows/TForm1.h"

#include <memory>

namespace kodrel::test {

class MainWindowTest : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        RegisterGIFImage();
        ASSERT_TRUE(QFile::copy(QStringLiteral(KODREL_SOURCE_DIR "/assets/logo.gif"), "logo.gif"));
        SetStandardErrorBox(
            [this](const std::string& text) { doubles.dialogs.showError(QString::fromStdString(text)); });
    }
    void TearDown() override
    {
        form.reset();
        SetStandardErrorBox(nullptr);
        InTempDir::TearDown();
    }

    // Creates the window and runs its start-up sequence.
    TForm1& Start(const QStringList& arguments = {})
    {
        form.reset();
        form = std::make_unique<TForm1>(program.services, program.log, program.settings,
                                        program.state.grabPoint, program);
        form->FormCreate(arguments);
        return *form;
    }

    // Starts with the log switched by line 6 of the settings and an empty
    // catalogue; then empties the log (no start entry) and forgets the boxes shown.
    TForm1& StartWithLogSetting(const QString& logLine = QStringLiteral("yes"))
    {
        SettingsLines lines = DefaultSettingsLines();
        lines[Setting::LogEnabled] = logLine;
        WriteConfig(lines.lines);
        WriteBytes("database.db", "");
        Start();
        WriteBytes("kodrel.log", "");
        doubles.dialogs.shown.clear();
        return *form;
    }

    static void WriteDefaultConfig() { WriteBytes("config.cfg", kDefaultSettingsBytes); }
    static void WriteConfig(const QStringList& lines)
    {
        WriteBytes("config.cfg", EncodeCp1251(lines.join("\r\n") + "\r\n"));
    }
    static QString LogText() { return DecodeCp1251(ReadBytes("kodrel.log")); }

    Doubles doubles;
    std::vector<int> exitCodes;
    Program program{doubles.services, [this](int code) { exitCodes.push_back(code); }};
    std::unique_ptr<TForm1> form;
};

} // namespace kodrel::test
