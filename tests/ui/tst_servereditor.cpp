// SPDX-License-Identifier: MIT
#include "ui/ServerEditor.h"

#include "hypervisor/parallels/ParallelsBackend.h"
#include "ui/EditorFields.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
struct SaveRecord {
    int calls = 0;
    ServerDefinition server;
    bool isNew = false;
};

const QStringList kLabels = {
    QStringLiteral("Display name"),
    QStringLiteral("Parallels VM name"),
    QStringLiteral("IP address / host"),
    QStringLiteral("SSH user"),
    QStringLiteral("SSH port"),
    QStringLiteral("SSH identity file (optional)"),
    QStringLiteral("Mailpit port (optional)"),
};

ServerDefinition existingServer()
{
    return ServerDefinition(QUuid::createUuid(), QStringLiteral("Web"), QStringLiteral("web-vm"),
                            QStringLiteral("{ABCDEF01-2345-6789-ABCD-EF0123456789}"), QStringLiteral("10.0.0.2"),
                            QStringLiteral("deploy"), 2222, QStringLiteral("~/.ssh/web"), std::optional<qint64>(8025));
}

ServerDefinition newRecord()
{
    return ServerDefinition(QUuid::createUuid(), QStringLiteral("New Server"), QString(), std::nullopt, QString(),
                            QStringLiteral("sysadmin"), 22, QString(), std::nullopt);
}
} // namespace

// Holds a parent window and an editor opened over it, the way the settings window does.
class EditorHarness {
public:
    EditorHarness(const ServerDefinition &server, bool isNew)
    {
        window = std::make_unique<QWidget>();
        window->resize(650, 380);
        window->show();
        auto saved = record;
        editor = new ServerEditor(server, isNew, ParallelsBackend().texts().vmNameLabel, window.get());
        QObject::connect(editor, &ServerEditor::saved, [saved](const ServerDefinition &s, bool n) {
            ++saved->calls;
            saved->server = s;
            saved->isNew = n;
        });
        editor->open();
    }

    QLineEdit *field(const QString &name) const { return editor->findChild<QLineEdit *>(name); }

    std::shared_ptr<SaveRecord> record = std::make_shared<SaveRecord>();
    std::unique_ptr<QWidget> window;
    ServerEditor *editor = nullptr;
};

class TestServerEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    // The second title: 17 points next to 13-point body text, semibold; the settings
    // window's detail title is the same style.
    void titleIsTheSecondTitleStyle()
    {
        EditorHarness h(ServerDefinition{}, true);
        auto *title = h.editor->findChild<QLabel *>(QStringLiteral("editorTitle"));
        QVERIFY(title);
        QCOMPARE(title->font().weight(), QFont::DemiBold);
        QVERIFY(std::abs(title->font().pointSizeF() / h.editor->font().pointSizeF() - 17.0 / 13.0) < 0.01);
    }

    void sheetOverItsWindow();
    void layout_data();
    void layout();
    void fieldsShowTheRecord_data();
    void fieldsShowTheRecord();
    void saveFollowsEdits_data();
    void saveFollowsEdits();
    void textIsTakenUntrimmed();
    void portFieldUsesLocale_data();
    void portFieldUsesLocale();
    void unparsablePortKeepsValue();
    void mailpitFieldMapping_data();
    void mailpitFieldMapping();
    void saveHandsBackWorkingCopy();
    void dismissHandsBackNothing_data();
    void dismissHandsBackNothing();
    void returnSavesOnlyWhileEnabled_data();
    void returnSavesOnlyWhileEnabled();
};

void TestServerEditor::sheetOverItsWindow()
{
    EditorHarness h(existingServer(), false);
    // open() returned: no event loop of its own is running, and the sheet is up.
    QVERIFY(h.editor->isVisible());
    QVERIFY(h.editor->windowFlags().testFlag(Qt::Sheet));
    QCOMPARE(h.editor->windowModality(), Qt::WindowModal);
    QCOMPARE(h.editor->parentWidget(), h.window.get());
    QCOMPARE(h.editor->width(), 470);
    QVERIFY(h.editor->saveButton()->isDefault());
}

