#pragma once
// A Qt model over one grid table. It holds no rows: every cell is asked of
// the table when the view paints it. Its row count changes only when the
// list control refreshes, so that a table growing on another thread never
// changes what the view was told.
#include <QAbstractTableModel>
#include <QPixmap>

#include <vector>

#include "grid/IGrid.h"
#include "shell/GridListLogic.h"

namespace Velmora::Shell {

class GridTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridTableModel(QObject* parent = nullptr);

    // The table shown and the traits of row 0 of each column, read again.
    void setTable(GridTablePtr table);
    const GridTablePtr& table() const { return shown; }
    // New columns: the view forgets everything.
    void setColumns(std::vector<ColumnSpec> columns);
    const std::vector<ColumnSpec>& columns() const { return specs; }
    // Rows added or removed at the end.
    void setRows(std::uint64_t count);
    // Every row dropped and the count set again.
    void resetRows(std::uint64_t count);

    // The images of check-box columns: 0 not checked, 1 checked.
    void setCheckImages(QPixmap unchecked, QPixmap checked);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const std::string& columnName(int column) const { return specs[column].name; }
    int editKind(int column) const;

private:
    static int clampRows(std::uint64_t count);

    GridTablePtr shown;
    std::vector<ColumnSpec> specs;
    int rows = 0;
    QPixmap images[2];
};

} // namespace Velmora::Shell
