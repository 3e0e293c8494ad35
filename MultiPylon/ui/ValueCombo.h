// A combo box whose items are setting values ("Program", "Standard MES"):
// each item shows its value in the program's language and keeps the value
// itself, which is what the window reads back and what the settings file
// stores. In English the two are the same text.
#pragma once

#include "UiText.h"

#include <QComboBox>
#include <QStringList>

inline void AddValueItem(QComboBox* box, const QString& value)
{
    box->addItem(UiText(value), value);
}

inline void AddValueItems(QComboBox* box, const QStringList& values)
{
    for (const QString& v : values) AddValueItem(box, v);
}

// The value of an item; an item added without one is its text.
inline QString ItemValue(const QComboBox* box, int index)
{
    const QVariant v = box->itemData(index);
    return v.isValid() ? v.toString() : box->itemText(index);
}

// The value of the chosen item; empty when none is chosen.
inline QString CurrentValue(const QComboBox* box)
{
    return box->currentIndex() < 0 ? QString() : ItemValue(box, box->currentIndex());
}

// The first item holding the value; -1 when none does.
inline int FindValue(const QComboBox* box, const QString& value, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    for (int i = 0; i < box->count(); ++i)
        if (ItemValue(box, i).compare(value, cs) == 0) return i;
    return -1;
}
