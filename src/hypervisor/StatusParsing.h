#pragma once

#include "model/VMStatus.h"

#include <QString>

// Maps `prlctl status` output to a status.
VMStatus parseStatus(const QString &output);
