#include "catalogue/selector.h"

#include "platform/cp1251.h"

#include <algorithm>

namespace kodrel {

QString SelectorCase(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const QChar upper = c.toUpper();
        if (upper != c && IsCp1251Character(upper))
            c = upper;
    }
    return result;
}

qsizetype SortedPosition(const QStringList& items, const QString& item)
{
    const auto at = std::upper_bound(items.begin(), items.end(), item,
                                     [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return at - items.begin();
}

void SelectorList::addItem(const QString& item)
{
    const QString shown = SelectorCase(item);
    items_.insert(SortedPosition(items_, shown), shown);
}

} // namespace kodrel
