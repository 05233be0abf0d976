// SPDX-License-Identifier: MIT
#include "platform/UserDefaults.h"

#include <QDir>

#include <CoreFoundation/CoreFoundation.h>

namespace {

// The bundle's own user defaults (what NSUserDefaults' standardUserDefaults reads), through
// CFPreferences under the explicit domain: Qt's native QSettings would turn "vireo.dev"
// into com.vireo-dev.VireoToolbar, as it keeps an organization domain only when its last
// label is two letters or one of a short list of old top-level domains.
class PreferencesUserDefaults : public UserDefaults {
public:
    explicit PreferencesUserDefaults(const QString &domain) : m_domain(domain.toCFString()) {}
    ~PreferencesUserDefaults() override { CFRelease(m_domain); }
    PreferencesUserDefaults(const PreferencesUserDefaults &) = delete;
    PreferencesUserDefaults &operator=(const PreferencesUserDefaults &) = delete;

    std::optional<QByteArray> dataForKey(const QString &key) const override
    {
        CFPropertyListRef value = copyValue(key);
        if (!value)
            return std::nullopt;
        std::optional<QByteArray> bytes;
        if (CFGetTypeID(value) == CFDataGetTypeID())
            bytes = QByteArray::fromCFData(static_cast<CFDataRef>(value));
        CFRelease(value);
        return bytes;
    }

    std::optional<QByteArray> storedFormForKey(const QString &key) const override
    {
        CFPropertyListRef value = copyValue(key);
        if (!value)
            return std::nullopt;
        QByteArray bytes;
        if (CFGetTypeID(value) == CFDataGetTypeID()) {
            bytes = QByteArray::fromCFData(static_cast<CFDataRef>(value));
        } else if (CFGetTypeID(value) == CFStringGetTypeID()) {
            bytes = QString::fromCFString(static_cast<CFStringRef>(value)).toUtf8();
        } else {
            CFStringRef description = CFCopyDescription(value);
            bytes = QString::fromCFString(description).toUtf8();
            CFRelease(description);
        }
        CFRelease(value);
        return bytes;
    }

    bool setData(const QString &key, const QByteArray &bytes) override
    {
        CFStringRef cfKey = key.toCFString();
        CFDataRef data = bytes.toCFData();
        CFPreferencesSetAppValue(cfKey, data, m_domain);
        const bool synced = CFPreferencesAppSynchronize(m_domain);
        CFRelease(data);
        CFRelease(cfKey);
        return synced;
    }

    QString storageFilePath() const override
    {
        return QDir::homePath() + QStringLiteral("/Library/Preferences/") + QString::fromCFString(m_domain) +
               QStringLiteral(".plist");
    }

private:
    CFPropertyListRef copyValue(const QString &key) const
    {
        CFStringRef cfKey = key.toCFString();
        CFPropertyListRef value = CFPreferencesCopyAppValue(cfKey, m_domain);
        CFRelease(cfKey);
        return value;
    }

    CFStringRef m_domain;
};

} // namespace

std::shared_ptr<UserDefaults> standardUserDefaults()
{
    return std::make_shared<PreferencesUserDefaults>(nativePreferencesDomain());
}
