#pragma once
// A table view for tables of any length: every row has the same height, the
// vertical scroll position is a row number, and nothing is kept per row, so
// a view over ten million rows costs what one over ten does. Only the rows
// on screen are asked for when it paints.
#include <QAbstractItemView>

class QHeaderView;

namespace Velmora::Shell {

class UniformTableView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit UniformTableView(QWidget* parent = nullptr);
    ~UniformTableView() override;

    QHeaderView* horizontalHeader() const { return header; }
    void setModel(QAbstractItemModel* model) override;

    int rowHeight() const { return rowHeightPx; }
    // The first row shown.
    int topRow() const;
    // Rows that fit in the viewport in full (at least 1).
    int fullRows() const;
    void setShowGrid(bool show);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void reset() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void updateRowHeight();
    int rowCount() const;

    QHeaderView* header;
    int rowHeightPx = 20;
    bool showGrid = true;
    bool inGeometryUpdate = false;
};

} // namespace Velmora::Shell
