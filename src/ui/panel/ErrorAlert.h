// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace panel {

// --- Error alert ----------------------------------------------------------------------

// An alert drawn inside the panel over its content. The panel is a popup window; a
// separate alert window would take the focus away and close it.
class ErrorAlert : public QWidget {
    Q_OBJECT
public:
    explicit ErrorAlert(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("errorAlert"));
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::StrongFocus);

        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(24, 24, 24, 24);
        outer->addStretch(1);

        m_card = new QWidget(this);
        m_card->setObjectName(QStringLiteral("alertCard"));
        m_card->setAutoFillBackground(true);
        m_card->setBackgroundRole(QPalette::Window);
        auto *card = new QVBoxLayout(m_card);
        card->setContentsMargins(16, 16, 16, 16);
        card->setSpacing(8);
        auto *icon = new SymbolLabel(QSize(32, 32), 32, QColor(255, 149, 0), m_card);
        icon->setSymbol(QStringLiteral("exclamationmark.triangle"));
        card->addWidget(icon, 0, Qt::AlignHCenter);
        m_title = plainLabel(QStringLiteral("alertTitle"), QStringLiteral("VireoToolbar"), headlineFont(), m_card);
        m_title->setAlignment(Qt::AlignHCenter);
        card->addWidget(m_title);
        m_message = plainLabel(QStringLiteral("alertMessage"), QString(), captionFont(), m_card);
        QFont messageFont = bodyFont();
        messageFont.setPixelSize(11);
        m_message->setFont(messageFont);
        m_message->setAlignment(Qt::AlignHCenter);
        m_message->setWordWrap(true);
        m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->addWidget(m_message);
        m_ok = new QPushButton(tr("OK"), m_card);
        m_ok->setObjectName(QStringLiteral("OK"));
        m_ok->setDefault(true);
        card->addWidget(m_ok);
        outer->addWidget(m_card);
        outer->addStretch(1);

        QObject::connect(m_ok, &QAbstractButton::clicked, this, [this] { dismiss(); });
        hide();
    }

    void setMessage(const QString &message)
    {
        const QString shown = alertText(message);
        if (m_message->text() != shown)
            m_message->setText(shown);
    }

    // What the alert shows of a message: all of it up to kAlertCharacters, else that
    // many and "…". A failing prlctl may print megabytes, and a word-wrapped label lays
    // out all it holds on the main thread (100,000 characters took minutes); the full
    // text stays in lastError.
    static constexpr qsizetype kAlertCharacters = 1000;
    static QString alertText(const QString &message)
    {
        if (message.size() <= kAlertCharacters)
            return message;
        qsizetype cut = kAlertCharacters;
        if (message.at(cut - 1).isHighSurrogate())
            --cut; // never half a character
        return message.left(cut) + QChar(0x2026);
    }
    QString message() const { return m_message->text(); }
    QPushButton *okButton() const { return m_ok; }

    void dismiss() { Q_EMIT dismissed(); }

Q_SIGNALS:
    // OK, Return or Escape: the user is done with the message.
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            dismiss();
            return;
        default:
            // Nothing below the alert takes keys while it is up.
            event->accept();
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor veil = palette().color(QPalette::Window);
        veil.setAlphaF(0.75f);
        painter.fillRect(rect(), veil);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(m_card->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5));
    }

    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    QWidget *m_card;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_ok;
};

} // namespace panel
