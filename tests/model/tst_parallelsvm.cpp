// SPDX-License-Identifier: MIT
// A discovered VM as a value: equal when every field is, with a hash that agrees.
#include "model/ParallelsVM.h"

#include <QSet>
#include <QTest>

namespace {

// Changes one field at a time and checks that the two machines then differ, while a copy still
// equals its source and hashes alike. Each data row carries a field number, which the switch turns
// into an edit on a fresh fullVM(). A new field needs both a row and a case: a row without a case
// leaves the two values equal and fails.
ParallelsVM fullVM()
{
    ParallelsVM vm;
    vm.id = QStringLiteral("{a1}");
    vm.name = QStringLiteral("Ubuntu Dev");
    vm.status = QStringLiteral("running");
    vm.ipAddress = QStringLiteral("10.211.55.9");
    vm.operatingSystem = QStringLiteral("Ubuntu");
    vm.bundlePath = QStringLiteral("/vms/Ubuntu Dev.pvm");
    vm.state = VMStatus::running();
    return vm;
}

} // namespace

class TestParallelsVM : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFieldCounts_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("id") << 0;
        QTest::newRow("name") << 1;
        QTest::newRow("status") << 2;
        QTest::newRow("ipAddress") << 3;
        QTest::newRow("operatingSystem") << 4;
        QTest::newRow("bundlePath") << 5;
        QTest::newRow("bundlePath absent against empty") << 6;
        QTest::newRow("state") << 7;
        QTest::newRow("message of an unavailable state") << 8;
    }
    void everyFieldCounts()
    {
        QFETCH(int, field);
        ParallelsVM changed = fullVM();
        ParallelsVM other = fullVM();
        switch (field) {
        case 0:
            changed.id += 'x';
            break;
        case 1:
            changed.name += 'x';
            break;
        case 2:
            changed.status += 'x';
            break;
        case 3:
            changed.ipAddress += 'x';
            break;
        case 4:
            changed.operatingSystem = QStringLiteral("Other");
            break;
        case 5:
            changed.bundlePath = QStringLiteral("/elsewhere");
            break;
        case 6:
            // An empty path and no path must count as different, so neither side keeps the full
            // value here.
            changed.bundlePath = QString();
            other.bundlePath.reset();
            break;
        case 7:
            changed.state = VMStatus::stopped();
            break;
        // Both sides are unavailable, so the message text alone has to tell them apart.
        case 8:
            changed.state = VMStatus::unavailable(QStringLiteral("starting"));
            other.state = VMStatus::unavailable(QStringLiteral("stopping"));
            break;
        }
        QVERIFY(!(changed == other));
        const ParallelsVM copy = changed;
        QVERIFY(copy == changed);
        QCOMPARE(qHash(copy), qHash(changed));
        QCOMPARE(qHash(copy, 17), qHash(changed, 17));
        // Three values go in, but copy equals changed, so two remain. A hash that disagreed with
        // equality could let the duplicate through.
        QSet<ParallelsVM> set{changed, other, copy};
        QCOMPARE(set.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestParallelsVM)
#include "tst_parallelsvm.moc"
