// SPDX-License-Identifier: MIT
#include "ui/HypervisorSettings.h"

#include "app/Preferences.h"
#include "app/VireoVMController.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

namespace {
constexpr int kParallels = 0;
constexpr int kLibvirt = 1;
} // namespace

HypervisorSettings::HypervisorSettings(VireoVMController &controller, QWidget *parent)
    : HypervisorSettings(controller, nullptr, parent)
{
}

HypervisorSettings::HypervisorSettings(VireoVMController &controller, std::shared_ptr<Preferences> preferences,
                                       QWidget *parent)
    : QGroupBox(tr("Hypervisor"), parent), m_vm(controller), m_preferences(std::move(preferences))
{
    setObjectName(QStringLiteral("hypervisorSettings"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(8);

    m_choice = new QComboBox(this);
    m_choice->setObjectName(QStringLiteral("hypervisorChoice"));
    m_choice->addItem(QStringLiteral("Parallels Desktop"));
    if (libvirtBackendBuilt())
        m_choice->addItem(QStringLiteral("libvirt"));
    // Never narrower than its longest entry: the URI field beside it gives way instead.
    m_choice->setSizePolicy(QSizePolicy::Minimum, m_choice->sizePolicy().verticalPolicy());
    row->addWidget(m_choice);

    m_uri = new QLineEdit(this);
    m_uri->setObjectName(QStringLiteral("libvirtURI"));
    m_uri->setPlaceholderText(tr("Connection URI (empty: libvirt's default)"));
    m_uri->setClearButtonEnabled(true);
    // The row shares the page's width with Start-up: where longer words leave it little,
    // the field (which scrolls) narrows rather than the words beside it.
    m_uri->setMinimumWidth(16);
    row->addWidget(m_uri, 1);

    m_detected = new QToolButton(this);
    m_detected->setObjectName(QStringLiteral("libvirtDetected"));
    m_detected->setAccessibleName(tr("Connections found"));
    m_detected->setToolTip(tr("Connections found on this machine"));
    m_detected->setPopupMode(QToolButton::InstantPopup);
    m_detected->setArrowType(Qt::DownArrow);
    m_detected->setMenu(new QMenu(m_detected));
    connect(m_detected->menu(), &QMenu::triggered, this, [this](QAction *action) {
        m_uri->setText(action->text());
        apply();
    });
    row->addWidget(m_detected);
    // On the same line, and short ("Wait 60 s"): the page has no height to spare for
    // another line, and the URI field needs the width.
    if (m_preferences) {
        m_wait = new QSpinBox(this);
        m_waitRow = m_wait;
        m_wait->setObjectName(QStringLiteral("shutdownWait"));
        m_wait->setAccessibleName(tr("Wait for shutdown"));
        m_wait->setRange(Preferences::kMinShutdownWaitSeconds, Preferences::kMaxShutdownWaitSeconds);
        m_wait->setPrefix(tr("Wait "));
        m_wait->setSuffix(tr(" s"));
        m_wait->setToolTip(tr("Wait for shutdown: how long Stop and Restart wait for the guest before "
                              "they report that it did not comply"));
        m_wait->setValue(m_preferences->shutdownWaitSeconds());
        row->addWidget(m_wait);
        connect(m_wait, &QSpinBox::valueChanged, this, [this](int seconds) {
            if (seconds != m_preferences->shutdownWaitSeconds())
                m_preferences->setShutdownWaitSeconds(seconds);
        });
    }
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
    if (m_waitRow) {
        if (!m_wait->hasFocus())
            m_wait->setValue(m_preferences->shutdownWaitSeconds());
        m_waitRow->setVisible(libvirt);
    }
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
    if (m_waitRow)
        m_waitRow->setVisible(wanted.kind == HypervisorChoice::Kind::libvirt);
    // Leaving the field unchanged is no new choice.
    if (wanted == m_vm.hypervisorChoice())
        return;
    m_vm.setHypervisorChoice(wanted);
}
