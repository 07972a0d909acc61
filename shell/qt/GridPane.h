#pragma once
// The pane that shows one grid: its "title" table as formatted lines over its
// "fields" table in a grid list control. The Message Details pane shows the
// selected element; the Output pane observes the message log.
//
// A grid may be handed over on any thread: the pane keeps the latest under a
// lock and posts itself one refresh, which the UI thread carries out.
#include <QFont>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

#include "shell/GridPaneLogic.h"

class QTextCharFormat;
class QTextEdit;

namespace Velmora::Shell {

class GridTableListCtrl;

class GridPane : public QWidget, public IGridObserver {
    Q_OBJECT
public:
    // `name` names the list's column state ("Properties", "Output").
    GridPane(std::string name, int controlId, std::map<int, int> columnWidths, QWidget* parent = nullptr);
    ~GridPane() override;

    void gridChanged(GridPtr grid) override;
    void tableChanged(GridTablePtr table) override;
    void clearSelection() override;
    void rowsChanged() override;
    void contentChanged() override;
    void selectRow(std::int32_t row) override;

    // 0 shows the decoded fields of a grid with levels, 1 its outer wrapper.
    void setDisplayLevel(std::uint8_t level);
    std::uint8_t displayLevel() const { return level; }
    // Size in tenths of a point; a face the system lacks falls back to the
    // application's.
    void setFont(int tenthsOfPoint, const std::string& face);

    // UI thread: shows the grid held now.
    void refresh();

    GridPtr grid() { return handover.current(); }
    GridTableListCtrl* fieldsList() const { return list; }
    QTextEdit* titleEdit() const { return title; }
    int controlId() const { return id; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyDisplayLevel();
    void showTitle();
    void showFields();
    void layoutViews();
    void updateFonts();
    void postRefresh();

    GridHandover handover;
    std::uint64_t titleRowCount = 5;
    std::atomic<std::uint64_t> tableCount {1};
    int id;
    int fontSize = 90;
    std::string fontFace = "Segoe UI";
    QFont paneFont;
    QTextEdit* title;
    GridTableListCtrl* list;
    std::uint8_t level = 0;
};

} // namespace Velmora::Shell
