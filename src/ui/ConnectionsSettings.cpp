// SPDX-License-Identifier: MIT
#include "ui/ConnectionsSettings.h"

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "hypervisor/LibvirtPlatform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kParallelsEntry = QStringLiteral("Parallels Desktop");

QToolButton *toolButton(const QString &objectName, const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // Never narrower than its label: where the line is short, the connection list gives way.
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return button;
}

QString shownEntry(const Connection &connection)
{
    if (!connection.isLibvirt() || connection.name == connection.describedAs())
        return connection.name;
    return QStringLiteral("%1 (%2)").arg(connection.name, connection.describedAs());
}

} // namespace

ConnectionsSettings::ConnectionsSettings(QWidget *parent) : QGroupBox(tr("Connections"), parent)
{
    setObjectName(QStringLiteral("connectionsSettings"));
    // Two lines: the list with the arrows that move the shown connection in it, and under
    // them what adds, removes and renames one. The group shares its row with Start-up, so a
    // single line would leave the list no width in longer languages.
    auto *lines = new QVBoxLayout(this);
    const QMargins margins = lines->contentsMargins();
    lines->setContentsMargins(margins.left(), 6, margins.right(), 6);
    lines->setSpacing(4);
    auto *listLine = new QHBoxLayout;
    listLine->setSpacing(2);
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("connectionList"));
    m_list->setAccessibleName(tr("Connections"));
    m_list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_list->setMinimumContentsLength(1);
    listLine->addWidget(m_list, 1);
    // Short labels; the tooltips and accessible names say what each does.
    m_add = toolButton(QStringLiteral("addConnection"), QStringLiteral("+"), tr("Add a connection"), this);
    m_remove = toolButton(QStringLiteral("removeConnection"), QStringLiteral("\u2212"),
                          tr("Remove this connection (its servers stay)"), this);
    m_rename = toolButton(QStringLiteral("renameConnection"), tr("Rename…"), tr("Rename this connection"), this);
    m_up = toolButton(QStringLiteral("moveConnectionUp"), QString(), tr("Move up"), this);
    m_up->setArrowType(Qt::UpArrow);
    m_down = toolButton(QStringLiteral("moveConnectionDown"), QString(), tr("Move down"), this);
    m_down->setArrowType(Qt::DownArrow);
    listLine->addWidget(m_up);
    listLine->addWidget(m_down);
    lines->addLayout(listLine);
    m_buttonLine = new QHBoxLayout;
    m_buttonLine->setSpacing(4);
    for (QToolButton *button : {m_add, m_remove, m_rename})
        m_buttonLine->addWidget(button);
    m_buttonLine->addStretch(1);
    lines->addLayout(m_buttonLine);

    connect(m_list, &QComboBox::currentIndexChanged, this, [this] {
        // A long name or URI is elided in the list's box; the whole entry is its tooltip.
        m_list->setToolTip(m_list->currentText());
        updateButtons();
    });
    connect(m_add, &QToolButton::clicked, this, [this] {
        AddDialog *dialog = makeAddDialog();
        connect(dialog, &QDialog::accepted, this, [this, dialog] { addConnection(dialog->connection()); });
        connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
        dialog->open();
    });
    connect(m_remove, &QToolButton::clicked, this, [this] { removeCurrent(); });
    connect(m_rename, &QToolButton::clicked, this, [this] {
        const int index = currentIndex();
        if (index < 0)
            return;
        auto *dialog = new QInputDialog(this);
        dialog->setObjectName(QStringLiteral("renameConnectionDialog"));
        dialog->setWindowTitle(tr("Rename Connection"));
        dialog->setLabelText(tr("Name of %1").arg(m_connections.at(index).describedAs()));
        dialog->setTextValue(m_connections.at(index).name);
        connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString &name) { renameCurrent(name); });
        connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
        dialog->open();
    });
    connect(m_up, &QToolButton::clicked, this, [this] { moveCurrent(-1); });
    connect(m_down, &QToolButton::clicked, this, [this] { moveCurrent(1); });
    updateButtons();
}

