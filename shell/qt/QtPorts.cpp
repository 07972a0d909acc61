/*
 * Implements the settings, message-box, file-dialog, desktop and beep ports on Qt, and
 * installQtPorts puts them, with the system clock, process figures and a version source, into the
 * shared Ports object. QtSettings maps each section and key to a QSettings path of the form
 * "section/key", so removing a section drops every key under it. Message boxes and file dialogs
 * are modal, and each opens over whichever window is active at that moment. Every file dialog is
 * set up by prepareFileDialog, which turns off the platform's native dialog so that the icon
 * provider and the column layout set here take effect.
 */
#include "shell/qt/QtPorts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTreeView>
#include <QUrl>

#include "shell/FileFilter.h"
#include "shell/SystemPorts.h"
#include "shell/qt/QtBridge.h"

namespace Velmora::Shell {

namespace {

// Section "View" and key "Flags" become "View/Flags", a key inside the group "View".
QString groupKey(const std::string& section, const std::string& key)
{
    return toQString(section) + '/' + toQString(key);
}

// Null when no window of the application is active; the box or dialog then has no parent.
QWidget* dialogParent() { return QApplication::activeWindow(); }

} // namespace

// An INI file in the user's own settings location, under the organisation and the given
// application name.
QtSettings::QtSettings(const QString& application)
    : store(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Velmora", application))
{
}

QtSettings::QtSettings(std::unique_ptr<QSettings> s) : store(std::move(s)) {}

// Goes through the private constructor, which std::make_unique could not reach, hence the explicit
// new.
std::unique_ptr<QtSettings> QtSettings::atPath(const QString& iniFile)
{
    return std::unique_ptr<QtSettings>(new QtSettings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)));
}

QtSettings::~QtSettings() = default;

std::optional<std::string> QtSettings::readString(const std::string& section, const std::string& key)
{
    // A key that was never written gives an invalid QVariant, so an absent key (nullopt) differs
    // from a stored empty text.
    const QVariant v = store->value(groupKey(section, key));
    if (!v.isValid())
        return std::nullopt;
    return fromQString(v.toString());
}

void QtSettings::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    store->setValue(groupKey(section, key), toQString(value));
}

// Removing the group path also removes every key stored under that section.
void QtSettings::removeSection(const std::string& section) { store->remove(toQString(section)); }

// Writes pending changes to the file and reloads what other processes have changed.
void QtSettings::sync() { store->sync(); }

