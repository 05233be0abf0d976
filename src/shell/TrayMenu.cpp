// SPDX-License-Identifier: MIT
#include "shell/TrayMenu.h"

#include "app/VireoVMController.h"

#include <QAction>

TrayMenu::TrayMenu(VireoVMController &controller, QWidget *parent) : QMenu(parent), m_vm(controller)
{
    setObjectName(QStringLiteral("trayMenu"));
    QAction *settings = addAction(tr("Settings\u2026"));
    QAction *preferences = addAction(tr("Preferences\u2026"));
    m_application = addAction(tr("Open Parallels Desktop"));
    addSeparator();
    QAction *quit = addAction(tr("Quit VireoToolbar"));
    connect(settings, &QAction::triggered, this, &TrayMenu::settingsRequested);
    connect(preferences, &QAction::triggered, this, &TrayMenu::preferencesRequested);
    connect(m_application, &QAction::triggered, this, [this] { m_vm.openParallelsDesktop(); });
    connect(quit, &QAction::triggered, this, &TrayMenu::quitRequested);
    nameApplication();
    connect(&m_vm, &VireoVMController::changed, this, &TrayMenu::nameApplication);
}

void TrayMenu::nameApplication()
{
    // Named after the active backend's application, as the panel's footer is.
    const QString label = m_vm.backendTexts().applicationLabel;
    if (m_application->text() != label)
        m_application->setText(label);
    m_application->setVisible(m_vm.hasHypervisorApplication());
}