void TestServerEditor::layout_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("title");
    QTest::newRow("new") << true << "Add Server";
    QTest::newRow("edit") << false << "Edit Server";
}

void TestServerEditor::layout()
{
    QFETCH(bool, isNew);
    QFETCH(QString, title);
    EditorHarness h(isNew ? newRecord() : existingServer(), isNew);
    QCOMPARE(h.editor->isNew(), isNew);

    auto *titleLabel = h.editor->findChild<QLabel *>(QStringLiteral("editorTitle"));
    QVERIFY(titleLabel);
    QCOMPARE(titleLabel->text(), title);
    QVERIFY(titleLabel->font().weight() >= QFont::DemiBold);
    QVERIFY(titleLabel->font().pointSizeF() > h.editor->font().pointSizeF());

    auto *form = h.editor->findChild<QFormLayout *>(QStringLiteral("editorForm"));
    QVERIFY(form);
    QCOMPARE(form->rowCount(), kLabels.size());
    for (int row = 0; row < kLabels.size(); ++row) {
        auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), kLabels[row]);
        QVERIFY(qobject_cast<QLineEdit *>(form->itemAt(row, QFormLayout::FieldRole)->widget()));
    }
    QCOMPARE(h.field(QStringLiteral("sshIdentityFileField"))->placeholderText(), QStringLiteral("~/.ssh/id_ed25519"));

    // Cancel, then Save, at the trailing end.
    QCOMPARE(h.editor->cancelButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(h.editor->saveButton()->text(), QStringLiteral("Save"));
    QVERIFY(h.editor->cancelButton()->geometry().right() < h.editor->saveButton()->geometry().left());
    QVERIFY(h.editor->width() - h.editor->saveButton()->geometry().right() <= 21 + 1);
}

void TestServerEditor::fieldsShowTheRecord_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("name") << "nameField"
                          << "Web";
    QTest::newRow("vm name") << "vmNameField"
                             << "web-vm";
    QTest::newRow("host") << "hostField"
                          << "10.0.0.2";
    QTest::newRow("user") << "sshUserField"
                          << "deploy";
    QTest::newRow("port in C locale") << "sshPortField"
                                      << "2222";
    QTest::newRow("identity") << "sshIdentityFileField"
                              << "~/.ssh/web";
    QTest::newRow("mailpit") << "mailpitPortField"
                             << "8025";
}

void TestServerEditor::fieldsShowTheRecord()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale::c());
    EditorHarness h(existingServer(), false);
    QCOMPARE(h.field(field)->text(), text);
}

void TestServerEditor::saveFollowsEdits_data()
{
    QTest::addColumn<QStringList>("edits"); // field name, text, field name, text, ...
    QTest::addColumn<bool>("enabled");

    QTest::newRow("untouched new record") << QStringList() << false;
    QTest::newRow("vm name only") << QStringList{"vmNameField", "web-vm"} << false;
    QTest::newRow("host only") << QStringList{"hostField", "10.0.0.2"} << false;
    QTest::newRow("vm name and host") << QStringList{"vmNameField", "web-vm", "hostField", "10.0.0.2"} << true;
    QTest::newRow("spaces count as filled") << QStringList{"vmNameField", " ", "hostField", " "} << true;
    QTest::newRow("name cleared") << QStringList{"vmNameField", "v", "hostField", "h", "nameField", ""} << false;
    QTest::newRow("user cleared") << QStringList{"vmNameField", "v", "hostField", "h", "sshUserField", ""} << false;
    QTest::newRow("port 0") << QStringList{"vmNameField", "v", "hostField", "h", "sshPortField", "0"} << false;
    QTest::newRow("port -1") << QStringList{"vmNameField", "v", "hostField", "h", "sshPortField", "-1"} << false;
    QTest::newRow("port 65536") << QStringList{"vmNameField", "v", "hostField", "h", "sshPortField", "65536"} << false;
    QTest::newRow("port 1") << QStringList{"vmNameField", "v", "hostField", "h", "sshPortField", "1"} << true;
    QTest::newRow("port 65535") << QStringList{"vmNameField", "v", "hostField", "h", "sshPortField", "65535"} << true;
    QTest::newRow("bad mailpit does not matter")
        << QStringList{"vmNameField", "v", "hostField", "h", "mailpitPortField", "abc"} << true;
    QTest::newRow("identity does not matter")
        << QStringList{"vmNameField", "v", "hostField", "h", "sshIdentityFileField", "x"} << true;
}

