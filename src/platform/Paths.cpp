#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString dataFolder()
{
    // The application data location spelt out with our own names, so the folder is the
    // same whether or not the application object has been given them yet.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/VireoToolbar/VireoToolbar");
}

QString privateRuntimeFolder()
{
#ifdef Q_OS_MACOS
    // $TMPDIR on macOS is a per-user folder (/var/folders/…), readable by its owner only.
    return QDir::tempPath();
#else
    // XDG_RUNTIME_DIR. Qt hands it out only when it is ours with mode 0700, and otherwise
    // (or when it is unset) makes a private /tmp/runtime-$USER — unlike /tmp itself,
    // which every user can write.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

} // namespace Paths
