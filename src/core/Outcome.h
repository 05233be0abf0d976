// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>
#include <variant>

// The hypervisor's own failures (what prlctl or the backend said, or that it is missing).
class VireoError {
public:
    enum class Case { commandFailed, prlctlNotFound };

    static VireoError commandFailed(QString message) { return VireoError(Case::commandFailed, std::move(message)); }
    static VireoError prlctlNotFound() { return VireoError(Case::prlctlNotFound, {}); }

    Case kind() const { return m_case; }
    // The payload of commandFailed (the child's whole merged output, untrimmed).
    const QString &message() const { return m_message; }
    // What reaches the user.
    QString errorDescription() const;

    friend bool operator==(const VireoError &, const VireoError &) = default;

private:
    VireoError(Case c, QString message) : m_case(c), m_message(std::move(message)) {}
    Case m_case;
    QString m_message;
};

// A failure that comes from the platform rather than from prlctl (a child that cannot
// start, a JSON parse error, a file-system error); its message is the platform's.
struct SystemError {
    QString message;
    friend bool operator==(const SystemError &, const SystemError &) = default;
};

using Failure = std::variant<VireoError, SystemError>;

QString errorDescription(const Failure &failure);

// Either a value or a failure. Used instead of exceptions across coroutine boundaries.
template <typename T> class Outcome {
public:
    Outcome(T value) : m_value(std::move(value)) {}
    Outcome(VireoError error) : m_failure(std::move(error)) {}
    Outcome(SystemError error) : m_failure(std::move(error)) {}
    Outcome(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const Failure &failure() const { return *m_failure; }
    QString errorDescription() const { return ::errorDescription(*m_failure); }

private:
    std::optional<T> m_value;
    std::optional<Failure> m_failure;
};