void TestServerEditor::saveFollowsEdits()
{
    QFETCH(QStringList, edits);
    QFETCH(bool, enabled);
    QLocale::setDefault(QLocale::c());
    EditorHarness h(newRecord(), true);
    QVERIFY(!h.editor->saveButton()->isEnabled());
    for (int i = 0; i + 1 < edits.size(); i += 2) {
        QLineEdit *field = h.field(edits[i]);
        QVERIFY2(field, qPrintable(edits[i]));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, edits[i + 1]);
    }
    QCOMPARE(h.editor->saveButton()->isEnabled(), enabled);
    QCOMPARE(h.editor->saveButton()->isEnabled(), canSaveServer(h.editor->server()));
}

void TestServerEditor::textIsTakenUntrimmed()
{
    EditorHarness h(newRecord(), true);
    QTest::keyClicks(h.field(QStringLiteral("nameField")), QStringLiteral("  "));
    QTest::keyClicks(h.field(QStringLiteral("hostField")), QStringLiteral(" Web.Local "));
    QCOMPARE(h.editor->server().name, QStringLiteral("New Server  "));
    QCOMPARE(h.editor->server().host, QStringLiteral(" Web.Local "));
}

void TestServerEditor::portFieldUsesLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("port");
    QTest::newRow("de_DE") << "de_DE"
                           << "2.222"
                           << "65.535" << qint64(65535);
    QTest::newRow("en_US") << "en_US"
                           << "2,222"
                           << "65,535" << qint64(65535);
    QTest::newRow("C") << "C"
                       << "2222"
                       << "65535" << qint64(65535);
    QTest::newRow("en_US without grouping") << "en_US"
                                            << "2,222"
                                            << "2200" << qint64(2200);
}

void TestServerEditor::portFieldUsesLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(qint64, port);
    QLocale::setDefault(QLocale(locale));
    EditorHarness h(existingServer(), false);
    QLineEdit *field = h.field(QStringLiteral("sshPortField"));
    QCOMPARE(field->text(), shown);
    field->selectAll();
    QTest::keyClicks(field, typed);
    QCOMPARE(h.editor->server().sshPort, port);
    // Leaving the field shows the port in the locale's own form.
    Q_EMIT field->editingFinished();
    QCOMPARE(field->text(), QLocale().toString(port));
}

