// The reference count of a COM object of this program's own: it deletes itself at the last Release.
#pragma once

#include <windows.h>

#include <atomic>

template <class Interface>
class ComRefCount : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComRefCount() = default;

private:
    std::atomic<ULONG> refs_{1};
};
