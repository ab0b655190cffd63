// The form's choices that outlive the program: the game, "Compress Audio" and
// "Keep pitch", kept in the user's own settings (never beside the program) by
// a store that each window's toolkit provides.
#pragma once

#include "engine/Types.h"

#include <optional>

namespace veltrane::ui {

struct RememberedChoices {
    std::optional<TGame> Game; // none until a game was chosen once
    bool CompressAudio = false;
    bool KeepPitch = false;
};

class ChoiceStore {
public:
    virtual ~ChoiceStore() = default;
    // What was saved last; the defaults (no game, both boxes clear) when
    // nothing was, or what was saved cannot be read.
    virtual RememberedChoices load() = 0;
    // A failure to save is not reported: the next start then looks as the
    // first one did.
    virtual void save(const RememberedChoices& choices) = 0;
};

} // namespace veltrane::ui
