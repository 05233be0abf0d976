// The baseline of the memory figure: about the least a Qt Widgets tray program can be.
// An icon in the tray and an event loop, nothing else.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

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
    tray.show();
    return QApplication::exec();
}