namespace {

// A box is as wide as its text, and Qt leaves its title only a little more
// than the title's width in the box's own font. Window managers draw the
// title bold and larger, beside the window's icon and its buttons, and cut
// it short ("Velmo... Reader") in a box for a short message.
void makeRoomForTitle(QMessageBox& box)
{
    // Without the grid layout QMessageBox normally uses, the box is left as it is.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    // A font set in pixels reports a point size of -1, so the size is scaled in pixels instead, by
    // the same factor of 1.25.
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    else
        titleFont.setPixelSize(titleFont.pixelSize() * 5 / 4);
    // The 160 pixels make room for the icon and the window buttons drawn beside the title.
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 160;
    // A zero-height spacer in a new row across all columns makes the box at least this wide and
    // leaves its height unchanged.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

MessageAnswer QtMessageBox::show(const std::string& text, MessageIcon icon, MessageButtons buttons)
{
    QString shown = toQString(text);
    // Windows line ends would otherwise show as a stray character before each line break, so only
    // the "\n" remains.
    shown.replace("\r\n", "\n");
    QMessageBox box(dialogParent());
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(shown);
    switch (icon) {
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    // Yes is the default, so Enter answers Yes; closing the box any other way counts as No.
    if (buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        makeRoomForTitle(box);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    // Any other button choice gets a single OK, and the answer is Ok however the box was closed.
    box.setStandardButtons(QMessageBox::Ok);
    makeRoomForTitle(box);
    box.exec();
    return MessageAnswer::Ok;
}

namespace {

// The dialogs name a log by the program's own name for it, with a plain file
// icon: the system knows no such kind and, guessing from the first bytes,
// would call it an image.
class LogFileIcons : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QString type(const QFileInfo& info) const override
    {
        return isLog(info) ? QStringLiteral("Velmora TQR File") : QFileIconProvider::type(info);
    }
    QIcon icon(const QFileInfo& info) const override
    {
        // Uses the provider's generic file icon instead of the guess made from the file's
        // contents.
        return isLog(info) ? icon(QAbstractFileIconProvider::File) : QFileIconProvider::icon(info);
    }

private:
    static bool isLog(const QFileInfo& info)
    {
        // Only files ending in .tqr, in any letter case, count; a folder with that suffix keeps
        // its folder icon and type.
        return info.suffix().compare("tqr", Qt::CaseInsensitive) == 0 && !info.isDir();
    }
};

// The dialog's file list asks it from a thread of its own, as long as the
// program runs.
QAbstractFileIconProvider* logFileIcons()
{
    // Created on the first call and never deleted, so the pointer stays valid for that thread
    // until the program ends.
    static LogFileIcons* icons = new LogFileIcons;
    return icons;
}

} // namespace

void prepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request)
{
    // Qt's own dialog on every desktop: the one set up here, which names logs.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(logFileIcons());
    // Qt's own size cuts long log names and hides the sizes.
    dialog.setViewMode(QFileDialog::Detail);
    // Example: on an 800×600 available area the bound is 720×540, so the 900×560 default shrinks
    // to that; on larger screens it stays 900×560.
    QSize size(900, 560);
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
    // Qt's own dialog: the name takes the width the size, type and date
    // leave, and those are as wide as their texts.
    if (auto* files = dialog.findChild<QTreeView*>("treeView")) {
        QHeaderView* header = files->header();
        header->setStretchLastSection(false);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (auto* places = dialog.findChild<QSplitter*>("splitter"))
        places->setSizes({size.width() / 5, size.width() - size.width() / 5});
    if (!request.title.empty())
        dialog.setWindowTitle(toQString(request.title));
    if (!request.filter.empty())
        dialog.setNameFilter(toQString(dialogFilter(request.filter)));
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(toQString(request.defaultExtension));
    if (!request.initialDirectory.empty())
        dialog.setDirectory(toQString(request.initialDirectory));
    // A name with * or ? is a pattern, not a file, so it is not preselected.
    if (!request.initialName.empty() && request.initialName.find_first_of("*?") == std::string::npos)
        dialog.selectFile(toQString(request.initialName));
}

namespace {

std::vector<std::string> run(QFileDialog& dialog)
{
    std::vector<std::string> out;
    // Returns an empty list when the user cancels.
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& f : dialog.selectedFiles())
            out.push_back(fromQString(f));
    return out;
}

} // namespace

std::optional<std::string> QtFileDialogs::openFile(const FileDialogRequest& request)
{
    QFileDialog dialog(dialogParent());
    prepareFileDialog(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    auto files = run(dialog);
    if (files.empty())
        return std::nullopt;
    // ExistingFile mode allows one selection, so only the first entry matters.
    return files.front();
}

std::vector<std::string> QtFileDialogs::openFiles(const FileDialogRequest& request)
{
    QFileDialog dialog(dialogParent());
    prepareFileDialog(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run(dialog);
}

std::optional<std::string> QtFileDialogs::saveFile(const FileDialogRequest& request)
{
    QFileDialog dialog(dialogParent());
    prepareFileDialog(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // When the request asks for no confirmation, the dialog's own overwrite question is turned off
    // so the caller can ask its own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    auto files = run(dialog);
    if (files.empty())
        return std::nullopt;
    return files.front();
}

bool QtDesktop::openPath(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(path)));
}

bool QtDesktop::startNewInstance()
{
    // Starts the same program file with no arguments, detached so it outlives this process; false
    // when it cannot be started.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

std::string QtDesktop::applicationDirectory() { return fromQString(QCoreApplication::applicationDirPath()); }

void QtBeep::beep() { QApplication::beep(); }

void installQtPorts(const QString& applicationTitle)
{
    // Replaces the ports in the shared object, so code that fetches them from ports() after this
    // call uses the Qt versions.
    Ports& p = ports();
    p.settings = std::make_shared<QtSettings>(applicationTitle);
    p.messageBox = std::make_shared<QtMessageBox>();
    p.fileDialogs = std::make_shared<QtFileDialogs>();
    p.desktop = std::make_shared<QtDesktop>();
    p.processInfo = std::make_shared<ProcProcessInfo>();
    p.beep = std::make_shared<QtBeep>();
    // "2.5.1" gives {2, 5, 1, 0}: missing parts stay 0, and a part that is not a number also reads
    // as 0.
    const QStringList parts = QCoreApplication::applicationVersion().split('.');
    std::array<std::uint16_t, 4> version {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        version[i] = static_cast<std::uint16_t>(parts[i].toUInt());
    p.versionSource = std::make_shared<ProgramVersionSource>(
        fromQString(QCoreApplication::applicationFilePath()), version,
        std::map<std::string, std::string> {{"CompanyName", "Velmora"},
                                            {"FileDescription", fromQString(applicationTitle)},
                                            {"FileVersion", fromQString(QCoreApplication::applicationVersion())},
                                            {"ProductName", fromQString(applicationTitle)},
                                            {"ProductVersion", fromQString(QCoreApplication::applicationVersion())}});
    p.clock = std::make_shared<SystemClock>();
}

} // namespace Velmora::Shell
