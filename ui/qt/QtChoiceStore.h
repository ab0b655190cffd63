// The remembered choices in Qt's settings: the user's own configuration
// folder ($XDG_CONFIG_HOME/Veltrane/veltrane-gui.conf on Linux).
#pragma once

#include "ui/controller/RememberedChoices.h"

namespace veltrane::ui {

class QtChoiceStore final : public ChoiceStore {
public:
    RememberedChoices load() override;
    void save(const RememberedChoices& choices) override;
};

} // namespace veltrane::ui
