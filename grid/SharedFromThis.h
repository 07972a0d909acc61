#pragma once
// Shared ownership for grids and tables. An object that is both a grid and a
// table (the message log) must have one weak self-reference, not one per
// interface, so the standard base is inherited once, virtually.
#include <memory>

namespace Velmora {

class MultipleInheritableEnableSharedFromThis
    : public std::enable_shared_from_this<MultipleInheritableEnableSharedFromThis> {
public:
    virtual ~MultipleInheritableEnableSharedFromThis() = default;
};

template <class T>
class inheritable_enable_shared_from_this : virtual public MultipleInheritableEnableSharedFromThis {
public:
    // The object as a shared reference of the requested class; throws
    // std::bad_weak_ptr when no shared reference owns the object.
    template <class U = T>
    std::shared_ptr<U> shared_from_this()
    {
        return std::dynamic_pointer_cast<U>(
            MultipleInheritableEnableSharedFromThis::shared_from_this());
    }

    template <class U = T>
    std::shared_ptr<const U> shared_from_this() const
    {
        return std::dynamic_pointer_cast<const U>(
            MultipleInheritableEnableSharedFromThis::shared_from_this());
    }

    // Locks to an empty reference when no shared reference owns the object.
    template <class U = T>
    std::weak_ptr<U> weak_from_this()
    {
        return std::dynamic_pointer_cast<U>(
            MultipleInheritableEnableSharedFromThis::weak_from_this().lock());
    }

    template <class U = T>
    std::weak_ptr<const U> weak_from_this() const
    {
        return std::dynamic_pointer_cast<const U>(
            MultipleInheritableEnableSharedFromThis::weak_from_this().lock());
    }
};

} // namespace Velmora
