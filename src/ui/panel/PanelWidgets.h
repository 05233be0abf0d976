// SPDX-License-Identifier: MIT
#pragma once

// The small widgets the panel is drawn with, one per file.
#include "ui/panel/Divider.h"
#include "ui/panel/ElidedLabel.h"
#include "ui/panel/HoverButton.h"
#include "ui/panel/PanelStyle.h"
#include "ui/panel/PlainButton.h"
#include "ui/panel/ProminentButton.h"
#include "ui/panel/RowBoundary.h"
#include "ui/panel/RowButton.h"
#include "ui/panel/Spinner.h"
#include "ui/panel/StatusDot.h"
#include "ui/panel/SymbolLabel.h"
