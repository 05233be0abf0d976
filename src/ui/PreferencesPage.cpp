// SPDX-License-Identifier: MIT
#include "ui/PreferencesPage.h"

#include "app/Preferences.h"
#include "launchers/TerminalChoice.h"
#include "platform/Autostart.h"
#include "ui/ConnectionsSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QCheckBox *checkBox(const QString &name, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

} // namespace

PreferencesPage::LoginItem PreferencesPage::LoginItem::system()
{
    return {[] { return Autostart::isEnabled(); }, [](bool on) { return Autostart::setEnabled(on); }};
}

PreferencesPage::PreferencesPage(std::shared_ptr<Preferences> preferences, LoginItem loginItem,
                                 VireoVMController *hypervisor, QWidget *parent)
    : QWidget(parent), m_preferences(std::move(preferences)), m_loginItem(std::move(loginItem))
{
    setObjectName(QStringLiteral("preferencesPage"));
    // Shown as the settings window's second page, above a button bar that brings its own
    // spacing: no bottom margin, and tighter gaps than the server pane, so the groups fit
    // the window's fixed height. Start-up and Hypervisor share a row: neither needs more
    // than one line.
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 0);
    page->setSpacing(8);

    auto *notifications = new QGroupBox(tr("Notifications"), this);
    // An action's failure and success side by side, the outside change under them: two
    // lines, so the Connections group below has the height for its two.
    auto *notificationRows = new QGridLayout(notifications);
    m_failures = checkBox(QStringLiteral("notifyFailures"), tr("When an action fails"), notifications);
    m_successes = checkBox(QStringLiteral("notifyOwnSuccesses"), tr("When an action succeeds"), notifications);
    m_external = checkBox(QStringLiteral("notifyExternalChanges"),
                          tr("When a server's state changes outside VireoToolbar"), notifications);
    notificationRows->addWidget(m_failures, 0, 0);
    notificationRows->addWidget(m_successes, 0, 1);
    notificationRows->addWidget(m_external, 1, 0, 1, 2);
    page->addWidget(notifications);

    auto *startup = new QGroupBox(tr("Start-up"), this);
    auto *startupRows = new QVBoxLayout(startup);
    m_startAtLogin = checkBox(QStringLiteral("startAtLogin"), tr("Start VireoToolbar at login"), startup);
    m_loginError = new QLabel(startup);
    m_loginError->setObjectName(QStringLiteral("loginError"));
    m_loginError->setWordWrap(true);
    m_loginError->hide();
    startupRows->addWidget(m_startAtLogin);
    startupRows->addWidget(m_loginError);
    auto *startupRow = new QHBoxLayout;
    startupRow->setSpacing(8);
    startupRow->addWidget(startup);
    if (hypervisor) {
        // The connections take the width the single check box leaves.
        startupRow->addWidget(ConnectionsSettings::forController(*hypervisor, m_preferences, this), 1);
    }
    page->addLayout(startupRow);

    auto *terminal = new QGroupBox(tr("Terminal"), this);
    auto *terminalRows = new QFormLayout(terminal);
    m_terminal = new QComboBox(terminal);
    m_terminal->setObjectName(QStringLiteral("terminalChoice"));
    m_custom = new QLineEdit(terminal);
    m_custom->setObjectName(QStringLiteral("customTerminalCommand"));
    m_custom->setPlaceholderText(QStringLiteral("foot -e {script}"));
    m_custom->setToolTip(tr("Run without a shell, split into words as sh splits them (single and double "
                            "quotes group, a backslash escapes); {script} stands for the SSH script's path"));
    terminalRows->addRow(tr("Open SSH sessions in"), m_terminal);
    terminalRows->addRow(tr("Custom command"), m_custom);
    page->addWidget(terminal);
    page->addStretch(1);

    connect(m_failures, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_loading)
            m_preferences->setNotifyFailures(on);
    });
    connect(m_external, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_loading)
            m_preferences->setNotifyExternalChanges(on);
    });
    connect(m_successes, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_loading)
            m_preferences->setNotifyOwnSuccesses(on);
    });
    connect(m_startAtLogin, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading || !m_loginItem.setEnabled)
            return;
        const std::optional<QString> error = m_loginItem.setEnabled(on);
        m_loginError->setText(error ? tr("Could not change starting at login: %1").arg(*error) : QString());
        m_loginError->setVisible(error.has_value());
        // Show what is true now, whatever was asked for.
        m_loading = true;
        m_startAtLogin->setChecked(m_loginItem.isEnabled ? m_loginItem.isEnabled() : on);
        m_loading = false;
    });
    connect(m_terminal, &QComboBox::currentIndexChanged, this, [this] { terminalChosen(); });
    connect(m_custom, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_preferences->setCustomTerminalCommand(text); });

    reload();
}

void PreferencesPage::showEvent(QShowEvent *event)
{
    reload();
    QWidget::showEvent(event);
}

void PreferencesPage::reload()
{
    m_loading = true;
    m_failures->setChecked(m_preferences->notifyFailures());
    m_external->setChecked(m_preferences->notifyExternalChanges());
    m_successes->setChecked(m_preferences->notifyOwnSuccesses());
    m_startAtLogin->setChecked(m_loginItem.isEnabled && m_loginItem.isEnabled());

    const QString choice = m_preferences->terminal();
    m_terminal->clear();
    m_terminal->addItem(defaultTerminalLabel(), QString());
    for (const TerminalOption &option : installedTerminals())
        m_terminal->addItem(option.label, option.id);
    // A stored choice that is no longer installed stays visible, so it can be changed.
    if (!choice.isEmpty() && choice != Preferences::kCustomTerminal && m_terminal->findData(choice) < 0)
        m_terminal->addItem(tr("%1 (not found)").arg(choice), choice);
    m_terminal->addItem(tr("Custom command"), Preferences::kCustomTerminal);
    m_terminal->setCurrentIndex(std::max(0, m_terminal->findData(choice)));
    m_custom->setText(m_preferences->customTerminalCommand());
    m_custom->setEnabled(choice == Preferences::kCustomTerminal);
    m_loading = false;
}

void PreferencesPage::terminalChosen()
{
    const QString choice = m_terminal->currentData().toString();
    m_custom->setEnabled(choice == Preferences::kCustomTerminal);
    if (!m_loading)
        m_preferences->setTerminal(choice);
}
