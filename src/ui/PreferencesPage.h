// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Preferences;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class VireoVMController;

// The settings window's Preferences page: notifications, starting at login, the hypervisor
// (given a controller to switch) and the terminal for SSH sessions. Every change is stored
// at once; the page reads the stored choices, the installed terminals and the real
// login-item state each time it is shown.
//
// Object names: "notifyFailures", "notifyExternalChanges", "notifyOwnSuccesses",
// "startAtLogin", "loginError", "terminalChoice", "customTerminalCommand"; the Connections
// group's are those of ConnectionsSettings.
class PreferencesPage : public QWidget {
    Q_OBJECT
public:
    // The login item, behind a seam so tests never touch the user's session.
    struct LoginItem {
        std::function<bool()> isEnabled;
        std::function<std::optional<QString>(bool)> setEnabled;
        static LoginItem system();
    };

    // Without a controller the page has no Connections group.
    PreferencesPage(std::shared_ptr<Preferences> preferences, LoginItem loginItem = LoginItem::system(),
                    VireoVMController *hypervisor = nullptr, QWidget *parent = nullptr);

    // Reads everything afresh (also done on every show).
    void reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void terminalChosen();

    std::shared_ptr<Preferences> m_preferences;
    LoginItem m_loginItem;
    bool m_loading = false;

    QCheckBox *m_failures = nullptr;
    QCheckBox *m_external = nullptr;
    QCheckBox *m_successes = nullptr;
    QCheckBox *m_startAtLogin = nullptr;
    QLabel *m_loginError = nullptr;
    QComboBox *m_terminal = nullptr;
    QLineEdit *m_custom = nullptr;
};
