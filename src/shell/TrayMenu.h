// SPDX-License-Identifier: MIT
#pragma once

#include <QMenu>

class QAction;
class VireoVMController;

// The tray item's right-click menu: "Settings…", "Preferences…", the hypervisor
// application's entry named as the panel footer names it ("Open Parallels Desktop", left
// out where the backend has no application), "Quit VireoToolbar". Its entries are made
// once and only renamed or hidden as the backend changes.
class TrayMenu : public QMenu {
    Q_OBJECT
public:
    explicit TrayMenu(VireoVMController &controller, QWidget *parent = nullptr);

Q_SIGNALS:
    void settingsRequested();
    void preferencesRequested();
    void quitRequested();

private:
    void nameApplication();

    VireoVMController &m_vm;
    QAction *m_application = nullptr;
};
