// SPDX-License-Identifier: MIT
#include "app/Preferences.h"

#include "core/Logging.h"

#include <utility>

namespace {

QString portKey(const QUuid &server)
{
    return Preferences::kBrowserPortKeyPrefix + server.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

Preferences::Preferences(std::shared_ptr<UserDefaults> store) : m_store(std::move(store)) {}

bool Preferences::flag(const QString &key, bool fallback) const
{
    const auto bytes = m_store->dataForKey(key);
    if (!bytes)
        return fallback;
    if (*bytes == "true")
        return true;
    if (*bytes == "false")
        return false;
    return fallback;
}

void Preferences::setFlag(const QString &key, bool on)
{
    const bool kept = m_store->setData(key, on ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
    qCDebug(lcStore) << "preference" << key << "=" << on << (kept ? "kept" : "not kept");
}

QString Preferences::text(const QString &key) const
{
    const auto bytes = m_store->dataForKey(key);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

void Preferences::setText(const QString &key, const QString &value)
{
    const bool kept = m_store->setData(key, value.toUtf8());
    qCDebug(lcStore) << "preference" << key << "written" << (kept ? "kept" : "not kept");
}

bool Preferences::notifyOwnSuccesses() const { return flag(kNotifyOwnSuccessesKey, false); }
bool Preferences::notifyFailures() const { return flag(kNotifyFailuresKey, true); }
bool Preferences::notifyExternalChanges() const { return flag(kNotifyExternalChangesKey, true); }
void Preferences::setNotifyOwnSuccesses(bool on) { setFlag(kNotifyOwnSuccessesKey, on); }
void Preferences::setNotifyFailures(bool on) { setFlag(kNotifyFailuresKey, on); }
void Preferences::setNotifyExternalChanges(bool on) { setFlag(kNotifyExternalChangesKey, on); }

QString Preferences::terminal() const { return text(kTerminalKey); }
void Preferences::setTerminal(const QString &choice) { setText(kTerminalKey, choice); }
QString Preferences::customTerminalCommand() const { return text(kCustomTerminalCommandKey); }
void Preferences::setCustomTerminalCommand(const QString &command) { setText(kCustomTerminalCommandKey, command); }

int Preferences::shutdownWaitSeconds() const
{
    const auto bytes = m_store->dataForKey(kShutdownWaitKey);
    if (!bytes)
        return kDefaultShutdownWaitSeconds;
    bool ok = false;
    const int seconds = bytes->toInt(&ok);
    if (!ok || seconds < kMinShutdownWaitSeconds || seconds > kMaxShutdownWaitSeconds)
        return kDefaultShutdownWaitSeconds;
    return seconds;
}

void Preferences::setShutdownWaitSeconds(int seconds)
{
    const bool kept = m_store->setData(kShutdownWaitKey, QByteArray::number(seconds));
    qCDebug(lcStore) << "preference" << kShutdownWaitKey << "=" << seconds << (kept ? "kept" : "not kept");
}

std::optional<int> Preferences::browserPort(const QUuid &server) const
{
    const auto bytes = m_store->dataForKey(portKey(server));
    if (!bytes)
        return std::nullopt;
    bool ok = false;
    const int port = bytes->toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

void Preferences::setBrowserPort(const QUuid &server, int port)
{
    const bool kept = m_store->setData(portKey(server), QByteArray::number(port));
    qCDebug(lcStore) << "browser port of" << server << "=" << port << (kept ? "kept" : "not kept");
}
