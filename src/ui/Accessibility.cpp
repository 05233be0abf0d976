// SPDX-License-Identifier: MIT
#include "ui/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QLayout>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

namespace accessibility {

namespace {

// The windows the application lists: Qt's choice (every top-level window but popups and
// the desktop) and the popups that are open.
QObjectList windowObjects()
{
    QObjectList list;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (window->type() == Qt::Desktop || (window->type() == Qt::Popup && !window->isVisible()))
            continue;
        if (QAccessibleInterface *root = window->accessibleRoot()) {
            if (root->object())
                list.append(root->object());
        }
    }
    return list;
}

class ApplicationInterface : public QAccessibleApplication {
public:
    int childCount() const override { return int(windowObjects().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(windowObjects().indexOf(child->object())) : -1;
    }
    QAccessibleInterface *child(int index) const override
    {
        const QObjectList windows = windowObjects();
        if (index < 0 || index >= windows.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(windows.at(index));
    }
};

// The widgets of a row button that are children in the tree: its expand controls.
QWidgetList expandControls(const QWidget *row)
{
    QWidgetList controls;
    for (QWidget *child : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->property(kExpandControlProperty).toBool() && !child->isHidden())
            controls.append(child);
    }
    return controls;
}

class RowButtonInterface : public QAccessibleWidget {
public:
    explicit RowButtonInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const QVariant expanded = widget()->property(kExpandedProperty);
        if (expanded.isValid()) {
            state.expandable = true;
            state.expanded = expanded.toBool();
            state.collapsed = !expanded.toBool();
        }
        return state;
    }

    int childCount() const override { return int(expandControls(widget()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QWidgetList controls = expandControls(widget());
        if (index < 0 || index >= controls.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(controls.at(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(expandControls(widget()).indexOf(static_cast<QWidget *>(child->object())));
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (QWidget *control : expandControls(widget())) {
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control)) {
                if (iface->rect().contains(x, y))
                    return iface;
            }
        }
        return nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction()) {
            if (auto *button = qobject_cast<QAbstractButton *>(widget()); button && button->isEnabled())
                button->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

class ExpandControlInterface : public QAccessibleWidget {
public:
    explicit ExpandControlInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction())
            return;
        if (auto *row = qobject_cast<QAbstractButton *>(widget()->parentWidget()); row && row->isEnabled())
            row->click();
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (object == qApp && className == QLatin1String("QApplication"))
        return new ApplicationInterface;
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("panel::RowButton"))
        return new RowButtonInterface(widget);
    if (widget->property(kExpandControlProperty).toBool() && object->metaObject()->className() == className)
        return new ExpandControlInterface(widget);
    if (className == QLatin1String("QWidget") && object->metaObject() == &QWidget::staticMetaObject &&
        widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
    // The application's interface may have been made already (the AT-SPI bridge asks for
    // it as it registers): it is made again, by the factory, the next time it is asked for.
    if (qApp) {
        QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
        if (app && !dynamic_cast<ApplicationInterface *>(app))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
    }
}

void addKeys(QAbstractButton *button, const QList<QKeySequence> &keys)
{
    for (const QKeySequence &key : keys) {
        if (key.isEmpty())
            continue;
        auto *shortcut = new QShortcut(key, button);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
    }
}

QString symbolWords(const QString &symbol)
{
    static const QHash<QString, const char *> words{
        {QStringLiteral("server.rack"), QT_TRANSLATE_NOOP("Accessibility", "Servers")},
        {QStringLiteral("chevron.down"), QT_TRANSLATE_NOOP("Accessibility", "Expanded")},
        {QStringLiteral("chevron.right"), QT_TRANSLATE_NOOP("Accessibility", "Collapsed")},
        {QStringLiteral("play.fill"), QT_TRANSLATE_NOOP("Accessibility", "Start")},
        {QStringLiteral("stop.fill"), QT_TRANSLATE_NOOP("Accessibility", "Stop")},
        {QStringLiteral("arrow.clockwise"), QT_TRANSLATE_NOOP("Accessibility", "Refresh")},
        {QStringLiteral("exclamationmark.triangle"), QT_TRANSLATE_NOOP("Accessibility", "Warning")},
        {QStringLiteral("terminal"), QT_TRANSLATE_NOOP("Accessibility", "Terminal")},
        {QStringLiteral("envelope"), QT_TRANSLATE_NOOP("Accessibility", "Mail")},
        {QStringLiteral("desktopcomputer"), QT_TRANSLATE_NOOP("Accessibility", "Computer")},
        {QStringLiteral("plus.circle.fill"), QT_TRANSLATE_NOOP("Accessibility", "Add")},
        {QStringLiteral("macwindow"), QT_TRANSLATE_NOOP("Accessibility", "Window")},
        {QStringLiteral("gearshape"), QT_TRANSLATE_NOOP("Accessibility", "Settings")},
        {QStringLiteral("xmark"), QT_TRANSLATE_NOOP("Accessibility", "Quit")},
        {QStringLiteral("plus"), QT_TRANSLATE_NOOP("Accessibility", "Add")},
        {QStringLiteral("power"), QT_TRANSLATE_NOOP("Accessibility", "Power")},
        {QStringLiteral("pause.circle"), QT_TRANSLATE_NOOP("Accessibility", "Suspended")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QT_TRANSLATE_NOOP("Accessibility", "Restart")},
    };
    const char *word = words.value(symbol);
    return word ? QCoreApplication::translate("Accessibility", word) : QString();
}

} // namespace accessibility
