// What every sample source of this module shares: the reference count, the
// repeat flag and the tag list.
#pragma once

#include "modules/audiere/include/audiere.h"

#include <atomic>
#include <string>
#include <vector>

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
    int getTagCount() final { return static_cast<int>(tags_.size()); }
    const char* getTagKey(int i) final { return isTag(i) ? tags_[i].key.c_str() : nullptr; }
    const char* getTagValue(int i) final { return isTag(i) ? tags_[i].value.c_str() : nullptr; }
    const char* getTagType(int i) final { return isTag(i) ? tags_[i].type.c_str() : nullptr; }

protected:
    RefCountedSource() = default;
    virtual ~RefCountedSource() = default;
    RefCountedSource(const RefCountedSource&) = delete;
    RefCountedSource& operator=(const RefCountedSource&) = delete;

    bool repeats() const { return repeat_; }
    void addTag(std::string key, std::string value, std::string type) {
        tags_.push_back({std::move(key), std::move(value), std::move(type)});
    }

private:
    struct Tag {
        std::string key;
        std::string value;
        std::string type;
    };
    bool isTag(int i) const { return i >= 0 && static_cast<std::size_t>(i) < tags_.size(); }

    std::vector<Tag> tags_;
    std::atomic<int> referenceCount_{0};
    bool repeat_ = false;
};

} // namespace audiere_module