void ConnectionsSettings::setConnections(const ConnectionList &connections)
{
    if (connections == m_connections)
        return;
    // The connection shown stays shown where it is still listed.
    const int current = currentIndex();
    const QString shown = current >= 0 ? m_connections.at(current).identity() : QString();
    m_connections = connections;
    int index = 0;
    for (int i = 0; i < m_connections.size(); ++i) {
        if (m_connections.at(i).identity() == shown)
            index = i;
    }
    show(index);
}

void ConnectionsSettings::setParallelsAvailable(bool available) { m_parallelsAvailable = available; }
void ConnectionsSettings::setDetectedURIs(const QStringList &uris) { m_detected = uris; }

int ConnectionsSettings::currentIndex() const { return m_list->currentIndex(); }
void ConnectionsSettings::setCurrentIndex(int index) { m_list->setCurrentIndex(index); }

void ConnectionsSettings::show(int current)
{
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const Connection &connection : std::as_const(m_connections)) {
        m_list->addItem(shownEntry(connection));
        m_list->setItemData(m_list->count() - 1, connection.describedAs(), Qt::ToolTipRole);
    }
    m_list->setCurrentIndex(m_connections.isEmpty() ? -1 : std::clamp(current, 0, int(m_connections.size()) - 1));
    updateButtons();
}

void ConnectionsSettings::edited(int current)
{
    show(current);
    Q_EMIT connectionsEdited(m_connections);
}

void ConnectionsSettings::updateButtons()
{
    const int index = currentIndex();
    m_remove->setEnabled(index >= 0 && m_connections.size() > 1);
    m_rename->setEnabled(index >= 0);
    m_up->setEnabled(index > 0);
    m_down->setEnabled(index >= 0 && index + 1 < m_connections.size());
}

bool ConnectionsSettings::addConnection(const Connection &connection)
{
    for (int i = 0; i < m_connections.size(); ++i) {
        if (m_connections.at(i).sameAs(connection)) {
            setCurrentIndex(i); // listed already: shown, not added twice
            return false;
        }
    }
    m_connections.append(connection);
    edited(int(m_connections.size()) - 1);
    return true;
}

bool ConnectionsSettings::removeCurrent()
{
    const int index = currentIndex();
    if (index < 0 || m_connections.size() <= 1)
        return false;
    m_connections.removeAt(index);
    edited(index);
    return true;
}

bool ConnectionsSettings::renameCurrent(const QString &name)
{
    const int index = currentIndex();
    if (index < 0)
        return false;
    Connection &connection = m_connections[index];
    const QString wanted = name.trimmed().isEmpty() ? defaultConnectionName(connection) : name.trimmed();
    if (wanted == connection.name)
        return false;
    connection.name = wanted;
    edited(index);
    return true;
}

bool ConnectionsSettings::moveCurrent(int by)
{
    const int index = currentIndex();
    const int to = index + by;
    if (index < 0 || to < 0 || to >= m_connections.size())
        return false;
    m_connections.move(index, to);
    edited(to);
    return true;
}

ConnectionsSettings::AddDialog *ConnectionsSettings::makeAddDialog()
{
    bool parallelsListed = false;
    for (const Connection &connection : std::as_const(m_connections))
        parallelsListed = parallelsListed || !connection.isLibvirt();
    QStringList detected;
    for (const QString &uri : std::as_const(m_detected)) {
        bool listed = false;
        for (const Connection &connection : std::as_const(m_connections))
            listed = listed || connection.sameAs(Connection::libvirt(uri));
        if (!listed)
            detected << uri;
    }
    return new AddDialog(m_parallelsAvailable && !parallelsListed, detected, this);
}

