// A static that the library's threads may reach while the process ends. The threads of cameras
// still open go on running after exit() has run the destructors of statics, and so do those of a
// library kept mapped past its unload: what they reach must outlive every destructor. Built at
// first use in static storage, never on the heap (a library unloaded with every camera closed
// leaves nothing behind), and never destroyed: a static of this type registers no exit-time
// destructor, which the packaging check of the built library holds the library to.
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
