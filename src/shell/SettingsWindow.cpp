// SPDX-License-Identifier: MIT
#include "shell/SettingsWindow.h"

#include "app/VireoVMController.h"
#include "ui/PreferencesPage.h"
#include "ui/ServerContextMenu.h"
#include "ui/SettingsView.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

// Builds the settings window on the first open() and keeps it, so a later call only switches the
// page and brings it forward. The constructor stores references to the controller and the menus,
// which must outlive this object.
SettingsWindow::SettingsWindow(VireoVMController &controller, std::shared_ptr<Preferences> preferences,
                               ServerMenus &menus, QObject *parent)
    : QObject(parent), m_vm(controller), m_preferences(std::move(preferences)), m_menus(menus)
{
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::open(bool preferencesPage)
{
    // Everything inside runs once; m_view points into m_window, so the two are set together and
    // the page calls below can count on m_view.
    if (!m_window) {
        m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
        m_window->setWindowTitle(QCoreApplication::translate("SettingsWindow", "VireoToolbar Settings"));
        m_window->setObjectName(QStringLiteral("vireoSettings"));
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new SettingsView(m_vm, m_window.get());
        m_view->setPreferencesPage(new PreferencesPage(m_preferences, PreferencesPage::LoginItem::system(), &m_vm));
        layout->addWidget(m_view);
        m_menus.attach(m_view);
    }
    if (preferencesPage)
        m_view->showPreferences();
    else
        m_view->showServers();
    m_window->show();
    // show() does nothing for a window already visible, so raising and activating is what brings
    // an open one back.
    m_window->raise();
    m_window->activateWindow();
}
