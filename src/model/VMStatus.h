// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The state of one server's VM as the panel shows it.
class VMStatus {
public:
    enum class Case { unavailable, checking, running, stopped, suspended, transitioning };

    static VMStatus unavailable(QString message) { return VMStatus(Case::unavailable, std::move(message)); }
    static VMStatus checking() { return VMStatus(Case::checking); }
    static VMStatus running() { return VMStatus(Case::running); }
    static VMStatus stopped() { return VMStatus(Case::stopped); }
    static VMStatus suspended() { return VMStatus(Case::suspended); }
    static VMStatus transitioning() { return VMStatus(Case::transitioning); }

    VMStatus() = default; // checking
    Case kind() const { return m_case; }
    bool is(Case c) const { return m_case == c; }
    // The message of an unavailable status; empty for every other case.
    const QString &message() const { return m_message; }

    friend bool operator==(const VMStatus &a, const VMStatus &b)
    {
        return a.m_case == b.m_case && (a.m_case != Case::unavailable || a.m_message == b.m_message);
    }

private:
    explicit VMStatus(Case c, QString message = {}) : m_case(c), m_message(std::move(message)) {}
    Case m_case = Case::checking;
    QString m_message;
};
