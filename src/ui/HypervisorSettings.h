// SPDX-License-Identifier: MIT
#pragma once

#include <QGroupBox>

class VireoVMController;
class QComboBox;
class QLineEdit;
class QToolButton;

// The "Hypervisor" group of the Preferences page: Parallels Desktop, or libvirt with its
// connection URI (empty: libvirt's default connection). A choice applies at once: the
// combo box when it changes, the URI when editing ends (Return or leaving the field).
//
// Beside the field, a drop-down of the connections found to open ("libvirtDetected",
// shown with libvirt where any was found); choosing one takes it like a typed URI.
//
// Object names: "hypervisorSettings" (the group), "hypervisorChoice" (the combo box),
// "libvirtURI" (the field, shown only with libvirt), "libvirtDetected".
class HypervisorSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit HypervisorSettings(VireoVMController &controller, QWidget *parent = nullptr);

private:
    void showChoice();
    void showDetected();
    void apply();

    VireoVMController &m_vm;
    QComboBox *m_choice = nullptr;
    QLineEdit *m_uri = nullptr;
    QToolButton *m_detected = nullptr;
    QStringList m_detectedShown;
};
