#include "ui/PanelWidgets.h"

#include "ui/Symbols.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QVBoxLayout>

namespace panel {

QColor green()
{
    return QColor(52, 199, 89);
}

QColor gray()
{
    return QColor(142, 142, 147);
}

QColor blue()
{
    return QColor(0, 122, 255);
}

QColor secondary(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

QColor dotColor(DotColor color)
{
    return color == DotColor::green ? green() : gray();
}

namespace {
QFont sized(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

void paintHoverAndFocus(QAbstractButton *button, QPainter &painter, bool hovered)
{
    if (button->isEnabled() && (hovered || button->isDown())) {
        QColor shade = button->palette().color(QPalette::Highlight);
        shade.setAlphaF(button->isDown() ? 0.22f : 0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(QRectF(button->rect()), 4, 4);
    }
    if (button->hasFocus()) {
        QColor outline = button->palette().color(QPalette::Highlight);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(button->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}
} // namespace

QFont bodyFont()
{
    return sized(13);
}

QFont captionFont()
{
    return sized(10);
}

QFont headlineFont()
{
    return withWeight(sized(13), QFont::DemiBold);
}

QFont title3Font()
{
    return sized(15);
}

QFont secondTitleFont(const QFont &base)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * 17.0 / 13.0);
    else
        font.setPixelSize(qRound(base.pixelSize() * 17.0 / 13.0));
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// --- ElidedLabel ----------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString &objectName, QWidget *parent) : QLabel(parent)
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setTextIfChanged(const QString &text)
{
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text);
    }
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {qMin(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("M\u2026"))), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, int(alignment() | Qt::TextSingleLine), shown);
}

// --- StatusDot ------------------------------------------------------------------------

StatusDot::StatusDot(int diameter, const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setFixedSize(diameter, diameter);
    setProperty("dotColor", QStringLiteral("gray"));
}

void StatusDot::setDotColor(DotColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    setProperty("dotColor", color == DotColor::green ? QStringLiteral("green") : QStringLiteral("gray"));
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor(m_color));
    painter.drawEllipse(QRectF(rect()));
}

// --- SymbolLabel ----------------------------------------------------------------------

SymbolLabel::SymbolLabel(QSize box, int symbolSize, QColor color, QWidget *parent)
    : QLabel(parent), m_symbolSize(symbolSize), m_color(std::move(color))
{
    setFixedSize(box);
    setAlignment(Qt::AlignCenter);
}

void SymbolLabel::setSymbol(const QString &name)
{
    if (name == m_symbol)
        return;
    m_symbol = name;
    setObjectName(name);
    setAccessibleName(name);
    setProperty(kSymbolProperty, name);
    render();
}

void SymbolLabel::render()
{
    if (m_symbol.isEmpty()) {
        clear();
        return;
    }
    setPixmap(symbolPixmap(m_symbol, m_symbolSize, m_color, devicePixelRatioF()));
}

// --- PlainButton ----------------------------------------------------------------------

namespace {
constexpr int kPlainIconSize = 14;
constexpr int kPlainGap = 6;
constexpr int kPlainSide = 4;
constexpr int kPlainVertical = 5;
} // namespace

PlainButton::PlainButton(const QString &label, const QString &symbol, QWidget *parent)
    : HoverButton(parent), m_symbol(symbol)
{
    setObjectName(label);
    setText(label);
    setAccessibleName(label);
    setProperty(kSymbolProperty, symbol);
    setIcon(symbolIcon(symbol));
    setFont(bodyFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QSize PlainButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int height = qMax(kPlainIconSize, metrics.height()) + 2 * kPlainVertical;
    return {kPlainSide + kPlainIconSize + kPlainGap + metrics.horizontalAdvance(text()) + kPlainSide, height};
}

QSize PlainButton::minimumSizeHint() const
{
    return {kPlainSide + kPlainIconSize + kPlainGap + kPlainSide, sizeHint().height()};
}

void followPointer(QWidget *root, const QPoint &global)
{
    QWidget *under = QApplication::widgetAt(global);
    const auto follow = [under](QWidget *w) {
        const bool hovered = under && (w == under || w->isAncestorOf(under));
        if (w->testAttribute(Qt::WA_UnderMouse) == hovered)
            return;
        w->setAttribute(Qt::WA_UnderMouse, hovered);
        w->update();
    };
    follow(root);
    const QList<QWidget *> children = root->findChildren<QWidget *>();
    for (QWidget *w : children)
        follow(w);
}

void followPointer(QWidget *root)
{
    followPointer(root, QCursor::pos());
}

void HoverButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The first move after the content moved may jump straight past a widget that was
    // made hovered for the pointer standing still; Qt never tells that one it was left.
    followPointer(window(), event->globalPosition().toPoint());
    update();
}

void HoverButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHoverAndFocus(this, painter, underMouse());

