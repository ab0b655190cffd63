// What every sample source of this module shares: the reference count, the
// repeat flag and an empty tag list.
#pragma once

#include "modules/audiere/include/audiere.h"

#include <atomic>

namespace audiere_module {

class RefCountedSource : public audiere::SampleSource {
public:
    // A new source carries no reference: the caller takes the first one.
    void ref() final { ++referenceCount_; }
    // Deletes the source with the last reference. An unref() without any
    // ref() also deletes it: nobody holds it then.
    void unref() final {
        if (--referenceCount_ <= 0) {
            delete this;
        }
    }

    bool getRepeat() final { return repeat_; }
    void setRepeat(bool repeat) final { repeat_ = repeat; }
    int getTagCount() final { return 0; }
    const char* getTagKey(int) final { return nullptr; }
    const char* getTagValue(int) final { return nullptr; }
    const char* getTagType(int) final { return nullptr; }

protected:
    RefCountedSource() = default;
    virtual ~RefCountedSource() = default;
    RefCountedSource(const RefCountedSource&) = delete;
    RefCountedSource& operator=(const RefCountedSource&) = delete;

    bool repeats() const { return repeat_; }

private:
    std::atomic<int> referenceCount_{0};
    bool repeat_ = false;
};

} // namespace audiere_module
