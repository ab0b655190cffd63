// Our one counted reference to a decoder sample source.
#pragma once

#include "modules/audiere/include/audiere.h"

#include <utility>

namespace veltrane {

// Holds exactly one reference taken with ref(). release() gives it back
// (unref, then empty) and is what every stage calls, in the order the run
// prescribes; the destructor only catches paths that forgot to.
class SampleSourceRef {
public:
    SampleSourceRef() = default;
    ~SampleSourceRef() { release(); }
    SampleSourceRef(const SampleSourceRef&) = delete;
    SampleSourceRef& operator=(const SampleSourceRef&) = delete;
    SampleSourceRef(SampleSourceRef&& other) noexcept
        : source_(std::exchange(other.source_, nullptr)) {}
    SampleSourceRef& operator=(SampleSourceRef&& other) noexcept {
        if (this != &other) {
            release();
            source_ = std::exchange(other.source_, nullptr);
        }
        return *this;
    }

    // Stores an opened source as it is, without taking a reference yet.
    void reset(audiere::SampleSource* source) {
        release();
        source_ = source;
    }
    // Takes the reference that release() gives back.
    void ref() { source_->ref(); }
    void release() {
        if (source_ != nullptr) {
            std::exchange(source_, nullptr)->unref();
        }
    }

    bool isSet() const { return source_ != nullptr; }
    explicit operator bool() const { return isSet(); }
    audiere::SampleSource* get() const { return source_; }
    audiere::SampleSource* operator->() const { return source_; }

private:
    audiere::SampleSource* source_ = nullptr;
};

} // namespace veltrane
