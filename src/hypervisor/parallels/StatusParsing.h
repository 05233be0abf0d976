// SPDX-License-Identifier: MIT
#pragma once

#include "model/VMStatus.h"

#include <QString>

// The most of a status text kept as an `unavailable` message: enough to read what went
// wrong, little enough that many servers answering with pages of text cost nothing.
inline constexpr qsizetype kStatusMessageLimit = 4000;

// Maps `prlctl status` output to a status.
VMStatus parseStatus(const QString &output);

// `unavailable` carrying the first kStatusMessageLimit characters of message (a surrogate
// pair is never split).
VMStatus unavailableStatus(const QString &message);
