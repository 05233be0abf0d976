// SPDX-License-Identifier: MIT
#include "ui/ServerEditor.h"

#include "ui/Accessibility.h"
#include "ui/EditorFields.h"
#include "ui/panel/PanelWidgets.h"

#include <algorithm>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kEditorWidth = 470;
constexpr int kInset = 20;
constexpr int kSpacing = 14;
} // namespace

ServerEditor::ServerEditor(ServerDefinition server, bool isNew, const QString &vmNameLabel, QWidget *parent)
    : QDialog(parent), m_server(std::move(server)), m_isNew(isNew)
{
    setWindowFlag(Qt::Sheet);
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("serverEditor"));
    const QString title = m_isNew ? tr("Add Server") : tr("Edit Server");
    setWindowTitle(title);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(kSpacing);

    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("editorTitle"));
    titleLabel->setFont(panel::secondTitleFont(titleLabel->font()));
    stack->addWidget(titleLabel, 0, Qt::AlignLeft);

    auto *form = new QFormLayout;
    m_form = form;
    form->setObjectName(QStringLiteral("editorForm"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stack->addLayout(form);

    // Text fields write into the working copy on every change, exactly as typed.
    auto *nameField = addTextField(QStringLiteral("nameField"), m_server.name);
    connect(nameField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_server.name = text;
        updateSaveButton();
    });
    form->addRow(tr("Display name"), nameField);

    auto *vmNameField = addTextField(QStringLiteral("vmNameField"), m_server.vmName);
    connect(vmNameField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_server.vmName = text;
        updateSaveButton();
    });
    form->addRow(vmNameLabel, vmNameField);

    auto *hostField = addTextField(QStringLiteral("hostField"), m_server.host);
    connect(hostField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_server.host = text;
        updateSaveButton();
    });
    form->addRow(tr("IP address / host"), hostField);

    auto *userField = addTextField(QStringLiteral("sshUserField"), m_server.sshUser);
    connect(userField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_server.sshUser = text;
        updateSaveButton();
    });
    form->addRow(tr("SSH user"), userField);

    // The port takes over every change that parses; text that does not parse leaves
    // it as it was, and leaving the field shows the port that is actually held.
    m_portField = addTextField(QStringLiteral("sshPortField"), sshPortText(m_server.sshPort));
    connect(m_portField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_server.sshPort = sshPortAfterEdit(m_server.sshPort, text);
        updateSaveButton();
    });
    connect(m_portField, &QLineEdit::editingFinished, this, [this] {
        const QString shown = sshPortText(m_server.sshPort);
        if (m_portField->text() != shown)
            m_portField->setText(shown);
    });
    form->addRow(tr("SSH port"), m_portField);

    auto *identityField = addTextField(QStringLiteral("sshIdentityFileField"), m_server.sshIdentityFile);
    identityField->setPlaceholderText(QStringLiteral("~/.ssh/id_ed25519"));
    connect(identityField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_server.sshIdentityFile = text;
        updateSaveButton();
    });
    form->addRow(tr("SSH identity file (optional)"), identityField);

    // The typed text stays as it is; the stored value follows the strict parse.
    auto *mailpitField = addTextField(QStringLiteral("mailpitPortField"), mailpitPortText(m_server.mailpitPort));
    connect(mailpitField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_server.mailpitPort = parseMailpitPortText(text);
        updateSaveButton();
    });
    form->addRow(tr("Mailpit port (optional)"), mailpitField);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Return always means "Save", whichever button has the focus.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Escape cancels and Return saves (while it can) as in any dialog; Alt+C and Alt+S too.
    accessibility::addKeys(m_cancelButton, {QKeySequence(Qt::ALT | Qt::Key_C)});
    buttons->addWidget(m_cancelButton);
    m_saveButton = new QPushButton(tr("Save"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setAutoDefault(false);
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &ServerEditor::save);
    accessibility::addKeys(m_saveButton, {QKeySequence(Qt::ALT | Qt::Key_S)});
    buttons->addWidget(m_saveButton);
    stack->addLayout(buttons);

    updateSaveButton();

    setFixedWidth(kEditorWidth);
    setFixedHeight(sizeHint().height());
}

ServerEditor::~ServerEditor() = default;

void ServerEditor::setConnectionChoice(const QStringList &names, int current)
{
    if (names.size() < 2) {
        if (m_connection) {
            m_form->removeRow(m_connection);
            m_connection = nullptr;
            layout()->activate();
            setFixedHeight(sizeHint().height());
        }
        return;
    }
    if (!m_connection) {
        m_connection = new QComboBox(this);
        m_connection->setObjectName(QStringLiteral("connectionField"));
        m_form->addRow(tr("Connection"), m_connection);
    }
    m_connection->clear();
    m_connection->addItems(names);
    m_connection->setCurrentIndex(std::clamp(current, 0, int(names.size()) - 1));
    m_connectionGiven = m_connection->currentIndex();
    layout()->activate();
    setFixedHeight(sizeHint().height());
}

int ServerEditor::connectionChoice() const { return m_connection ? m_connection->currentIndex() : -1; }

QLineEdit *ServerEditor::addTextField(const QString &objectName, const QString &text)
{
    auto *field = new QLineEdit(text, this);
    field->setObjectName(objectName);
    return field;
}

void ServerEditor::updateSaveButton() { m_saveButton->setEnabled(canSaveServer(m_server)); }

void ServerEditor::save()
{
    // The button is the only way here, but a click that raced a last edit must still
    // obey the rule.
    if (!canSaveServer(m_server))
        return;
    // Hand back a copy: a receiver may close or delete this editor.
    const ServerDefinition result = m_server;
    const bool isNew = m_isNew;
    QPointer<ServerEditor> self(this);
    Q_EMIT saved(result, isNew);
    if (self)
        accept();
}
