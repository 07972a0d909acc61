#pragma once
// The ports on Qt: settings in QSettings, message boxes, file dialogs, the
// desktop and the beep.
#include <QString>

#include <memory>

#include "shell/Ports.h"

class QFileDialog;
class QSettings;
class QWidget;

namespace Velmora::Shell {

// Sections are groups; numbers are kept as unsigned decimal texts.
class QtSettings : public ISettings {
public:
    // The user's settings of the organisation "Velmora" and the application.
    explicit QtSettings(const QString& application);
    // A settings file of its own (tests).
    static std::unique_ptr<QtSettings> atPath(const QString& iniFile);
    ~QtSettings() override;

    std::optional<std::string> readString(const std::string& section, const std::string& key) override;
    void writeString(const std::string& section, const std::string& key, const std::string& value) override;
    void removeSection(const std::string& section) override;
    void sync() override;

private:
    explicit QtSettings(std::unique_ptr<QSettings> store);
    std::unique_ptr<QSettings> store;
};

// Boxes and dialogs open over the active window, captioned with the
// application's name.
class QtMessageBox : public IMessageBox {
public:
    MessageAnswer show(const std::string& text, MessageIcon icon, MessageButtons buttons) override;
};

// Sets a file dialog up from the request (a name with wildcards only picks
// the filter), in the detailed view and large enough for names and sizes.
void prepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

class QtFileDialogs : public IFileDialogs {
public:
    std::optional<std::string> openFile(const FileDialogRequest& request) override;
    std::vector<std::string> openFiles(const FileDialogRequest& request) override;
    std::optional<std::string> saveFile(const FileDialogRequest& request) override;
};

class QtDesktop : public IDesktop {
public:
    bool openPath(const std::string& path) override;
    bool startNewInstance() override;
    std::string applicationDirectory() override;
};

class QtBeep : public IBeep {
public:
    void beep() override;
};

// Puts the real ports in place: the ones above, the system clock, the
// process figures and the program's version. Call once, after the
// application object exists.
void installQtPorts(const QString& applicationTitle);

} // namespace Velmora::Shell
