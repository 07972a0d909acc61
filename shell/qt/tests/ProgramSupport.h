#pragma once
// Starting the whole program in a test: fake ports with settings in a file
// of their own, dialogs that answer from a script, and the sample logs on disk.
#include <QDir>
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/tests/support/FakePorts.h"
#include "shell/qt/Dialogs.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/QtPorts.h"
#include "shell/qt/ShellApp.h"
#include "shell/qt/ShellDocument.h"
#include "shell/tests/sample/SampleLog.h"
#include "shell/qt/DocumentView.h"
#include "shell/qt/tests/QtTestSupport.h"
#include "shell/tests/DisplayChoices.h"
#include "tests/support/LogWriter.h"

namespace Velmora::ShellQtTest {

using namespace Velmora::Shell;

class ScriptedDialogs : public IShellDialogs {
public:
    std::optional<int> chooseExportFormat(TQRDoc&, QWidget*) override
    {
        ++exportDialogs;
        if (formats.empty())
            return std::nullopt;
        const auto f = formats.front();
        formats.pop_front();
        return f;
    }
    std::optional<DecodedCsvOptions> decodedCsvOptions(const DecodedCsvOptions& preset,
                                                       const std::vector<std::uint8_t>& sources, QWidget*) override
    {
        offeredSources = sources;
        lastPreset = preset;
        if (!acceptOptions)
            return std::nullopt;
        return options;
    }
    void showSummary(const std::vector<SummaryRow>& rows, QWidget*) override { summaries.push_back(rows); }
    void showAbout(QWidget*) override { ++abouts; }

    std::deque<std::optional<int>> formats;
    DecodedCsvOptions options;
    bool acceptOptions = true;
    DecodedCsvOptions lastPreset;
    std::vector<std::uint8_t> offeredSources;
    std::vector<std::vector<SummaryRow>> summaries;
    int exportDialogs = 0;
    int abouts = 0;
};

// A folder for the test's files and settings, removed afterwards.
class ProgramHarness {
public:
    ProgramHarness()
    {
        installFakePorts();
        useSettings();
    }
    ~ProgramHarness() { installFakePorts(); }

    // Settings kept in a file of the folder, read again by every new store.
    void useSettings()
    {
        ports().settings = std::shared_ptr<QtSettings>(QtSettings::atPath(QString::fromStdString(file("settings.ini"))));
    }

    std::string file(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const std::string path = file(name);
        Velmora::Test::writeFile(path, bytes);
        return path;
    }

    // Starts the program with the arguments after its name.
    std::unique_ptr<ShellApp> start(const std::vector<std::string>& args = {})
    {
        auto app = std::make_unique<ShellApp>();
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        app->setDialogs(std::move(scripted));
        QStringList arguments {"velmora"};
        for (const auto& a : args)
            arguments << QString::fromStdString(a);
        started = app->initInstance(arguments);
        QCoreApplication::processEvents();
        return app;
    }

    FakeMessageBox& messages() { return static_cast<FakeMessageBox&>(*ports().messageBox); }
    FakeFileDialogs& fileDialogs() { return static_cast<FakeFileDialogs&>(*ports().fileDialogs); }
    FakeDesktop& desktop() { return static_cast<FakeDesktop&>(*ports().desktop); }

    QTemporaryDir folder;
    ScriptedDialogs* dialogs = nullptr;
    bool started = false;
};

// A test of the whole program on the sample log, with the display choices
// of the machine kept as they were.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override { sample = h.write("passage.tqr", Sample::sampleLog(30)); }

    MainFrame& frame() { return *app->mainFrame(); }
    ShellDocument& document() { return *frame().activeDocument(); }
    DocListView& view() { return *document().view(); }
    int rows() { return view().rowsModel().rowCount(); }
    int column(const std::string& name)
    {
        const auto& names = view().rowsModel().columnNames();
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }
    // The text of a cell as the list shows it.
    std::string cell(int row, const std::string& name)
    {
        DocRowsModel& m = view().rowsModel();
        return m.data(m.index(row, column(name)), Qt::DisplayRole).toString().trimmed().toStdString();
    }

    ShellTest::DisplayChoices keep;
    ProgramHarness h;
    std::string sample;
    std::unique_ptr<ShellApp> app;
};

} // namespace Velmora::ShellQtTest