ConnectionsSettings::AddDialog::AddDialog(bool offerParallels, const QStringList &detected, QWidget *parent)
    : QDialog(parent), m_offerParallels(offerParallels)
{
    setObjectName(QStringLiteral("addConnectionDialog"));
    setWindowTitle(tr("Add Connection"));
    setWindowModality(Qt::WindowModal);
    auto *form = new QFormLayout(this);
    m_uri = new QComboBox(this);
    m_uri->setObjectName(QStringLiteral("connectionURI"));
    m_uri->setEditable(true);
    m_uri->setInsertPolicy(QComboBox::NoInsert);
    m_uri->lineEdit()->setPlaceholderText(QStringLiteral("qemu+ssh://user@host/system"));
    m_uri->setMinimumContentsLength(32);
    if (offerParallels)
        m_uri->addItem(kParallelsEntry);
    m_uri->addItems(detected);
    m_uri->setCurrentIndex(-1);
    m_uri->setEditText(QString());
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("connectionName"));
    m_name->setPlaceholderText(tr("Name (empty: from the URI)"));
    form->addRow(tr("Connection"), m_uri);
    form->addRow(tr("Name"), m_name);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_addButton = buttons->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
    m_addButton->setObjectName(QStringLiteral("addConnectionButton"));
    m_addButton->setDefault(true);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An empty URI would be libvirt's default connection, which a list that names its
    // connections has no use for: Add waits for a URI.
    const auto update = [this] { m_addButton->setEnabled(!m_uri->currentText().trimmed().isEmpty()); };
    connect(m_uri, &QComboBox::editTextChanged, this, update);
    update();
}

Connection ConnectionsSettings::AddDialog::connection() const
{
    const QString text = m_uri->currentText().trimmed();
    if (m_offerParallels && text == kParallelsEntry)
        return Connection::parallels(m_name->text());
    return Connection::libvirt(text, m_name->text());
}

ConnectionsSettings *ConnectionsSettings::forController(VireoVMController &controller,
                                                        const std::shared_ptr<Preferences> &preferences,
                                                        QWidget *parent)
{
    auto *settings = new ConnectionsSettings(parent);
    settings->setConnections(controller.connections());
    settings->setParallelsAvailable(controller.backendFactory().prlctlFound());
    settings->setDetectedURIs(suggestedLibvirtURIs(controller.detectedLibvirtURIs()));
    controller.detectLibvirtConnections();
    QSpinBox *wait = nullptr;
    if (preferences) {
        wait = new QSpinBox(settings);
        wait->setObjectName(QStringLiteral("shutdownWait"));
        wait->setAccessibleName(tr("Wait for shutdown"));
        wait->setRange(Preferences::kMinShutdownWaitSeconds, Preferences::kMaxShutdownWaitSeconds);
        wait->setPrefix(tr("Wait "));
        wait->setSuffix(tr(" s"));
        wait->setToolTip(tr("Wait for shutdown: how long Stop and Restart wait for the guest before "
                            "they report that it did not comply"));
        wait->setValue(preferences->shutdownWaitSeconds());
        settings->m_buttonLine->addWidget(wait);
        connect(wait, &QSpinBox::valueChanged, settings, [preferences](int seconds) {
            if (seconds != preferences->shutdownWaitSeconds())
                preferences->setShutdownWaitSeconds(seconds);
        });
    }
    const auto showWait = [settings, wait] {
        if (!wait)
            return;
        bool libvirt = false;
        for (const Connection &connection : settings->connections())
            libvirt = libvirt || connection.isLibvirt();
        wait->setVisible(libvirt);
    };
    showWait();
    QPointer<VireoVMController> vm(&controller);
    connect(settings, &ConnectionsSettings::connectionsEdited, settings, [vm, showWait](const ConnectionList &list) {
        if (vm)
            vm->setConnections(list);
        showWait();
    });
    // What the controller settles on by itself (a first start, a choice made elsewhere).
    connect(&controller, &VireoVMController::changed, settings, [settings, vm, showWait] {
        if (!vm)
            return;
        settings->setDetectedURIs(suggestedLibvirtURIs(vm->detectedLibvirtURIs()));
        settings->setConnections(vm->connections());
        showWait();
    });
    return settings;
}
