#include "CDelegate.h"

void AddDelegate(CDelegateList& list, const CDelegateBase& delegate)
{
    for (CDelegateBase* d : list.m_items)
        if (d && d->Equals(delegate)) return;
    // A clone that could not be made leaves an empty entry, which the walk skips.
    list.m_items.push_back(delegate.Clone());
}

bool InvokeDelegates(CDelegateList& list, void* arg)
{
    for (size_t i = 0; i < list.m_items.size(); ++i) {
        CDelegateBase* d = list.m_items[i];
        if (!d) continue;
        if (!d->Invoke(arg)) return false;
    }
    return true;
}

void ClearDelegates(CDelegateList& list)
{
    list.Clear();
}
