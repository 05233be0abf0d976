// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class Preferences;
class QWidget;
class ServerMenus;
class SettingsView;
class VireoVMController;

// The settings window: made the first time it is opened, with the Preferences page and
// the server list's menus, and brought forward when it is open already.
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    SettingsWindow(VireoVMController &controller, std::shared_ptr<Preferences> preferences, ServerMenus &menus,
                   QObject *parent = nullptr);
    ~SettingsWindow() override;

    // Shows the window on its servers page, or on its Preferences page.
    void open(bool preferencesPage);
    QWidget *window() const { return m_window.get(); }
    SettingsView *view() const { return m_view; }

private:
    VireoVMController &m_vm;
    std::shared_ptr<Preferences> m_preferences;
    ServerMenus &m_menus;
    std::unique_ptr<QWidget> m_window;
    SettingsView *m_view = nullptr; // in m_window
};
