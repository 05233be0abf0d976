// SPDX-License-Identifier: MIT
#pragma once

#include "model/ServerDefinition.h"

#include <QDialog>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

// The sheet in which a server is added or changed. It edits its own working copy of the
// record; only "Save" hands that copy back, as the signal saved, and then closes the
// sheet. "Cancel", Escape and closing the window drop the copy. It never touches the
// controller: what happens to the list is the caller's business.
//
// It is a window-modal sheet over its parent's window. Show it with open() or show();
// it runs no event loop of its own.
class ServerEditor : public QDialog {
    Q_OBJECT
public:
    // vmNameLabel: the backend's label of the VM name field ("Parallels VM name", …).
    ServerEditor(ServerDefinition server, bool isNew, const QString &vmNameLabel, QWidget *parent = nullptr);
    ~ServerEditor() override;

    // The working copy as the form has changed it so far.
    const ServerDefinition &server() const { return m_server; }
    bool isNew() const { return m_isNew; }

    // Where there is more than one connection: a "Connection" row ("connectionField") to
    // pick the one the server belongs to, among names, current first shown. With one
    // connection or none there is no row.
    void setConnectionChoice(const QStringList &names, int current);
    // The position picked in that row; -1 where there is none.
    int connectionChoice() const;
    // Whether the user picked another connection than the one the row started on.
    bool connectionChanged() const { return m_connection && connectionChoice() != m_connectionGiven; }

    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

Q_SIGNALS:
    // "Save" with a record that may be saved; the sheet closes after it.
    void saved(const ServerDefinition &server, bool isNew);

private:
    QLineEdit *addTextField(const QString &objectName, const QString &text);
    void updateSaveButton();
    void save();

    ServerDefinition m_server;
    const bool m_isNew;

    QFormLayout *m_form = nullptr;
    QComboBox *m_connection = nullptr;
    int m_connectionGiven = -1;
    QLineEdit *m_portField = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
