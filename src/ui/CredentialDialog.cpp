// SPDX-License-Identifier: MIT
#include "ui/CredentialDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CredentialDialog::CredentialDialog(std::shared_ptr<CredentialRequest> request, QWidget *parent)
    : QDialog(parent), m_request(std::move(request))
{
    setObjectName(QStringLiteral("credentialDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString connection =
        m_request->connection().isEmpty() ? tr("libvirt's default connection") : m_request->connection();
    setWindowTitle(tr("Connect to %1").arg(connection));

    auto *stack = new QVBoxLayout(this);
    auto *heading = new QLabel(tr("libvirt asks for credentials to open %1.").arg(connection), this);
    heading->setObjectName(QStringLiteral("credentialHeading"));
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);
    stack->addWidget(heading);

    auto *form = new QFormLayout;
    for (qsizetype i = 0; i < m_request->questions().size(); ++i) {
        const CredentialQuestion &question = m_request->questions().at(i);
        auto *field = new QLineEdit(question.defaultAnswer, this);
        field->setObjectName(QStringLiteral("credential%1").arg(i));
        field->setEchoMode(question.secret ? QLineEdit::Password : QLineEdit::Normal);
        auto *label = new QLabel(question.prompt, this);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(field);
        form->addRow(label, field);
        m_fields.append(field);
    }
    stack->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *connect = buttons->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
    connect->setDefault(true);
    stack->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &CredentialDialog::submit);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Closed any way but Connect: declined. A request already settled ignores it.
    QObject::connect(this, &QDialog::rejected, this, [this] { m_request->decline(); });
    QObject::connect(m_request.get(), &CredentialRequest::withdrawn, this, &QDialog::reject);
}

void CredentialDialog::submit()
{
    QStringList answers;
    for (QLineEdit *field : std::as_const(m_fields)) {
        answers.append(field->text());
        field->clear();
    }
    m_request->answer(answers);
    accept();
}

void DialogCredentialProvider::ask(std::shared_ptr<CredentialRequest> request)
{
    auto *dialog = new CredentialDialog(std::move(request));
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
