#pragma once

#include <QLineEdit>
#include <QRegExp>

class QToolButton;

// The search field above the feature trees: every change of its text gives a
// case-insensitive search expression that matches the text literally. Its
// button shows a search picture while the field is empty and clears the
// field while it holds text. It takes the keyboard focus only when clicked.
class SearchLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit SearchLineEdit(QWidget* parent = nullptr);

signals:
    void searchWordEntered(QRegExp expression);

public slots:
    void updateSearchText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateStyleSheets();

    QToolButton* m_button = nullptr;
};
