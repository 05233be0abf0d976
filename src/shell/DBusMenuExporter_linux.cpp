// SPDX-License-Identifier: MIT
#include "shell/DBusMenuExporter_linux.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &layout)
{
    arg.beginStructure();
    arg << layout.id << layout.properties;
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayout &child : layout.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &layout)
{
    arg.beginStructure();
    arg >> layout.id >> layout.properties;
    layout.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        layout.children.append(qdbus_cast<DBusMenuLayout>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItem &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItem &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

void DBusMenuExporter::registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<QList<DBusMenuItem>>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<QList<DBusMenuEvent>>();
        return true;
    }();
    Q_UNUSED(done);
}

DBusMenuExporter::DBusMenuExporter(QObject *parent) : QObject(parent) { registerTypes(); }

DBusMenuExporter::~DBusMenuExporter() = default;

void DBusMenuExporter::setMenu(QMenu *menu)
{
    for (const QPointer<QMenu> &watched : std::as_const(m_watched))
        if (watched)
            watched->removeEventFilter(this);
    m_watched.clear();
    m_menu = menu;
    if (menu)
        watch(menu);
    announce();
}

void DBusMenuExporter::watch(QMenu *menu)
{
    if (m_watched.contains(menu))
        return;
    m_watched.append(menu);
    menu->installEventFilter(this);
}

QString DBusMenuExporter::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

QString DBusMenuExporter::labelFor(const QString &text)
{
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&') {
            // "&&" is a literal ampersand; "&x" marks x as the mnemonic.
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            } else {
                label += u'_';
            }
        } else if (c == u'_') {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

int DBusMenuExporter::idFor(QAction *action)
{
    const auto it = m_ids.constFind(action);
    if (it != m_ids.cend())
        return it.value();
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
    });
    return id;
}

QMenu *DBusMenuExporter::menuFor(int id) const
{
    if (id == 0)
        return m_menu;
    const QPointer<QAction> action = m_actions.value(id);
    return action ? action->menu() : nullptr;
}

QVariantMap DBusMenuExporter::propertiesOf(QAction *action, const QStringList &names) const
{
    // Only what differs from dbusmenu's defaults (enabled, visible, a plain entry).
    QVariantMap all;
    if (action->isSeparator()) {
        all.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        all.insert(QStringLiteral("label"), labelFor(action->text()));
        if (!action->icon().name().isEmpty())
            all.insert(QStringLiteral("icon-name"), action->icon().name());
        if (action->isCheckable()) {
            all.insert(QStringLiteral("toggle-type"), action->actionGroup() && action->actionGroup()->isExclusive()
                                                          ? QStringLiteral("radio")
                                                          : QStringLiteral("checkmark"));
            all.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
        if (action->menu())
            all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    if (!action->isEnabled())
        all.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        all.insert(QStringLiteral("visible"), false);
    if (names.isEmpty())
        return all;
    QVariantMap asked;
    for (const QString &name : names)
        if (all.contains(name))
            asked.insert(name, all.value(name));
    return asked;
}

DBusMenuLayout DBusMenuExporter::layoutOf(int id, QMenu *menu, int depth, const QStringList &names)
{
    DBusMenuLayout layout;
    layout.id = id;
    if (id == 0) {
        layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (const QPointer<QAction> action = m_actions.value(id)) {
        layout.properties = propertiesOf(action, names);
    }
    if (!menu || depth == 0)
        return layout;
    watch(menu);
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        const int childId = idFor(action);
        layout.children.append(layoutOf(childId, action->menu(), depth < 0 ? -1 : depth - 1, names));
    }
    return layout;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayout &layout)
{
    layout = layoutOf(parentId, menuFor(parentId), recursionDepth, propertyNames);
    return m_revision;
}

QList<DBusMenuItem> DBusMenuExporter::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
{
    QList<DBusMenuItem> items;
    for (int id : ids) {
        if (id == 0) {
            items.append({0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}});
        } else if (const QPointer<QAction> action = m_actions.value(id)) {
            items.append({id, propertiesOf(action, propertyNames)});
        }
    }
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name)
{
    const QPointer<QAction> action = m_actions.value(id);
    return QDBusVariant(action ? propertiesOf(action, {name}).value(name) : QVariant());
}

void DBusMenuExporter::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    const QPointer<QAction> action = m_actions.value(id);
    if (!action || eventId != QLatin1String("clicked") || !action->isEnabled() || action->menu())
        return;
    // After the reply has gone: what the entry does may open a window or quit.
    QTimer::singleShot(0, action, [action] {
        if (action)
            action->trigger();
    });
}

QList<int> DBusMenuExporter::EventGroup(const QList<DBusMenuEvent> &events)
{
    QList<int> unknown;
    for (const DBusMenuEvent &event : events) {
        if (!m_actions.value(event.id))
            unknown.append(event.id);
        else
            Event(event.id, event.eventId, event.data, event.timestamp);
    }
    return unknown;
}

bool DBusMenuExporter::AboutToShow(int id)
{
    if (QMenu *menu = menuFor(id))
        Q_EMIT menu->aboutToShow();
    return false; // the layout was announced already when it changed
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    for (int id : ids) {
        if (id != 0 && !m_actions.value(id))
            idErrors.append(id);
        else
            AboutToShow(id);
    }
    return {};
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        if (m_watched.contains(qobject_cast<QMenu *>(watched)))
            announce();
        break;
    default:
        break;
    }
    return false;
}

void DBusMenuExporter::announce()
{
    // One announcement for the changes of one turn of the event loop.
    if (m_announcing)
        return;
    m_announcing = true;
    QTimer::singleShot(0, this, [this] {
        m_announcing = false;
        ++m_revision;
        Q_EMIT LayoutUpdated(m_revision, 0);
    });
}
