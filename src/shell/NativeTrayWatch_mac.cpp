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