    const QRect area = rect();
    const QRect iconRect(kPlainSide, (area.height() - kPlainIconSize) / 2, kPlainIconSize, kPlainIconSize);
    icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);

    const int textLeft = iconRect.right() + 1 + kPlainGap;
    const QRect textRect(textLeft, 0, qMax(0, area.width() - textLeft - kPlainSide), area.height());
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

// --- RowButton ------------------------------------------------------------------------

RowButton::RowButton(const QString &objectName, QWidget *parent) : HoverButton(parent)
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
}

void RowButton::addToRow(QWidget *child, int stretch, Qt::Alignment alignment)
{
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(child, stretch, alignment);
}

QSize RowButton::sizeHint() const
{
    return m_row->sizeHint();
}

QSize RowButton::minimumSizeHint() const
{
    return m_row->minimumSize();
}

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHoverAndFocus(this, painter, underMouse());
}

// --- ProminentButton ------------------------------------------------------------------

ProminentButton::ProminentButton(const QString &label, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setObjectName(label);
    setText(label);
    setAccessibleName(label);
    setProperty(kSymbolProperty, symbol);
    setIcon(symbolIcon(symbol));
    setFont(withWeight(bodyFont(), QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {12 + 14 + 6 + metrics.horizontalAdvance(text()) + 12, qMax(14, metrics.height()) + 12};
}

QSize ProminentButton::minimumSizeHint() const
{
    return {12 + 14 + 12, sizeHint().height()};
}

void ProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Active, QPalette::Highlight);
    QColor ink = palette().color(QPalette::Active, QPalette::HighlightedText);
    if (!isEnabled()) {
        fill.setAlphaF(0.35f);
        ink.setAlphaF(0.7f);
    } else if (isDown()) {
        fill = fill.darker(115);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    if (hasFocus()) {
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
    }

    const QFontMetrics metrics(font());
    // A pixel of slack: the advance is rounded, eliding at the exact width may cut the last letter.
    const int textWidth = qMin(metrics.horizontalAdvance(text()) + 2, qMax(0, width() - 12 - 14 - 6 - 12));
    const int contentWidth = 14 + 6 + textWidth;
    const int left = (width() - contentWidth) / 2;
    painter.drawPixmap(QPoint(left, (height() - 14) / 2), symbolPixmap(m_symbol, 14, ink, devicePixelRatioF()));
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRect(left + 20, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, textWidth));
}

// --- Spinner --------------------------------------------------------------------------

Spinner::Spinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("discoverySpinner"));
    setAccessibleName(QStringLiteral("Discovering"));
    setFixedSize(16, 16);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = base;
        spoke.setAlphaF(0.15f + 0.85f * float((i + 12 - m_step) % 12) / 11.0f);
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        painter.rotate(30);
    }
}

// --- Divider --------------------------------------------------------------------------

Divider::Divider(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    painter.fillRect(rect(), line);
}

QWidget *paddedDivider(const QString &objectName, int padding, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(objectName);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, padding, 0, padding);
    layout->setSpacing(0);
    layout->addWidget(new Divider(objectName + QStringLiteral("Line"), box));
    return box;
}

} // namespace panel
