// SPDX-License-Identifier: MIT
#pragma once

#include <QGroupBox>

class VireoVMController;
class QComboBox;
class QLineEdit;

// The "Hypervisor" group of the Preferences page: Parallels Desktop, or libvirt with its
// connection URI (empty: libvirt's default connection). A choice applies at once: the
// combo box when it changes, the URI when editing ends (Return or leaving the field).
//
// Object names: "hypervisorSettings" (the group), "hypervisorChoice" (the combo box),
// "libvirtURI" (the field, shown only with libvirt).
class HypervisorSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit HypervisorSettings(VireoVMController &controller, QWidget *parent = nullptr);

private:
    void showChoice();
    void apply();

    VireoVMController &m_vm;
    QComboBox *m_choice = nullptr;
    QLineEdit *m_uri = nullptr;
};
