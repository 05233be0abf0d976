#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcPrlctl, "vireo.prlctl", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "vireo.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTray, "vireo.tray", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLaunch, "vireo.launch", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "vireo.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLibvirt, "vireo.libvirt", QtWarningMsg)
