// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/CredentialPrompt.h"

#include <QDialog>

#include <memory>

class QLineEdit;

// A small window for one credential request: the connection, one field per question
// (secret ones typed unseen), Connect and Cancel. Not modal: the program goes on while it
// is open. It closes by itself when the connection stops waiting.
class CredentialDialog : public QDialog {
    Q_OBJECT
public:
    explicit CredentialDialog(std::shared_ptr<CredentialRequest> request, QWidget *parent = nullptr);

    // Fills the fields (tests, automation) and answers as Connect would.
    void submit();

private:
    std::shared_ptr<CredentialRequest> m_request;
    QList<QLineEdit *> m_fields;
};

// Shows every request in a CredentialDialog of its own.
class DialogCredentialProvider : public CredentialProvider {
public:
    void ask(std::shared_ptr<CredentialRequest> request) override;
};
