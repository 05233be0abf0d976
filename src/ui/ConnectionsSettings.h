// SPDX-License-Identifier: MIT
#pragma once

#include "app/Connections.h"

#include <QDialog>
#include <QGroupBox>

#include <memory>

class Preferences;
class VireoVMController;
class QComboBox;
class QHBoxLayout;
class QSpinBox;
class QLineEdit;
class QPushButton;
class QToolButton;

// The "Connections" group of the Preferences page: the hypervisor connections the
// program follows, in the panel's order: a drop-down of the connections (the one acted
// on) with the two arrows that move the shown connection up and down the list, and under
// it Add…, Remove and Rename….
//
// It holds the list it shows; every change the user makes comes out as
// connectionsEdited() with the whole new list, and setConnections() shows another one
// (the stored list, or one changed elsewhere). The last connection cannot be removed.
// A libvirt URI that is listed already is not added again; Parallels Desktop is offered
// in Add… where it is available and not listed.
//
// Object names: "connectionsSettings" (the group), "connectionList" (the drop-down),
// "addConnection", "removeConnection", "renameConnection", "moveConnectionUp",
// "moveConnectionDown".
class ConnectionsSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit ConnectionsSettings(QWidget *parent = nullptr);

    const ConnectionList &connections() const { return m_connections; }
    void setConnections(const ConnectionList &connections);
    // Whether Add… offers Parallels Desktop (prlctl is installed).
    void setParallelsAvailable(bool available);
    // libvirt connections found on this machine, offered in Add…'s URI field.
    void setDetectedURIs(const QStringList &uris);

    int currentIndex() const;
    void setCurrentIndex(int index);

    // What the buttons do, for the current connection. Each returns whether the list
    // changed (and then connectionsEdited() was emitted).
    bool addConnection(const Connection &connection);
    bool removeCurrent();
    bool renameCurrent(const QString &name);
    bool moveCurrent(int by);

    // The dialog Add… opens (not shown); tests fill it in.
    class AddDialog;
    AddDialog *makeAddDialog();

    // The group as the Preferences page has it: showing the controller's connections and
    // handing every change to it, offering Parallels Desktop where prlctl is found and the
    // libvirt connections found on this machine; with preferences, also the Wait for
    // shutdown of libvirt's Stop and Restart ("shutdownWait", shown while any connection
    // is libvirt's), at the end of the buttons' line.
    static ConnectionsSettings *forController(VireoVMController &controller,
                                              const std::shared_ptr<Preferences> &preferences,
                                              QWidget *parent = nullptr);

Q_SIGNALS:
    void connectionsEdited(const ConnectionList &connections);

private:
    void show(int current);
    void edited(int current);
    void updateButtons();

    ConnectionList m_connections;
    bool m_parallelsAvailable = false;
    QStringList m_detected;
    QComboBox *m_list = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_remove = nullptr;
    QToolButton *m_rename = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    QHBoxLayout *m_buttonLine = nullptr;
};

// Add…: a libvirt URI (an editable drop-down holding the connections found, and Parallels
// Desktop where it is offered) and a name (empty: the connection's default name).
// Object names: "connectionURI", "connectionName", "addConnectionButton".
class ConnectionsSettings::AddDialog : public QDialog {
    Q_OBJECT
public:
    AddDialog(bool offerParallels, const QStringList &detected, QWidget *parent = nullptr);
    // The connection the fields describe.
    Connection connection() const;
    QComboBox *uriField() const { return m_uri; }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *addButton() const { return m_addButton; }

private:
    QComboBox *m_uri = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_addButton = nullptr;
    bool m_offerParallels = false;
};
