// Member-function delegates and delegate lists: a component keeps a list of
// listeners of any class and calls them all with one event. A list walks its
// entries in the order they were added and stops at the first that returns
// false. Lists take no lock: they are filled while the owner is set up and
// invoked from the owner's own threads afterwards.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

class CDelegateBase {
public:
    virtual ~CDelegateBase() = default;
    // A heap copy with the same binding; nullptr when no memory is left.
    virtual CDelegateBase* Clone() const = 0;
    virtual bool Invoke(void* arg) = 0;

    // Same bound object and same member function (of the same class).
    bool Equals(const CDelegateBase& other) const
    {
        return m_object == other.m_object && m_class == other.m_class && m_fnSize == other.m_fnSize &&
               std::memcmp(m_fn, other.m_fn, m_fnSize) == 0;
    }
    const void* GetObject() const { return m_object; }

protected:
    CDelegateBase() = default;
    CDelegateBase(const CDelegateBase&) = default;
    CDelegateBase& operator=(const CDelegateBase&) = default;

    template <class PMF>
    void Bind(const void* object, const std::type_info* cls, PMF fn)
    {
        static_assert(sizeof(PMF) <= sizeof(m_fn), "member function pointer too large");
        m_object = object;
        m_class = cls;
        m_fnSize = sizeof(PMF);
        std::memset(m_fn, 0, sizeof m_fn);
        std::memcpy(m_fn, &fn, sizeof(PMF));
    }

    const void* m_object = nullptr;
    const std::type_info* m_class = nullptr;
    // Identity of the member function: its pointer's bytes (member function
    // pointers cannot be compared across classes any other way).
    unsigned char m_fn[2 * sizeof(void*) + sizeof(ptrdiff_t)] = {};
    size_t m_fnSize = 0;
};

// Binds an object of class T and one of its member functions that takes the
// event argument (a pointer to the list's event record) and returns true to
// let the list go on.
template <class T, class Arg = void>
class CDelegate : public CDelegateBase {
public:
    typedef bool (T::*Method)(Arg* arg);

    CDelegate(T* object, Method method) : m_target(object), m_method(method)
    {
        Bind(object, &typeid(T), method);
    }

    CDelegateBase* Clone() const override { return new (std::nothrow) CDelegate(*this); }

    bool Invoke(void* arg) override
    {
        if (!m_target || !m_method) return false;
        return (m_target->*m_method)(static_cast<Arg*>(arg));
    }

private:
    T* m_target;
    Method m_method;
};

template <class T, class Arg>
CDelegate<T, Arg> MakeDelegate(T* object, bool (T::*method)(Arg*))
{
    return CDelegate<T, Arg>(object, method);
}

// The growable array of owned clones; destroyed entries on clear and when
// the list itself goes away, so a forgotten ClearDelegates leaks nothing.
class CDelegateList {
public:
    CDelegateList() = default;
    ~CDelegateList() { Clear(); }
    CDelegateList(const CDelegateList&) = delete;
    CDelegateList& operator=(const CDelegateList&) = delete;

    void Clear()
    {
        for (CDelegateBase* d : m_items) delete d;
        m_items.clear();
        m_items.shrink_to_fit();
    }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    CDelegateBase* operator[](size_t i) const { return m_items[i]; }

    std::vector<CDelegateBase*> m_items;
};

// Appends a clone of the delegate unless an equal one is listed; the caller
// keeps its own delegate object.
void AddDelegate(CDelegateList& list, const CDelegateBase& delegate);
// Calls the entries in order with the argument; false at the first entry
// that returns false (the later ones are not called), true otherwise.
bool InvokeDelegates(CDelegateList& list, void* arg);
// Destroys every entry; the list is empty afterwards.
void ClearDelegates(CDelegateList& list);
