// SPDX-License-Identifier: MIT
// The baseline of the memory figure: about the least a Qt Widgets tray program can be.
// An icon in the tray and an event loop, nothing else.
//
// Built a second time as minimal_window_tray (MINIMAL_WITH_WINDOW): the same program whose
// icon, when clicked, drops a small popup with two lines of text and a button, as a tray
// panel does. It tells what showing any first window costs a Qt program.
#include "../src/shell/ShowProbe.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(52, 199, 89));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(4, 4, 14, 14));
    }
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip(QStringLiteral("minimal tray"));
#ifdef MINIMAL_WITH_WINDOW
    QWidget popup(nullptr, Qt::Popup);
    auto *layout = new QVBoxLayout(&popup);
    auto *title = new QLabel(QStringLiteral("Servers"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Web server: running")));
    layout->addWidget(new QPushButton(QStringLiteral("Stop")));
    QObject::connect(&tray, &QSystemTrayIcon::activated, &popup, [&] {
        const QRect icon = tray.geometry();
        popup.move(icon.isValid() ? icon.bottomLeft() : QPoint(100, 100));
        showprobe::start(&popup);
        popup.show();
    });
#endif
    tray.show();
    return QApplication::exec();
}
