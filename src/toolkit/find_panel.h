// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;

namespace tivora::toolkit {

// One row of a find panel's list: a line of text and a line of detail below it.
struct FindRow {
    QString text;
    QString detail;
};

// A find field with the list of what it found, opened over another control of the same parent:
// the field on top, a line that says how many rows there are, the rows. The focus stays in the
// field: Up and Down move in the list, Return or a click chooses a row, Escape closes the panel and
// gives the focus back to where it was. Hidden, it takes no part in its window.
class FindPanel final : public QFrame {
    Q_OBJECT
public:
    explicit FindPanel(QWidget* parent);

    // Covers `control` and takes the focus, keeping the last query (selected, so typing replaces it).
    void openOver(QWidget* control);
    // The same, starting with `text` as the query.
    void openOver(QWidget* control, const QString& text);
    // Hides the panel and gives the focus back to where it was when the panel opened.
    void dismiss();
    bool isOpen() const { return !isHidden(); }

    QString query() const;
    QLineEdit* field() const { return m_field; }
    QListWidget* list() const { return m_list; }
    int currentRow() const;

    // The rows, the first one current; `summary` says how many there are, shown and announced.
    void setRows(const QList<FindRow>& rows, const QString& summary);
    // No rows: `message` stands in the list instead, and is announced.
    void setMessage(const QString& message);

Q_SIGNALS:
    void queryChanged(const QString& query);
    // Return (-1 while there are no rows) or a click on a row.
    void rowChosen(int row);
    // Escape, or the user went to another control: whatever was asked of the panel is off.
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void announce(const QString& summary);
    void moveCurrent(int step);
    void closeIfLeft();

    QLineEdit* m_field;
    QLabel* m_summary;
    QListWidget* m_list;
    int m_rowCount = 0;
    QPointer<QWidget> m_focusBefore;
};

}  // namespace tivora::toolkit
