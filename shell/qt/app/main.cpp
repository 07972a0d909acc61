// The desktop program: an optional log file on the command line, opened like
// File > Open; when it cannot be opened the program ends with status 1.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include "shell/Commands.h"
#include "shell/qt/QtPorts.h"
#include "shell/qt/ShellApp.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(Velmora::Shell::kApplicationTitle);
    QApplication::setOrganizationName("Velmora");
    QApplication::setApplicationVersion(VELMORA_PROGRAM_VERSION);
    if (QFontDatabase::hasFamily("Segoe UI"))
        QApplication::setFont(QFont("Segoe UI", 9));
    else if (QFontDatabase::hasFamily("DejaVu Sans"))
        QApplication::setFont(QFont("DejaVu Sans", 9));
    Velmora::Shell::installQtPorts(Velmora::Shell::kApplicationTitle);

    Velmora::Shell::ShellApp shell;
    if (!shell.initInstance(QApplication::arguments()))
        return 1;
    return QApplication::exec();
}
