// SPDX-License-Identifier: MIT
#include "ui/HypervisorSettings.h"

#include "app/VireoVMController.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {
constexpr int kParallels = 0;
constexpr int kLibvirt = 1;
} // namespace

HypervisorSettings::HypervisorSettings(VireoVMController &controller, QWidget *parent)
    : QGroupBox(QStringLiteral("Hypervisor"), parent), m_vm(controller)
{
    setObjectName(QStringLiteral("hypervisorSettings"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(8);

    m_choice = new QComboBox(this);
    m_choice->setObjectName(QStringLiteral("hypervisorChoice"));
    m_choice->addItem(QStringLiteral("Parallels Desktop"));
    if (libvirtBackendBuilt())
        m_choice->addItem(QStringLiteral("libvirt"));
    row->addWidget(m_choice);

    m_uri = new QLineEdit(this);
    m_uri->setObjectName(QStringLiteral("libvirtURI"));
    m_uri->setPlaceholderText(QStringLiteral("Connection URI (empty: libvirt's default)"));
    m_uri->setClearButtonEnabled(true);
    row->addWidget(m_uri, 1);

    m_detected = new QToolButton(this);
    m_detected->setObjectName(QStringLiteral("libvirtDetected"));
    m_detected->setAccessibleName(QStringLiteral("Connections found"));
    m_detected->setToolTip(QStringLiteral("Connections found on this machine"));
    m_detected->setPopupMode(QToolButton::InstantPopup);
    m_detected->setArrowType(Qt::DownArrow);
    m_detected->setMenu(new QMenu(m_detected));
    connect(m_detected->menu(), &QMenu::triggered, this, [this](QAction *action) {
        m_uri->setText(action->text());
        apply();
    });
    row->addWidget(m_detected);
    // With the field hidden the combo box keeps its own width.
    row->addStretch(0);

    showChoice();
    connect(m_choice, &QComboBox::activated, this, [this] { apply(); });
    connect(m_uri, &QLineEdit::editingFinished, this, [this] { apply(); });
    // The first start may settle on libvirt after the window is made; a field being
    // edited is left alone.
    connect(&m_vm, &VireoVMController::changed, this, [this] {
        if (!m_uri->hasFocus() && !m_choice->view()->isVisible())
            showChoice();
    });
}

void HypervisorSettings::showChoice()
{
    const HypervisorChoice &choice = m_vm.hypervisorChoice();
    const bool libvirt = choice.kind == HypervisorChoice::Kind::libvirt && libvirtBackendBuilt();
    m_choice->setCurrentIndex(libvirt ? kLibvirt : kParallels);
    if (libvirt)
        m_uri->setText(choice.libvirtURI);
    m_uri->setVisible(libvirt);
    if (libvirt)
        m_vm.detectLibvirtConnections();
    showDetected();
}

void HypervisorSettings::showDetected()
{
    const QStringList &uris = m_vm.detectedLibvirtURIs();
    if (uris != m_detectedShown) {
        QMenu *menu = m_detected->menu();
        menu->clear();
        for (const QString &uri : uris)
            menu->addAction(uri);
        m_detectedShown = uris;
    }
    m_detected->setVisible(!m_uri->isHidden() && !uris.isEmpty());
}

void HypervisorSettings::apply()
{
    const HypervisorChoice wanted = m_choice->currentIndex() == kLibvirt
                                        ? HypervisorChoice::libvirt(m_uri->text().trimmed())
                                        : HypervisorChoice::parallels();
    m_uri->setVisible(wanted.kind == HypervisorChoice::Kind::libvirt);
    if (wanted.kind == HypervisorChoice::Kind::libvirt)
        m_vm.detectLibvirtConnections();
    showDetected();
    // Leaving the field unchanged is no new choice.
    if (wanted == m_vm.hypervisorChoice())
        return;
    m_vm.setHypervisorChoice(wanted);
}
