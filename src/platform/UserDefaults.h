// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The per-user key-value store (NSUserDefaults on macOS).
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // The bytes stored under key; nothing when there is no value or it is not a byte string.
    virtual std::optional<QByteArray> dataForKey(const QString &key) const = 0;
    // Replaces the value under key and flushes it to disk. False when it could not be kept.
    virtual bool setData(const QString &key, const QByteArray &bytes) = 0;
    // Whatever is kept under key, in a byte form (a byte string as it is, any other value
    // as text), so a value that did not read can be copied aside before it is replaced.
    // Nothing when there is no value.
    virtual std::optional<QByteArray> storedFormForKey(const QString &key) const { return dataForKey(key); }
    // The file the store keeps its values in, where there is one (empty otherwise).
    virtual QString storageFilePath() const { return {}; }
};

// Names the program to Qt: organization "VireoToolbar" (the Linux settings path
// ~/.config/VireoToolbar/VireoToolbar.conf), organization domain "vireo.dev" and
// application "VireoToolbar" (the macOS preferences domain dev.vireo.VireoToolbar, the
// bundle's identifier).
void setStoreIdentity();
// The macOS preferences domain of the store: the organization domain reversed, then the
// application name, as QCoreApplication holds them.
QString nativePreferencesDomain();

// The real store: on Linux QSettings for organization and application "VireoToolbar"; on
// macOS the user defaults of the domain nativePreferencesDomain() gives (call
// setStoreIdentity() first).
std::shared_ptr<UserDefaults> standardUserDefaults();
// A QSettings file at an explicit path (tests, tools).
std::shared_ptr<UserDefaults> fileUserDefaults(const QString &iniPath);
