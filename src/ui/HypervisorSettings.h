// SPDX-License-Identifier: MIT
#pragma once

#include <QGroupBox>

#include <memory>

class Preferences;
class VireoVMController;
class QComboBox;
class QLineEdit;
class QToolButton;
class QSpinBox;

// The "Hypervisor" group of the Preferences page: Parallels Desktop, or libvirt with its
// connection URI (empty: libvirt's default connection). A choice applies at once: the
// combo box when it changes, the URI when editing ends (Return or leaving the field).
//
// Beside the field, a drop-down of the connections found to open ("libvirtDetected",
// shown with libvirt where any was found); choosing one takes it like a typed URI.
//
// With preferences, libvirt also shows how long Stop and Restart wait for the guest
// ("Wait for shutdown", in seconds), kept as it is changed.
//
// Object names: "hypervisorSettings" (the group), "hypervisorChoice" (the combo box),
// "libvirtURI" (the field, shown only with libvirt), "libvirtDetected", "shutdownWait"
// (the spin box, shown only with libvirt).
class HypervisorSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit HypervisorSettings(VireoVMController &controller, QWidget *parent = nullptr);
    HypervisorSettings(VireoVMController &controller, std::shared_ptr<Preferences> preferences,
                       QWidget *parent = nullptr);

private:
    void showChoice();
    void showDetected();
    void apply();

    VireoVMController &m_vm;
    std::shared_ptr<Preferences> m_preferences;
    QComboBox *m_choice = nullptr;
    QLineEdit *m_uri = nullptr;
    QToolButton *m_detected = nullptr;
    QStringList m_detectedShown;
    QWidget *m_waitRow = nullptr;
    QSpinBox *m_wait = nullptr;
};
