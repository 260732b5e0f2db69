#include "InfoIcon.h"

#include "BalloonWidget.h"

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLayout>

// The framework's pictures live in a resource file of this static library,
// whose registration the linker would drop unless something asks for it.
static void initPluginSharedResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(PluginShared);
        return true;
    }();
    (void)registered;
}

namespace {

// One icon per picture for the whole process: an icon made for every hover
// gives the pixmap cache a new key each time, and the cache keeps the text of
// every key it was given after it dropped the pixmap.
QPixmap infoPixmap(const char* path, QIcon::Mode mode)
{
    static QHash<QString, QIcon> icons;
    const QString name = QString::fromLatin1(path);
    auto found = icons.find(name);
    if (found == icons.end()) {
        found = icons.insert(name, QIcon(name));
    }
    return found.value().pixmap(QSize(16, 16), mode, QIcon::Off);
}

// The one style of every icon, kept for the whole process. A style of the
// icon's own would have to be taken off again as the icon goes, before the
// style does; an icon that goes with its tab would so style itself anew
// under a tab whose end the style-sheet cache has already been told of, and
// the cache would keep the tab's parsed style sheet for good.
TooltipHoverStyle* tooltipHoverStyle()
{
    static TooltipHoverStyle* const style = new TooltipHoverStyle();
    return style;
}

} // namespace

int TooltipHoverStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) {
        return 500;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

InfoIcon::InfoIcon(QWidget* annotated) : QLabel(annotated), m_annotated(annotated)
{
    initPluginSharedResources();
    setStyle(tooltipHoverStyle());
    setPixmap(QPixmap(QStringLiteral(":/info_16.png")));
    setAttribute(Qt::WA_Hover);
}

InfoIcon::~InfoIcon() = default;

void InfoIcon::setInfoText(const QString& text) { m_infoText = text; }

void InfoIcon::enterEvent(QEvent* event)
{
    QLabel::enterEvent(event);
    setPixmap(infoPixmap(":/info_active.png", QIcon::Active));
    m_balloon.reset();
    if (m_annotated == nullptr) {
        return;
    }
    const QPoint corner = parentWidget() != nullptr ? parentWidget()->mapToGlobal(m_annotated->pos())
                                                    : m_annotated->mapToGlobal(QPoint(0, 0));
    m_balloon.reset(new BalloonWidget(corner, m_annotated->size(), m_infoText, this));
}

void InfoIcon::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    setPixmap(infoPixmap(":/info_16.png", QIcon::Normal));
    m_balloon.reset();
}

InfoIcon* placeInfoIconBeside(QWidget* widget)
{
    if (widget == nullptr) {
        return nullptr;
    }
    QWidget* parent = widget->parentWidget();
    QLayout* layout = parent != nullptr ? parent->layout() : nullptr;
    if (layout == nullptr) {
        return new InfoIcon(widget);
    }
    auto* container = new QWidget();
    container->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    QLayoutItem* old = layout->replaceWidget(widget, container, Qt::FindChildrenRecursively);
    if (old == nullptr) {
        // Not in the layout after all: leave the widget where it is.
        delete container;
        return new InfoIcon(widget);
    }
    delete old;
    widget->setParent(nullptr);
    row->addWidget(widget, 0, Qt::Alignment());
    auto* icon = new InfoIcon(widget);
    row->addWidget(icon, 0, Qt::Alignment());
    return icon;
}