void TestServerEditor::unparsablePortKeepsValue()
{
    QLocale::setDefault(QLocale::c());
    EditorHarness h(existingServer(), false);
    QLineEdit *field = h.field(QStringLiteral("sshPortField"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(h.editor->server().sshPort, qint64(2222));
    QTest::keyClicks(field, QStringLiteral("x"));
    QCOMPARE(h.editor->server().sshPort, qint64(2222));
    QVERIFY(h.editor->saveButton()->isEnabled());
    Q_EMIT field->editingFinished();
    QCOMPARE(field->text(), QStringLiteral("2222"));
}

void TestServerEditor::mailpitFieldMapping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<qint64>>("port");
    QTest::newRow("8025") << "8025" << std::optional<qint64>(8025);
    QTest::newRow("+8025") << "+8025" << std::optional<qint64>(8025);
    QTest::newRow("-1") << "-1" << std::optional<qint64>(-1);
    QTest::newRow("empty") << "" << std::optional<qint64>();
    QTest::newRow("digits and letter") << "8025a" << std::optional<qint64>();
    QTest::newRow("space then digits") << " 8025" << std::optional<qint64>();
    QTest::newRow("lone minus") << "-" << std::optional<qint64>();
    QTest::newRow("25 digits") << "1234567890123456789012345" << std::optional<qint64>();
}

void TestServerEditor::mailpitFieldMapping()
{
    QFETCH(QString, typed);
    QFETCH(std::optional<qint64>, port);
    EditorHarness h(existingServer(), false);
    QLineEdit *field = h.field(QStringLiteral("mailpitPortField"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, typed);
    QCOMPARE(h.editor->server().mailpitPort, port);
    // The typed text stays as typed.
    QCOMPARE(field->text(), typed);
}

void TestServerEditor::saveHandsBackWorkingCopy()
{
    QLocale::setDefault(QLocale::c());
    const ServerDefinition start = existingServer();
    EditorHarness h(start, false);
    QSignalSpy finished(h.editor, &QDialog::finished);
    QTest::keyClicks(h.field(QStringLiteral("nameField")), QStringLiteral(" 2"));
    h.field(QStringLiteral("mailpitPortField"))->clear();
    QTest::mouseClick(h.editor->saveButton(), Qt::LeftButton);

    QCOMPARE(h.record->calls, 1);
    QCOMPARE(h.record->isNew, false);
    ServerDefinition expected = start;
    expected.name = QStringLiteral("Web 2");
    expected.mailpitPort.reset();
    QCOMPARE(h.record->server, expected);
    QCOMPARE(h.record->server.id, start.id);
    QCOMPARE(h.record->server.vmUUID, start.vmUUID);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(h.editor->result(), int(QDialog::Accepted));
    QVERIFY(!h.editor->isVisible());
}

void TestServerEditor::dismissHandsBackNothing_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("window closed") << 2;
}

void TestServerEditor::dismissHandsBackNothing()
{
    QFETCH(int, how);
    EditorHarness h(existingServer(), false);
    QSignalSpy finished(h.editor, &QDialog::finished);
    QTest::keyClicks(h.field(QStringLiteral("nameField")), QStringLiteral("changed"));
    switch (how) {
    case 0:
        QTest::mouseClick(h.editor->cancelButton(), Qt::LeftButton);
        break;
    case 1:
        QTest::keyClick(h.field(QStringLiteral("hostField")), Qt::Key_Escape);
        break;
    default:
        h.editor->close();
        break;
    }
    QCOMPARE(h.record->calls, 0);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(h.editor->result(), int(QDialog::Rejected));
    QVERIFY(!h.editor->isVisible());
}

void TestServerEditor::returnSavesOnlyWhileEnabled_data()
{
    QTest::addColumn<bool>("fillRequired");
    QTest::addColumn<QString>("field");
    QTest::newRow("disabled, in name") << false << "nameField";
    QTest::newRow("disabled, in port") << false << "sshPortField";
    QTest::newRow("enabled, in name") << true << "nameField";
    QTest::newRow("enabled, in port") << true << "sshPortField";
    QTest::newRow("enabled, in mailpit") << true << "mailpitPortField";
}

void TestServerEditor::returnSavesOnlyWhileEnabled()
{
    QFETCH(bool, fillRequired);
    QFETCH(QString, field);
    EditorHarness h(newRecord(), true);
    if (fillRequired) {
        QTest::keyClicks(h.field(QStringLiteral("vmNameField")), QStringLiteral("web-vm"));
        QTest::keyClicks(h.field(QStringLiteral("hostField")), QStringLiteral("10.0.0.9"));
    }
    QLineEdit *target = h.field(field);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(h.record->calls, fillRequired ? 1 : 0);
    QCOMPARE(h.editor->isVisible(), !fillRequired);
    if (fillRequired) {
        QCOMPARE(h.record->isNew, true);
        QCOMPARE(h.record->server.vmName, QStringLiteral("web-vm"));
    }
}

QTEST_MAIN(TestServerEditor)
#include "tst_servereditor.moc"
