#pragma once
// "Processing...": a bar, a text line and Cancel, shown while a long
// operation runs on the UI thread. The operation reports through
// setProgress, which also runs the events that have queued up meanwhile.
// The dialog is application-modal: while it is up no other window takes
// input, so nothing can close or re-filter what the operation is reading.
#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Velmora::Shell {

class ExportProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit ExportProgressDlg(QWidget* parent = nullptr);
    ~ExportProgressDlg() override;

    // Shows the dialog with the bar at 0 of 100 and the text as caption and text line.
    void start(const std::string& text);
    // With a total: the bar at done * 100 / total and the text line the format
    // (two %zu) filled with done and total. Always runs waiting events.
    void setProgress(std::uint64_t done, std::uint64_t total, const char* format);

    QProgressBar* bar() const { return progress; }
    QLabel* textLine() const { return line; }
    QPushButton* cancelButton() const { return cancel; }

    // Set by Cancel (the button, Escape or the close box); the dialog stays
    // up until its user closes it.
    bool cancelled = false;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QProgressBar* progress;
    QLabel* line;
    QPushButton* cancel;
};

} // namespace Velmora::Shell
