// A static that the library's threads may reach while the process ends. The threads of cameras
// still open go on running after exit() has run the destructors of statics: what they reach must
// outlive every destructor. Built at first use in static storage and never destroyed: a static of
// this type registers no exit-time destructor, which the packaging check of the built library
// holds the library to. What the object itself allocates (the output curves' tables, the
// registry's entries) stays on the heap until the process ends; the library is never unloaded
// before, so that is all there is to it.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace kestrio {

template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args &&...args)
    {
        new (storage_) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed &) = delete;
    NeverDestroyed &operator=(const NeverDestroyed &) = delete;

    T &get() { return *std::launder(reinterpret_cast<T *>(storage_)); }
    const T &get() const { return *std::launder(reinterpret_cast<const T *>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

namespace detail {
struct WithDestructor {
    ~WithDestructor();
};
}  // namespace detail
static_assert(std::is_trivially_destructible_v<NeverDestroyed<detail::WithDestructor>>,
              "a NeverDestroyed has no destructor to register");

}  // namespace kestrio
