// SPDX-License-Identifier: MIT
#include "platform/UserDefaults.h"
#include "platform/SettingsUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

const QString kOrganizationDomain = QStringLiteral("vireo.dev");

// QSettings behind the store seam. Byte strings are kept as byte-array values, which
// QSettings writes as data values where the platform has them (NSData on macOS).
class SettingsUserDefaults : public UserDefaults {
public:
    explicit SettingsUserDefaults(std::function<std::unique_ptr<QSettings>()> open)
        : m_open(std::move(open)), m_settings(m_open())
    {
    }

    std::optional<QByteArray> dataForKey(const QString &key) const override
    {
        const QVariant value = m_settings->value(key);
        if (value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return value.toByteArray();
    }

    std::optional<QByteArray> storedFormForKey(const QString &key) const override
    {
        const QVariant value = m_settings->value(key);
        if (!value.isValid()) {
            // A settings file that does not parse may still hold the value we are
            // asked about; the file itself is the only form of it there is.
            if (m_settings->status() == QSettings::FormatError) {
                QFile file(m_settings->fileName());
                if (file.open(QIODevice::ReadOnly))
                    return file.readAll();
            }
            return std::nullopt;
        }
        if (value.typeId() == QMetaType::QByteArray)
            return value.toByteArray();
        if (value.typeId() == QMetaType::QString)
            return value.toString().toUtf8();
        const QJsonValue json = QJsonValue::fromVariant(value);
        if (json.isArray())
            return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
        if (json.isObject())
            return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
        return value.toString().toUtf8();
    }

    QString storageFilePath() const override { return m_settings->fileName(); }

    bool setData(const QString &key, const QByteArray &bytes) override
    {
        m_settings->setValue(key, bytes);
        // Flushed before we return, so the value outlives a crash right after a change.
        m_settings->sync();
        const QSettings::Status status = m_settings->status();
        if (status == QSettings::NoError)
            return true;
        if (status != QSettings::FormatError)
            return false;
        // QSettings keeps reporting the parse error of the file it first read even when
        // the write has just replaced that file; open it afresh to learn whether the
        // value is kept now.
        m_settings = m_open();
        const QVariant stored = m_settings->value(key);
        return m_settings->status() == QSettings::NoError && stored.typeId() == QMetaType::QByteArray &&
               stored.toByteArray() == bytes;
    }

private:
    std::function<std::unique_ptr<QSettings>()> m_open;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace

void setStoreIdentity()
{
    QCoreApplication::setOrganizationName(storeOrganization());
    QCoreApplication::setOrganizationDomain(kOrganizationDomain);
    QCoreApplication::setApplicationName(storeApplication());
}

QString nativePreferencesDomain()
{
    // The organization domain's labels in reverse order, then the application name: the
    // reverse-DNS form of a bundle identifier.
    QStringList labels = QCoreApplication::organizationDomain().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::reverse(labels.begin(), labels.end());
    labels << QCoreApplication::applicationName();
    return labels.join(QLatin1Char('.'));
}

std::shared_ptr<UserDefaults> settingsUserDefaults(std::function<std::unique_ptr<QSettings>()> open)
{
    return std::make_shared<SettingsUserDefaults>(std::move(open));
}

std::shared_ptr<UserDefaults> fileUserDefaults(const QString &iniPath)
{
    return settingsUserDefaults([iniPath] { return std::make_unique<QSettings>(iniPath, QSettings::IniFormat); });
}
