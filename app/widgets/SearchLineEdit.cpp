/*
 * Each change of the text runs updateSearchText(), which emits the search expression and then
 * switches the button between its search and clear roles. The button lies over the right end of
 * the field: resizeEvent() places it, and the right padding in the style sheet keeps the text from
 * running under it. Focus comes through the event filter, since the focus policy refuses it.
 */
#include "widgets/SearchLineEdit.h"

#include "widgets/SharedIcons.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QStyle>
#include <QToolButton>

static void initWidgetResources()
{
    // The pictures live in the program's static library; make sure they are
    // registered before the first use.
    Q_INIT_RESOURCE(widgets);
}

SearchLineEdit::SearchLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    initWidgetResources();

    m_button = new QToolButton(this);
    m_button->setFixedSize(18, 18);
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setIcon(sharedIcon(QStringLiteral(":/discovery.png")));

    connect(this, &QLineEdit::textChanged, this, &SearchLineEdit::updateSearchText);
    setPlaceholderText(tr("Search for feature...."));
    updateStyleSheets();

    // A filter on the application sees the events of other objects too, so eventFilter() has to
    // check for this field.
    qApp->installEventFilter(this);
    setFocusPolicy(Qt::NoFocus);

    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize own = minimumSizeHint();
    const QSize button = m_button->sizeHint();
    setMinimumSize(qMax(own.width(), button.width() + frameWidth * 2 + 2),
                   qMax(own.height(), button.height() + frameWidth * 2 + 2));
}

void SearchLineEdit::updateSearchText(const QString& text)
{
    emit searchWordEntered(QRegExp(text, Qt::CaseInsensitive, QRegExp::FixedString));

    // This runs for every typed character; without the unique connection, each one would add
    // another call of clear() per click. Clearing empties the text, which leads back here and
    // disconnects the button.
    if (!text.isEmpty())
        connect(m_button, &QToolButton::clicked, this, &QLineEdit::clear, Qt::UniqueConnection);
    else
        disconnect(m_button, &QToolButton::clicked, this, &QLineEdit::clear);

    updateStyleSheets();
    m_button->setIcon(sharedIcon(text.isEmpty() ? QStringLiteral(":/discovery.png")
                                                : QStringLiteral(":/search_line_edit_clear.png")));
}

void SearchLineEdit::updateStyleSheets()
{
    QStringList field;
    field << QStringLiteral("QLineEdit {") << QStringLiteral("padding-left: 3px;")
          << QStringLiteral("padding-right: %1px;").arg(m_button->sizeHint().width() + 1)
          << QStringLiteral("border-width: 3px;") << QStringLiteral("background-color: rgba(255, 255, 255, 204);")
          << QStringLiteral("}") << QStringLiteral("QLineEdit:hover, QLineEdit:focus {")
          << QStringLiteral("background-color: rgba(255, 255, 255, 255);") << QStringLiteral("}");
    // The pieces are joined without separators, so each must bring its own semicolons and braces.
    setStyleSheet(field.join(QString()));

    QStringList button;
    button << QStringLiteral("QToolButton {") << QStringLiteral("border: none; margin: 0; padding: 0;")
           << QStringLiteral("}");
    // Hover and pressed pictures appear only while a click has something to clear.
    if (!text().isEmpty()) {
        button << QStringLiteral("QToolButton:hover { background-image: url(:/search_line_edit_hover.png); }")
               << QStringLiteral("QToolButton:pressed { background-image: url(:/search_line_edit_active.png); }");
    }
    m_button->setStyleSheet(button.join(QString()));
}

bool SearchLineEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress)
        setFocus(Qt::OtherFocusReason);
    // The press is not consumed, so the line edit still handles it and places the cursor.
    return QLineEdit::eventFilter(watched, event);
}

void SearchLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    const QSize button = m_button->sizeHint();
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // Centred with the odd pixel rounded up: a height of 25 and a button hint of 18 give 4.
    m_button->move(width() - frameWidth - button.width() - 3, (height() + 1 - button.height()) / 2);
}
