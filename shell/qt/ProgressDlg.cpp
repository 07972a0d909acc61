#include "shell/qt/ProgressDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "shell/qt/QtBridge.h"

namespace Velmora::Shell {

namespace {
// Longer than a window system takes to show a window, short enough not to
// hold anything up when it never does (a minimised main window).
constexpr qint64 kExposeWaitMs = 500;
} // namespace

ExportProgressDlg::ExportProgressDlg(QWidget* parent)
    : QDialog(parent), progress(new QProgressBar(this)), line(new QLabel(this)), cancel(new QPushButton("Cancel", this))
{
    setObjectName("ExportProgressDlg");
    setWindowTitle("Processing...");
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    progress->setObjectName("1016");
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    line->setObjectName("1017");
    line->setMinimumWidth(line->fontMetrics().horizontalAdvance(QString(46, QChar('0'))));
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(line, 1);
    bottom->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(progress);
    layout->addLayout(bottom);
}

ExportProgressDlg::~ExportProgressDlg() = default;

void ExportProgressDlg::start(const std::string& text)
{
    progress->setRange(0, 100);
    progress->setValue(0);
    setWindowTitle(toQString(text));
    line->setText(toQString(text));
    cancelled = false;
    show();
    raise();
    // The window system shows a new window a moment later, and the work that
    // follows lets events run only now and then (a large file is read whole
    // before the first report). So the dialog waits here, briefly, until it
    // can be seen, and draws itself whole before the work starts.
    QElapsedTimer waited;
    waited.start();
    QCoreApplication::processEvents();
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    repaint();
    QCoreApplication::processEvents();
}

void ExportProgressDlg::setProgress(std::uint64_t done, std::uint64_t total, const char* format)
{
    if (total != 0) {
        progress->setValue(static_cast<int>(done * 100 / total));
        char text[256];
        std::snprintf(text, sizeof text, format, static_cast<size_t>(done), static_cast<size_t>(total));
        line->setText(toQString(text));
    }
    QCoreApplication::processEvents();
}

void ExportProgressDlg::reject() { cancelled = true; }

void ExportProgressDlg::closeEvent(QCloseEvent* event)
{
    cancelled = true;
    event->ignore();
}

// Centred over the window it belongs to.
void ExportProgressDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow()) {
        if (over != this)
            move(over->geometry().center() - rect().center());
    }
}

} // namespace Velmora::Shell
