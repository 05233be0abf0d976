// SPDX-License-Identifier: MIT
#include "shell/NativeTrayWatch.h"

namespace {

// The menu bar is part of every macOS session: there is nothing to wait for.
class MenuBarWatch final : public NativeTrayWatch {
public:
    bool present() const override { return true; }
};

} // namespace

std::unique_ptr<NativeTrayWatch> NativeTrayWatch::create(std::function<void()>)
{
    return std::make_unique<MenuBarWatch>();
}

// The menu bar draws the item's template image in its own ink: nothing to read.
std::optional<QColor> NativeTrayWatch::backgroundBehind(QWindow *) { return std::nullopt; }
